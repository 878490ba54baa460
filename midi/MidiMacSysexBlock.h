// MidiMacSysexBlock: the heap block of one waiting system-exclusive send of
// the MIDI service back end (TMidiOutputMac::SendLongWait): the service's
// request record, the waiting flag and a copy of the data.
//
// Ownership: the block has two holders once the service accepted it, the
// sender (who waits for completion, or stops waiting early) and the
// service's completion procedure. Each lets go exactly once by clearing the
// waiting flag with an atomic exchange; the one that finds it cleared
// already is the last holder and frees the block. So the block is freed
// exactly once, whichever comes first, and neither touches it after letting
// go. Before Start succeeds the sender alone holds it and frees it with
// Discard.
//
// Threads: the sender's thread calls Create, Start, IsComplete, Discard and
// ReleaseBySender; the completion procedure runs on the service's receive
// thread without any lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "sys/midi/MidiService.h"

class MidiMacSysexBlock {
 public:
  // A block holding a copy of length bytes for destination.
  static MidiMacSysexBlock* Create(sys::MIDIEndpointRef destination, const uint8_t* data,
                                   uint32_t length);
  MidiMacSysexBlock(const MidiMacSysexBlock&) = delete;
  MidiMacSysexBlock& operator=(const MidiMacSysexBlock&) = delete;

  // Hands the request to the service (MIDISendSysex) and returns its status.
  // On a failure the sender still holds the block alone and must Discard it.
  sys::MIDIStatus Start();
  // Whether the service has sent the data.
  bool IsComplete() const { return request_.complete.load(); }
  // Frees a block that was never started (or whose start failed).
  void Discard();
  // The sender lets go, after completion or when it stops waiting early;
  // the block is freed now or by the completion procedure later.
  void ReleaseBySender();

 private:
  MidiMacSysexBlock(sys::MIDIEndpointRef destination, const uint8_t* data, uint32_t length);
  ~MidiMacSysexBlock() = default;

  // The completion procedure of every block's request.
  static void _completionProc(sys::MIDISysexSendRequest* request);
  // One holder lets go; the last one frees the block.
  void release();

  sys::MIDISysexSendRequest request_;
  // Set while both holders keep the block.
  std::atomic<bool> waiting_{true};
  std::vector<uint8_t> data_;
};
