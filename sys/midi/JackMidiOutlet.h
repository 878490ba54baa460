// The queue behind one JACK MIDI output port of the back end (a virtual
// source, or a port's connection to one destination): senders queue the
// messages of packet lists with their host times, and the process callback
// writes those due in its cycle into the port's buffer at their frames.
//
// Messages become JACK events one by one, split as the MIDI layer splits
// them (sys/midi/MidiMessageLength.h). Short messages travel inside a lock-free ring;
// longer ones in heap blocks (sys/midi/JackMidiBlocks.h). A message too long for
// the room left in a cycle's buffer goes out in chunks over several cycles
// when it is system exclusive (or a run of data bytes); a short one waits
// for the next cycle. The queue is first in, first out: a message due later
// holds back those behind it.
//
// An outlet made to wait for its port's first connection holds everything
// back until the process callback has seen the connection take effect: JACK
// makes a new connection effective at the start of some later cycle, and
// what is written before goes nowhere.
//
// Threads: queue, queueSysex and flush on any sender thread, serialised by
// the outlet's own mutex; drain and idle only on the process callback, which takes no
// lock and allocates nothing; abandon once no process callback uses the
// outlet any more. Errors: queue and queueSysex return kMidiQueueFull, and
// count the messages dropped, when the ring or the block budget has no room;
// kMidiInvalidEndpoint once the outlet has been abandoned (its port went
// while a sender still held it).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "primitives/ByteRing.h"
#include "primitives/YMutex.h"
#include "sys/midi/JackCycleClock.h"
#include "sys/midi/JackMidiBlocks.h"
#include "sys/midi/MidiPacketList.h"
#include "sys/midi/MidiService.h"

namespace sys {

// The buffer of one JACK MIDI output port during one cycle.
class JackMidiSink {
 public:
  virtual ~JackMidiSink() = default;
  // The size of the largest event that still fits.
  virtual std::size_t room() = 0;
  // Space for an event of `size` bytes at frame `offset` (not before the
  // previous event's); null when it does not fit.
  virtual uint8_t* reserve(uint32_t offset, std::size_t size) = 0;
};

class JackMidiOutlet {
 public:
  // Messages up to this length travel inside the ring.
  static constexpr std::size_t kInlineLimit = 512;

  JackMidiOutlet(std::size_t capacity, JackMidiBlocks& blocks, std::atomic<uint64_t>& dropped,
                 bool waitForConnection = false);

  JackMidiOutlet(const JackMidiOutlet&) = delete;
  JackMidiOutlet& operator=(const JackMidiOutlet&) = delete;

  // Queues every message of the list at its packet's time (0 = now); with
  // a frame of JACK's count, one stamped at or before now is due at that
  // frame instead (or at once, once it has passed).
  MIDIStatus queue(const MIDIPacketList& list, std::optional<uint32_t> dueFrame = std::nullopt);
  // Queues a copy of the request's data as one message due now; the request
  // comes back through the blocks once it has been written.
  MIDIStatus queueSysex(MIDISysexSendRequest* request);
  // Drops everything queued so far; a message already partly written stops.
  void flush();

  // Whether the outlet still waits for its port's first connection; the
  // process callback calls connected() once it sees one.
  bool waitsForConnection() const { return waitsForConnection_; }
  void connected() { waitsForConnection_ = false; }

  // Writes what is due in this cycle into the sink (nothing while the outlet
  // waits for its connection).
  void drain(JackMidiSink& sink, const JackCycleClock& clock);
  // Whether nothing waits to go out: no message queued or partly written,
  // and the connection made. The process callback asks it before writing
  // into the port's buffer past the outlet, so that nothing overtakes what
  // was queued before.
  bool idle() const { return !waitsForConnection_ && !busy_ && ring_.readable() == 0; }
  // Refuses every later send, hands every block still queued back
  // (JackMidiBlocks::abandon) and drops the rest.
  void abandon();

 private:
  struct Record {
    uint64_t time;  // host time, or a frame of JACK's count (atFrame)
    uint32_t length;
    uint16_t inBlock;  // 1: the payload is a JackMidiBlock pointer
    uint16_t atFrame;
  };

  MIDIStatus queueMessage(uint64_t time, bool atFrame, const uint8_t* bytes, std::size_t length)
      Y_REQUIRES(senders_);
  // The frame of the cycle the record is due at; `frames` for a later one.
  static uint32_t dueOffset(const Record& record, const JackCycleClock& clock);
  bool takeNext(const JackCycleClock& clock);
  void dropCurrent(bool fromProcessCallback);
  void applyFlush();

  ByteRing ring_;
  JackMidiBlocks& blocks_;
  std::atomic<uint64_t>& dropped_;
  YMutex senders_;  // serialises the ring's producers
  bool abandoned_ Y_GUARDED_BY(senders_) = false;
  std::atomic<uint64_t> flushUpTo_{0};

  // The consumer's side.
  bool waitsForConnection_;
  bool busy_ = false;
  Record current_{};
  JackMidiBlock* block_ = nullptr;
  uint32_t done_ = 0;
};

}  // namespace sys
