/*
 * Keeps event records in one fixed cyclic byte array, with producers and readers under separate
 * locks. An append runs placeRecord, writeHeader, the text bytes and commitRecord, in that order;
 * a reader copies with copyRecord and frees with removeOldest. The two sides coordinate through
 * readPos_ and unreadCount_, whose order of update matters. The real-time thread leaves its
 * records in realTimeLane_ instead, and other producers and readers move them over before doing
 * their own work, so that they come ahead of later records.
 */
#include "engine/EventRingBuffer.h"

#include <cstring>

#include "base/RealTimeSection.h"
#include "base/UString.h"
#include "base/YLock.h"

namespace {

// The longest UTF-8 character has three continuation bytes.
constexpr int32_t kMaxContinuationBytes = 3;

bool isUtf8Continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// A text length as the cut needs it: one byte beyond the limit is enough to
// decide where a longer text is cut.
int32_t clampedLength(size_t length) {
  // Clamping while still in size_t also keeps the cast to 32 bits in range.
  const size_t limit = static_cast<size_t>(TGUICallbacks::kMaxTextLength) + 1;
  return static_cast<int32_t>(length > limit ? limit : length);
}

}  // namespace

TGUICallbacks::TGUICallbacks() : buffer_(static_cast<size_t>(kBufferSize)) {}

TGUICallbacks::~TGUICallbacks() = default;

// A three-byte character at offsets 9,999 to 10,001 gives a cut of 9,999: the byte at 10,000
// continues it, the one before starts it. Reading text[kMaxTextLength] is valid because the length
// is greater here.
int32_t TGUICallbacks::storedTextLength(const char* text, int32_t length) {
  if (length <= 0) return 0;
  if (length <= kMaxTextLength) return length;
  // text[cut] is the first byte left out; when it continues a character,
  // that character starts before the cut and goes as a whole.
  int32_t cut = kMaxTextLength;
  while (cut > kMaxTextLength - kMaxContinuationBytes && isUtf8Continuation(text[cut])) --cut;
  if (isUtf8Continuation(text[cut])) return kMaxTextLength;  // not UTF-8: cut the bytes
  return cut;
}

int32_t TGUICallbacks::recordLengthForText(int32_t length) {
  // Leaves room for the header, the text and its zero byte, as a multiple of 4: 5 text bytes need
  // 30 and give 36.
  return (length + kHeaderSize + 8) & ~3;
}

int32_t TGUICallbacks::recordLengthForMidi(int32_t count) {
  if (count <= 0) return kRecordLengthWithoutText;
  if (count > kMaxMidiBytes) count = kMaxMidiBytes;
  // Each byte takes two digits plus a blank, or the final zero after the last one, so 3 bytes need
  // 24 + 9 = 33 and give 40. The cap of 3,333 bytes keeps this text within kMaxTextLength.
  return (kHeaderSize + 3 * count + 7) & ~3;
}

int32_t TGUICallbacks::readInt(int32_t offset) const {
  int32_t value;
  std::memcpy(&value, buffer_.data() + offset, sizeof value);
  return value;
}

int32_t TGUICallbacks::placeRecord(int32_t slot) {
  // Read position first: a reader stores it after lowering the count, so a
  // fresh read position always comes with a count at least as fresh.
  const int32_t readPos = readPos_.load(std::memory_order_acquire);
  const int32_t unread = unreadCount_.load(std::memory_order_acquire);
  const int32_t writePos = writePos_;
  const int32_t tail = size_ - writePos;
  // A slot that exactly fills the tail does not wrap; commitRecord then sets the position to 0.
  const bool wraps = slot > tail;

  if (unread > 0) {
    // Unread bytes run from readPos up to writePos, cyclically; equal
    // positions with unread records mean the buffer is full.
    if (readPos == writePos) return -1;
    if (readPos > writePos) {
      // The free space is the gap up to readPos, and it may be filled exactly: with readPos 400
      // and writePos 360, a slot of 40 fits and makes the positions equal, while 48 is refused.
      if (wraps || writePos + slot > readPos) return -1;
    } else if (wraps && slot > readPos) {
      // The record would go to the start, where the free space ends at readPos.
      return -1;
    }
  }
  if (!wraps) return writePos;
  if (tail >= 4) {
    // The marker does no harm if no record follows: writePos_ has not moved, and a reader looks
    // here only once a later commit has raised the count.
    const uint32_t marker = kWrapMarker;
    std::memcpy(buffer_.data() + writePos, &marker, sizeof marker);
  }
  return 0;
}

uint8_t* TGUICallbacks::writeHeader(int32_t offset, int32_t recordLength, int32_t type,
                                    int32_t value1, int32_t value2, int32_t value3,
                                    int32_t value4) {
  // Six 32-bit fields make up exactly kHeaderSize bytes; copyRecord reads them back at the same
  // offsets.
  const int32_t header[6] = {recordLength, type, value1, value2, value3, value4};
  uint8_t* record = buffer_.data() + offset;
  std::memcpy(record, header, sizeof header);
  return record + kHeaderSize;
}

void TGUICallbacks::commitRecord(int32_t offset, int32_t slot) {
  int32_t next = offset + slot;
  if (next >= size_) next = 0;
  writePos_ = next;
  // The release publishes the bytes written before it to a reader that loads the count with
  // acquire, so this must stay the last step.
  unreadCount_.fetch_add(1, std::memory_order_release);
}

bool TGUICallbacks::enqueue(int32_t type, int32_t value1, int32_t value2, int32_t value3,
                            int32_t value4, const char* text, int32_t length) {
  ScopedYLock hold(writerLock_);
  // Moved first to keep the order of arrival. The result below speaks for the new record only, not
  // for lane records lost here.
  takeRealTimeLaneLocked();
  return writeTextLocked(type, value1, value2, value3, value4, text, length);
}

bool TGUICallbacks::writeTextLocked(int32_t type, int32_t value1, int32_t value2, int32_t value3,
                                    int32_t value4, const char* text, int32_t length) {
  const int32_t stored = text != nullptr ? storedTextLength(text, length) : 0;
  // A null text has length 28 and an empty one 32; both take a slot of 32 and read back as an
  // empty text.
  const int32_t recordLength =
      text != nullptr ? recordLengthForText(stored) : kRecordLengthWithoutText;
  const int32_t slot = slotSize(recordLength);
  const int32_t offset = placeRecord(slot);
  if (offset < 0) return false;
  uint8_t* textArea = writeHeader(offset, recordLength, type, value1, value2, value3, value4);
  if (stored > 0) std::memcpy(textArea, text, static_cast<size_t>(stored));
  textArea[stored] = 0;
  commitRecord(offset, slot);
  return true;
}

bool TGUICallbacks::enqueue(int32_t type, int32_t value1, int32_t value2, int32_t value3,
                            int32_t value4) {
  return enqueue(type, value1, value2, value3, value4, nullptr, 0);
}

bool TGUICallbacks::enqueue(int32_t type, int32_t value1, int32_t value2, int32_t value3,
                            int32_t value4, const std::string& text) {
  return enqueue(type, value1, value2, value3, value4, text.c_str(), clampedLength(text.size()));
}

bool TGUICallbacks::enqueue(int32_t type, int32_t value1, int32_t value2, int32_t value3,
                            int32_t value4, const char* text) {
  if (text == nullptr) return enqueue(type, value1, value2, value3, value4);
  return enqueue(type, value1, value2, value3, value4, text, clampedLength(std::strlen(text)));
}

bool TGUICallbacks::enqueue(int32_t type, const std::string& text) {
  return enqueue(type, 0, 0, 0, 0, text);
}

namespace {

// A record waiting in the real-time lane, followed by its bytes: MIDI bytes,
// or the facts that `make` makes its text of.
struct LaneRecord {
  int32_t type;
  int32_t values[4];
  int32_t count;
  // Null marks MIDI bytes; otherwise it is called when the lane is emptied, not when the record is
  // queued.
  TLogTextMaker make;
};

}  // namespace

bool TGUICallbacks::enqueueMidi(int32_t type, const uint8_t* bytes, int32_t count, int32_t value1,
                                int32_t value2, int32_t value3, int32_t value4) {
  if (bytes == nullptr || count <= 0) {
    bytes = nullptr;
    count = 0;
  }
  if (count > kMaxMidiBytes) count = kMaxMidiBytes;
  if (YRealTimeSection::OnThisThread()) {
    // True here means only that the lane took the record; it can still be lost when it is moved
    // into a full buffer.
    return enqueueFromRealTime(type, {value1, value2, value3, value4}, nullptr, bytes, count);
  }
  ScopedYLock hold(writerLock_);
  takeRealTimeLaneLocked();
  return writeMidiLocked(type, bytes, count, value1, value2, value3, value4);
}

bool TGUICallbacks::enqueueFacts(int32_t type, int32_t value1, int32_t value2, int32_t value3,
                                 int32_t value4, TLogTextMaker make, const void* facts,
                                 int32_t size) {
  if (make == nullptr || size < 0 || size > kMaxFactsBytes) return false;
  if (YRealTimeSection::OnThisThread()) {
    return enqueueFromRealTime(type, {value1, value2, value3, value4}, make,
                               static_cast<const uint8_t*>(facts), size);
  }
  std::string text;
  // The text is made before enqueue takes the writer lock, so a slow maker does not hold up other
  // producers.
  make(static_cast<const uint8_t*>(facts), static_cast<std::size_t>(size), text);
  return enqueue(type, value1, value2, value3, value4, text);
}

bool TGUICallbacks::realTimeLaneHasRoom() const {
  return realTimeLane_.capacity() - realTimeLane_.readable() >= kRealTimeLaneReserve;
}

bool TGUICallbacks::writeMidiLocked(int32_t type, const uint8_t* bytes, int32_t count,
                                    int32_t value1, int32_t value2, int32_t value3,
                                    int32_t value4) {
  // Handled apart because the general path writes its zero byte after at least one pair of digits.
  if (count == 0) {
    const int32_t slot = slotSize(kRecordLengthWithoutText);
    const int32_t offset = placeRecord(slot);
    if (offset < 0) return false;
    *writeHeader(offset, kRecordLengthWithoutText, type, value1, value2, value3, value4) = 0;
    commitRecord(offset, slot);
    return true;
  }
  const int32_t recordLength = recordLengthForMidi(count);
  const int32_t slot = slotSize(recordLength);
  const int32_t offset = placeRecord(slot);
  if (offset < 0) return false;
  uint8_t* out = writeHeader(offset, recordLength, type, value1, value2, value3, value4);
  for (int32_t i = 0; i < count; ++i) {
    // The blank goes before each byte but the first, so none trails and the text and its zero take
    // 3 * count bytes.
    if (i > 0) *out++ = ' ';
    *out++ = static_cast<uint8_t>(HexDigits[bytes[i] >> 4]);
    *out++ = static_cast<uint8_t>(HexDigits[bytes[i] & 0x0F]);
  }
  *out = 0;
  commitRecord(offset, slot);
  return true;
}

bool TGUICallbacks::enqueueFromRealTime(int32_t type, const int32_t (&values)[4],
                                        TLogTextMaker make, const uint8_t* bytes, int32_t count) {
  const LaneRecord record{type, {values[0], values[1], values[2], values[3]}, count, make};
  return realTimeLane_.write(&record, sizeof record, bytes, static_cast<std::size_t>(count));
}

void TGUICallbacks::takeRealTimeLaneLocked() {
  LaneRecord record;
  // Large enough for either kind of record, because enqueueMidi and enqueueFacts both limit the
  // count and kMaxFactsBytes equals kMaxMidiBytes. Raising the facts limit alone would overrun
  // this array.
  uint8_t bytes[kMaxMidiBytes];
  std::string text;
  while (realTimeLane_.peek(&record, sizeof record)) {
    // Only whole records are written: the bytes are there.
    realTimeLane_.skip(sizeof record);
    realTimeLane_.read(bytes, static_cast<std::size_t>(record.count));
    const int32_t(&v)[4] = record.values;
    // One that finds the buffer full is lost, as any record would be.
    if (record.make == nullptr) {
      writeMidiLocked(record.type, bytes, record.count, v[0], v[1], v[2], v[3]);
      continue;
    }
    // Unlike in enqueueFacts, the maker runs under the writer lock here, so it must not add
    // records to this buffer itself.
    record.make(bytes, static_cast<std::size_t>(record.count), text);
    writeTextLocked(record.type, v[0], v[1], v[2], v[3], text.c_str(), clampedLength(text.size()));
  }
}

void TGUICallbacks::takeRealTimeLane() {
  // Spares readers the writer lock while the lane is empty. Callers let this finish before taking
  // the reader lock, so the two locks are not held together.
  if (realTimeLane_.readable() == 0) return;
  ScopedYLock hold(writerLock_);
  takeRealTimeLaneLocked();
}

int32_t TGUICallbacks::oldestRecordOffset() const {
  const int32_t readPos = readPos_.load(std::memory_order_relaxed);
  if (size_ - readPos < 4) return 0;
  // A record length cannot be mistaken for the marker: with the text cut to 10,000 bytes it is at
  // most 10,032.
  if (static_cast<uint32_t>(readInt(readPos)) == kWrapMarker) return 0;
  return readPos;
}

void TGUICallbacks::copyRecord(int32_t offset, TGUIEventRecord& record) const {
  const int32_t length = readInt(offset);
  record.type = readInt(offset + 4);
  record.value1 = readInt(offset + 8);
  record.value2 = readInt(offset + 12);
  record.value3 = readInt(offset + 16);
  record.value4 = readInt(offset + 20);
  const char* text = reinterpret_cast<const char*>(buffer_.data() + offset + kHeaderSize);
  // Bounds the search for the zero byte to this record. A text with a zero byte inside is stored
  // whole but read only up to that byte.
  const size_t room = length > kHeaderSize ? static_cast<size_t>(length - kHeaderSize) : 0;
  record.text.assign(text, strnlen(text, room));
}

void TGUICallbacks::removeOldest() {
  const int32_t offset = oldestRecordOffset();
  // The length must be read before the count drops, since a producer may reuse these bytes from
  // then on.
  int32_t next = offset + slotSize(readInt(offset));
  if (next >= size_) next = 0;
  // Count first, then position: see placeRecord.
  unreadCount_.fetch_add(-1, std::memory_order_release);
  readPos_.store(next, std::memory_order_release);
}

int32_t TGUICallbacks::getReadMessageCount() {
  // Lane records are moved first so that they are counted, which means this call may take the
  // writer lock.
  takeRealTimeLane();
  return unreadCount_.load(std::memory_order_acquire);
}

bool TGUICallbacks::readMessage(TGUIEventRecord& record) {
  takeRealTimeLane();
  ScopedYLock hold(readerLock_);
  if (unreadCount_.load(std::memory_order_acquire) <= 0) return false;
  copyRecord(oldestRecordOffset(), record);
  return true;
}

bool TGUICallbacks::removeReadMessage() {
  takeRealTimeLane();
  ScopedYLock hold(readerLock_);
  if (unreadCount_.load(std::memory_order_acquire) <= 0) return false;
  removeOldest();
  return true;
}

bool TGUICallbacks::readAndRemoveMessage(TGUIEventRecord& record) {
  takeRealTimeLane();
  ScopedYLock hold(readerLock_);
  if (unreadCount_.load(std::memory_order_acquire) <= 0) return false;
  // The copy must be complete before removeOldest hands the bytes back to the producers.
  copyRecord(oldestRecordOffset(), record);
  removeOldest();
  return true;
}

void TGUICallbacks::clear() {
  takeRealTimeLane();
  ScopedYLock hold(readerLock_);
  // The count is taken once, so producers that keep adding records cannot prolong the loop; what
  // they add stays unread.
  for (int32_t unread = unreadCount_.load(std::memory_order_acquire); unread > 0; --unread) {
    removeOldest();
  }
}

uint8_t* TGUICallbacks::getWriteAddress(int32_t size) {
  ScopedYLock hold(writerLock_);
  takeRealTimeLaneLocked();
  // Sizes below 28, negative ones included, are treated as 28 and give a slot of 32.
  const int32_t slot = slotSize(size < kRecordLengthWithoutText ? kRecordLengthWithoutText : size);
  // Needed because placeRecord compares a slot only with the tail and the unread records; in an
  // empty buffer it would accept one larger than the whole buffer.
  if (slot > size_) return nullptr;
  const int32_t offset = placeRecord(slot);
  // Nothing is reserved: writePos_ stays as it was, so the next record may be written at this same
  // address.
  return offset < 0 ? nullptr : buffer_.data() + offset;
}
