/*
 * Carries MIDI messages from sender threads to the process callback through one byte ring. Senders
 * hold senders_ and write each message as a Record followed by its bytes, or by a pointer to a
 * block when it is long or a system-exclusive request. drain takes no lock: it applies a pending
 * flush, then takes due records in ring order. A message the sink has no room for stays current in
 * busy_, done_ and block_ until a later drain. abandon empties the rest and must not overlap
 * drain.
 */
#include "sys/midi/JackMidiOutlet.h"

#include <algorithm>
#include <cstring>

#include "sys/midi/HostTime.h"
#include "sys/midi/MidiMessageLength.h"

namespace sys {

JackMidiOutlet::JackMidiOutlet(std::size_t capacity, JackMidiBlocks& blocks,
                               std::atomic<uint64_t>& dropped, bool waitForConnection)
    : ring_(capacity), blocks_(blocks), dropped_(dropped), waitsForConnection_(waitForConnection) {}

MIDIStatus JackMidiOutlet::queue(const MIDIPacketList& list, std::optional<uint32_t> dueFrame) {
  const uint64_t now = dueFrame ? AudioGetCurrentHostTime() : 0;
  YMutexLock lock(senders_);
  if (abandoned_) return kMidiInvalidEndpoint;
  const MIDIPacket* packet = list.first();
  for (uint32_t i = 0; i < list.numPackets; ++i, packet = packet->next()) {
    const uint8_t* bytes = packet->data();
    const std::size_t length = packet->length;
    // With now at 1000 and dueFrame 480, a packet stamped 0 or 1000 is stored with frame 480,
    // while one stamped 1001 keeps its host time.
    const bool atFrame = dueFrame && packet->timeStamp <= now;
    const uint64_t time = atFrame ? *dueFrame : packet->timeStamp;
    for (std::size_t at = 0; at < length;) {
      const std::size_t size = MidiMessageLengthAt(bytes + at, length - at);
      if (queueMessage(time, atFrame, bytes + at, size) != kMidiOk) {
        // Messages already queued stay queued. Failing on the second of three messages, with two
        // one-message packets behind, adds 2 + 2 = 4 to the count.
        uint64_t lost = MidiMessageCount(bytes + at, length - at);
        const MIDIPacket* rest = packet;
        for (uint32_t j = i + 1; j < list.numPackets; ++j) {
          rest = rest->next();
          lost += MidiMessageCount(rest->data(), rest->length);
        }
        dropped_.fetch_add(lost, std::memory_order_relaxed);
        return kMidiQueueFull;
      }
      at += size;
    }
  }
  return kMidiOk;
}

MIDIStatus JackMidiOutlet::queueMessage(uint64_t time, bool atFrame, const uint8_t* bytes,
                                        std::size_t length) {
  const auto size = static_cast<uint32_t>(length);
  const uint16_t frame = atFrame ? 1 : 0;
  if (length <= kInlineLimit) {
    const Record record{time, size, 0, frame};
    // Header and bytes go in with one write, because the reading side takes the bytes after a
    // header without checking that they arrived.
    return ring_.write(&record, sizeof record, bytes, length) ? kMidiOk : kMidiQueueFull;
  }
  std::unique_ptr<JackMidiBlock> block = blocks_.make(bytes, size);
  if (!block) return kMidiQueueFull;
  const Record record{time, size, 1, frame};
  JackMidiBlock* raw = block.get();
  if (!ring_.write(&record, sizeof record, &raw, sizeof raw)) {
    // Freed through blocks_, because the unique_ptr alone would leave the count of live blocks
    // raised.
    blocks_.release(block.release());
    return kMidiQueueFull;
  }
  // The ring owns the block now, and the callback may already have retired it.
  block.release();
  return kMidiOk;
}

MIDIStatus JackMidiOutlet::queueSysex(MIDISysexSendRequest* request) {
  YMutexLock lock(senders_);
  if (abandoned_) return kMidiInvalidEndpoint;
  std::unique_ptr<JackMidiBlock> block = blocks_.make(request->data, request->bytesToSend);
  if (!block) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return kMidiQueueFull;
  }
  block->request = request;
  block->completion = request->completionProc;
  // Cleared before the write, since the request may complete on another thread once the record is
  // in the ring; a failed write restores it.
  const bool wasComplete = request->complete.exchange(false);
  const Record record{0, request->bytesToSend, 1, 0};
  JackMidiBlock* raw = block.get();
  if (!ring_.write(&record, sizeof record, &raw, sizeof raw)) {
    request->complete.store(wasComplete);
    blocks_.release(block.release());
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return kMidiQueueFull;
  }
  block.release();
  return kMidiOk;
}

void JackMidiOutlet::flush() {
  YMutexLock lock(senders_);
  // Only marks a position for applyFlush; holding senders_ puts it between whole messages.
  flushUpTo_.store(ring_.written(), std::memory_order_release);
}

uint32_t JackMidiOutlet::dueOffset(const Record& record, const JackCycleClock& clock) {
  return record.atFrame != 0 ? clock.offsetOfFrame(static_cast<uint32_t>(record.time))
                             : clock.offsetOf(record.time);
}

bool JackMidiOutlet::takeNext(const JackCycleClock& clock) {
  Record record;
  if (!ring_.peek(&record, sizeof record)) return false;
  // Tested on a peeked copy, so a record for a later cycle stays in the ring and holds back those
  // behind it.
  if (dueOffset(record, clock) >= clock.frames) return false;
  ring_.skip(sizeof record);
  current_ = record;
  done_ = 0;
  block_ = nullptr;
  if (record.inBlock != 0) ring_.read(&block_, sizeof block_);
  busy_ = true;
  return true;
}

void JackMidiOutlet::dropCurrent(bool fromProcessCallback) {
  if (block_ != nullptr) {
    if (fromProcessCallback) {
      blocks_.retire(block_);
    } else {
      blocks_.abandon(block_);
    }
    block_ = nullptr;
  } else {
    ring_.skip(current_.length - done_);
  }
  busy_ = false;
}

void JackMidiOutlet::applyFlush() {
  const uint64_t upTo = flushUpTo_.load(std::memory_order_acquire);
  if (ring_.consumed() >= upTo) return;
  // This goes first: the unread ring may begin with the rest of this message's bytes, which the
  // loop would take for a Record.
  if (busy_) dropCurrent(true);
  while (ring_.consumed() < upTo) {
    Record record;
    ring_.read(&record, sizeof record);
    if (record.inBlock != 0) {
      JackMidiBlock* block = nullptr;
      ring_.read(&block, sizeof block);
      blocks_.retire(block);
    } else {
      ring_.skip(record.length);
    }
  }
}

void JackMidiOutlet::drain(JackMidiSink& sink, const JackCycleClock& clock) {
  applyFlush();
  if (waitsForConnection_) return;
  uint32_t last = 0;
  for (;;) {
    if (!busy_ && !takeNext(clock)) return;
    const uint32_t remaining = current_.length - done_;
    // An empty message skips the sink, yet its block is still handed back below.
    if (remaining > 0) {
      const std::size_t room = sink.room();
      // A short message goes out whole; a longer one may go in chunks.
      if (room == 0 || (remaining > room && current_.length <= 3)) return;
      const auto size = static_cast<uint32_t>(std::min<std::size_t>(remaining, room));
      const uint32_t due = std::min(dueOffset(current_, clock), clock.frames - 1);
      // Offsets never decrease within a drain: a message due at frame 40 after one written at 100
      // goes to 100.
      const uint32_t at = std::max(last, due);
      uint8_t* out = sink.reserve(at, size);
      if (out == nullptr) return;
      if (block_ != nullptr) {
        std::memcpy(out, block_->bytes.get() + done_, size);
      } else {
        ring_.read(out, size);
      }
      done_ += size;
      last = at;
      if (done_ < current_.length) continue;
    }
    if (block_ != nullptr) blocks_.retire(block_);
    block_ = nullptr;
    busy_ = false;
  }
}

void JackMidiOutlet::abandon() {
  YMutexLock lock(senders_);
  // Set under the lock, so a sender waiting for it is refused and adds nothing after the loop.
  abandoned_ = true;
  if (busy_) dropCurrent(false);
  Record record;
  while (ring_.read(&record, sizeof record)) {
    if (record.inBlock != 0) {
      JackMidiBlock* block = nullptr;
      ring_.read(&block, sizeof block);
      blocks_.abandon(block);
    } else {
      ring_.skip(record.length);
    }
  }
}

}  // namespace sys
