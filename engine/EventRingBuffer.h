// TGUICallbacks: the ring buffer of event records that the interface polls.
// Producers append records (a type, four 32-bit values and a text); the
// interface reads the oldest record and removes it. The buffer is allocated
// once, 196,608 bytes, and records are written in place without allocating.
//
// Layout: records lie one after the other in slots of a multiple of 8 bytes.
// A record is, in the machine's byte order:
//   offset 0   length in bytes (see recordLengthForText / ...ForMidi)
//   offset 4   type
//   offset 8   value 1, 12 value 2, 16 value 3, 20 value 4
//   offset 24  the text and a zero byte (a single zero byte when empty)
// The slot is the length rounded up to 8. When the slot does not fit before
// the buffer's end, the writer puts kWrapMarker into the length field there
// (when at least 4 bytes are left) and writes the record at the start.
//
// Overflow: unread records are never overwritten. When they leave no room
// for a new record, the new record is dropped (enqueue returns false).
//
// Threads: any number of producers on any thread (MIDI receive threads,
// timers, the dispatcher, Java threads) serialise on the writer lock and
// never wait for the reader; readers serialise on the reader lock. A
// record made in a same-period delivery (the MIDI service's real-time
// thread, base/RealTimeSection.h) takes no lock: a MIDI record, or the
// facts of a text that is made later (enqueueFacts), waits in a lock-free
// lane of its own (kRealTimeLaneBytes; a record that finds no room is
// lost, and a delivery asks for room first, realTimeLaneHasRoom) until the
// next producer or reader moves it, with those before it, into the buffer
// under the writer lock; that thread makes the texts. The
// writer learns how far the reader has got from the read position and the
// unread count (atomics); a record becomes visible to the reader only when
// the count is raised after it was written completely, and its bytes are
// reused only after the reader has copied it and moved past it. No other
// lock is taken while either lock is held, so the buffer's locks may be
// taken under any other lock.
//
// Errors: nothing here throws once constructed; the constructor throws
// std::bad_alloc when the buffer cannot be allocated.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/YLock.h"
#include "engine/LogListener.h"
#include "primitives/ByteRing.h"

// One record as the reader gets it.
struct TGUIEventRecord {
  int32_t type = 0;
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  int32_t value4 = 0;
  std::string text;
};

class TGUICallbacks {
 public:
  static constexpr int32_t kBufferSize = 196608;
  static constexpr int32_t kHeaderSize = 24;
  static constexpr int32_t kRecordLengthWithoutText = 28;
  // Longer texts are cut to this many bytes (at a UTF-8 character boundary).
  static constexpr int32_t kMaxTextLength = 10000;
  // Longer MIDI messages are cut to their first this many bytes.
  static constexpr int32_t kMaxMidiBytes = 3333;
  static constexpr uint32_t kWrapMarker = 0x0FFFFFFF;
  static constexpr std::size_t kRealTimeLaneBytes = 131072;
  // What the lane keeps free for one delivery's records.
  static constexpr std::size_t kRealTimeLaneReserve = 16384;
  // The most bytes of facts a record's text is made of.
  static constexpr int32_t kMaxFactsBytes = kMaxMidiBytes;

  TGUICallbacks();
  TGUICallbacks(const TGUICallbacks&) = delete;
  TGUICallbacks& operator=(const TGUICallbacks&) = delete;
  virtual ~TGUICallbacks();

  // Appends a record. text null: a record without text; otherwise length
  // bytes of text (negative counts as 0; more than kMaxTextLength are cut
  // back to a character boundary at or below it). Returns false when the
  // unread records leave no room, and the record is lost.
  bool enqueue(int32_t type, int32_t value1, int32_t value2, int32_t value3, int32_t value4,
               const char* text, int32_t length);
  // Short forms: no text, a text object, a zero-ended string (null: no text).
  bool enqueue(int32_t type, int32_t value1 = 0, int32_t value2 = 0, int32_t value3 = 0,
               int32_t value4 = 0);
  bool enqueue(int32_t type, int32_t value1, int32_t value2, int32_t value3, int32_t value4,
               const std::string& text);
  bool enqueue(int32_t type, int32_t value1, int32_t value2, int32_t value3, int32_t value4,
               const char* text);
  bool enqueue(int32_t type, const std::string& text);

  // Appends a record whose text is the bytes as upper-case hexadecimal pairs
  // separated by single blanks ("90 3C 7F"), at most kMaxMidiBytes bytes. A
  // count of 0 or less, or null bytes, gives a record without text.
  bool enqueueMidi(int32_t type, const uint8_t* bytes, int32_t count, int32_t value1,
                   int32_t value2 = 0, int32_t value3 = 0, int32_t value4 = 0);
  // Appends a record whose text `make` makes of the `size` bytes of facts
  // (at most kMaxFactsBytes, else false): at once, or in a same-period
  // delivery through the real-time lane, by the thread that moves it.
  bool enqueueFacts(int32_t type, int32_t value1, int32_t value2, int32_t value3, int32_t value4,
                    TLogTextMaker make, const void* facts, int32_t size);
  // Whether the real-time lane has kRealTimeLaneReserve bytes free; asked
  // on the real-time thread (an answer that is out of date errs on the
  // side of no room).
  bool realTimeLaneHasRoom() const;

  // The oldest unread record into record; false (record unchanged) when there
  // is none. The record stays in the buffer.
  bool readMessage(TGUIEventRecord& record);
  // Moves past the oldest unread record; false when there is none.
  bool removeReadMessage();
  // readMessage and removeReadMessage in one hold of the reader lock, so that
  // two readers can neither read the same record nor skip one unread.
  bool readAndRemoveMessage(TGUIEventRecord& record);

  int32_t getReadMessageCount();
  // Drops every record unread at the time of the call.
  void clear();
  // Where a record of that length would be written now, after the wrap step
  // (which writes the wrap marker when the slot does not fit before the end),
  // without writing it; null when the unread records leave no room.
  uint8_t* getWriteAddress(int32_t size);

  // Record lengths (field at offset 0) for a text of length bytes and for a
  // MIDI message of count bytes, as stored after the cuts.
  static int32_t recordLengthForText(int32_t length);
  static int32_t recordLengthForMidi(int32_t count);
  // Slot size of a record length: rounded up to a multiple of 8.
  static int32_t slotSize(int32_t recordLength) { return (recordLength + 7) & ~7; }
  // The number of text bytes kept of length bytes of text: at most
  // kMaxTextLength, cut back so that no UTF-8 character is split.
  static int32_t storedTextLength(const char* text, int32_t length);

 private:
  // Under the writer lock: the offset where a record of that slot size goes,
  // after writing the wrap marker when it has to go to the start; -1 when it
  // would overwrite unread records (nothing written then).
  int32_t placeRecord(int32_t slot);
  // Under the writer lock: writes the header at offset and returns the text
  // area.
  uint8_t* writeHeader(int32_t offset, int32_t recordLength, int32_t type, int32_t value1,
                       int32_t value2, int32_t value3, int32_t value4);
  // Under the writer lock: makes the record at offset visible.
  void commitRecord(int32_t offset, int32_t slot);
  // Under the writer lock: writes a record with a text (null: none); false
  // when it has no room.
  bool writeTextLocked(int32_t type, int32_t value1, int32_t value2, int32_t value3, int32_t value4,
                       const char* text, int32_t length);
  // Under the writer lock: writes a MIDI record; false when it has no room.
  bool writeMidiLocked(int32_t type, const uint8_t* bytes, int32_t count, int32_t value1,
                       int32_t value2, int32_t value3, int32_t value4);
  // A record of the real-time thread into its lane: MIDI bytes (make null)
  // or the facts of a text.
  bool enqueueFromRealTime(int32_t type, const int32_t (&values)[4], TLogTextMaker make,
                           const uint8_t* bytes, int32_t count);
  // Under the writer lock: moves the lane's records into the buffer (one
  // that does not fit is lost).
  void takeRealTimeLaneLocked();
  // The same for a reader, which holds no lock yet.
  void takeRealTimeLane();
  // Under the reader lock, with at least one unread record: the offset of
  // the oldest one (past a wrap marker).
  int32_t oldestRecordOffset() const;
  void copyRecord(int32_t offset, TGUIEventRecord& record) const;
  // Under the reader lock, with at least one unread record.
  void removeOldest();
  int32_t readInt(int32_t offset) const;

  YLock writerLock_;
  YLock readerLock_;
  // Offset of the oldest unread record (or of the wrap marker before it);
  // written only by the reader.
  std::atomic<int32_t> readPos_{0};
  // Offset of the next record; used only under the writer lock.
  int32_t writePos_ = 0;
  std::atomic<int32_t> unreadCount_{0};
  const int32_t size_ = kBufferSize;
  std::vector<uint8_t> buffer_;
  // Written by the real-time thread alone, read under the writer lock.
  sys::ByteRing realTimeLane_{kRealTimeLaneBytes};
};
