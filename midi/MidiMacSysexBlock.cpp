#include "midi/MidiMacSysexBlock.h"

MidiMacSysexBlock* MidiMacSysexBlock::Create(sys::MIDIEndpointRef destination, const uint8_t* data,
                                             uint32_t length) {
  return new MidiMacSysexBlock(destination, data, length);
}

MidiMacSysexBlock::MidiMacSysexBlock(sys::MIDIEndpointRef destination, const uint8_t* data,
                                     uint32_t length)
    : data_(data, data + length) {
  request_.destination = destination;
  request_.data = data_.data();
  request_.bytesToSend = length;
  request_.completionProc = &MidiMacSysexBlock::_completionProc;
  request_.completionRefCon = this;
}

sys::MIDIStatus MidiMacSysexBlock::Start() { return sys::MIDISendSysex(&request_); }

void MidiMacSysexBlock::Discard() { delete this; }

void MidiMacSysexBlock::ReleaseBySender() { release(); }

void MidiMacSysexBlock::_completionProc(sys::MIDISysexSendRequest* request) {
  static_cast<MidiMacSysexBlock*>(request->completionRefCon)->release();
}

void MidiMacSysexBlock::release() {
  // The first holder to let go finds the flag set and leaves the block to
  // the other; the second finds it cleared and frees it.
  if (!waiting_.exchange(false, std::memory_order_acq_rel)) delete this;
}
