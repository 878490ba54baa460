// Messages of the JACK MIDI back end too long to travel inside an outlet's
// ring (long messages, system-exclusive requests): each is copied into a
// heap block of its own by the sender, written from there by the process
// callback, and handed back to the receive thread, which completes a
// system-exclusive request and frees the block.
//
// The number of live blocks is bounded (kMaxLive), so that handing one back
// from the process callback never fails: make refuses a block beyond it.
//
// Threads: make on any sender thread; retire only on the process callback
// (the ring's one producer); abandon on any other thread, for blocks taken
// out of an outlet that no process callback uses any more; take and release
// on the receive thread (the ring's one consumer).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "primitives/ByteRing.h"
#include "primitives/YMutex.h"
#include "sys/midi/MidiService.h"

namespace sys {

struct JackMidiBlock {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t length = 0;
  MIDISysexSendRequest* request = nullptr;  // completed when the block comes back
  MIDICompletionProc completion = nullptr;
};

class JackMidiBlocks {
 public:
  static constexpr std::size_t kMaxLive = 1024;

  JackMidiBlocks();

  // A block with a copy of the bytes; null when kMaxLive blocks are live.
  std::unique_ptr<JackMidiBlock> make(const uint8_t* bytes, uint32_t length);
  // Hands back a block the process callback has written or dropped; no lock,
  // no allocation.
  void retire(JackMidiBlock* block);
  // Hands back a block from a thread other than the process callback.
  void abandon(JackMidiBlock* block);
  // How many blocks the process callback has handed back so far.
  uint64_t handedBack() const { return retired_.written() / sizeof(JackMidiBlock*); }
  // The next block handed back, or null.
  JackMidiBlock* take();
  // Frees a block that take returned.
  void release(JackMidiBlock* block);

 private:
  ByteRing retired_;
  YMutex lateMutex_;
  std::deque<JackMidiBlock*> late_ Y_GUARDED_BY(lateMutex_);
  std::atomic<std::size_t> live_{0};
};

}  // namespace sys
