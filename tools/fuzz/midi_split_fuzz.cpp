// Fuzz driver: the splitting of received MIDI data into messages
// (midi/MidiDevice.h TMidiInputBase::SplitAndDispatchMidiMessage,
// midi/MidiMessage.h MidiMessageLengthAt).
//
// Input: one byte of pass flags (bit 0 timing clock, bit 1 active sensing),
// then the received buffer.
//
// Must hold: the messages delivered, with the timing clock and active
// sensing bytes held back, are the buffer cut into consecutive pieces of at
// least one byte, in order, inside the buffer; held back are only single
// F8 or FE bytes whose flag is off; a short message has its length (cut at
// the end of the buffer), any other runs to an F7 it includes or up to the
// next status byte or the end; the count returned is the count delivered.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "midi/MidiDevice.h"
#include "midi/MidiDeviceDescriptor.h"
#include "midi/MidiDeviceListeners.h"
#include "midi/MidiMessage.h"

namespace {

class DriverInput : public TMidiInputBase {
 public:
  DriverInput() : TMidiInputBase(MidiDeviceDescriptor(nullptr, true, 0, "Fuzz In", "", "", "")) {}
  void Start() override {}
  void Stop() override {}
  bool IsStarted() override { return false; }

 protected:
  void OpenImpl() override {}
  void CloseImpl(uint32_t) override {}
};

struct Piece {
  const uint8_t* bytes;
  int length;
};

class RecordingListener : public TMidiDeviceDataListener {
 public:
  void OnMidiDeviceMessage(TMidiInputBase*, uint64_t time, const uint8_t* bytes, int length) override {
    fuzz::Check(time == 42, "the time is passed on");
    pieces.push_back({bytes, length});
  }
  std::vector<Piece> pieces;
};

// The shape of one message at the start of the rest of the buffer.
void CheckShape(const uint8_t* message, int length, int remaining) {
  const int shortLength = ShortMidiMessageLength(message[0]);
  if (shortLength > 0) {
    fuzz::Check(length == (shortLength < remaining ? shortLength : remaining), "a short message has its length");
    return;
  }
  for (int i = 1; i < length - 1; ++i) fuzz::Check(message[i] < 0x80, "a long message holds no status byte inside");
  if (length > 1 && message[length - 1] >= 0x80) {
    fuzz::Check(message[length - 1] == 0xF7, "a long message ends with F7 or a data byte");
    return;
  }
  fuzz::Check(length == remaining || message[length] >= 0x80, "a long message ends before a status byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool passTimingClock = (data[0] & 1) != 0;
  const bool passActiveSensing = (data[0] & 2) != 0;
  const uint8_t* buffer = data + 1;
  const int length = static_cast<int>(size - 1);

  DriverInput input;
  RecordingListener listener;
  input.SetTimingClock(passTimingClock);
  input.SetActiveSensing(passActiveSensing);
  input.SetDataListener(&listener);
  const int passed = input.SplitAndDispatchMidiMessage(42, length > 0 ? buffer : nullptr, length);
  fuzz::Check(passed == static_cast<int>(listener.pieces.size()), "the count returned is the count delivered");

  int position = 0;
  size_t next = 0;
  while (position < length) {
    const uint8_t* message = buffer + position;
    const bool delivered = next < listener.pieces.size() && listener.pieces[next].bytes == message;
    if (!delivered) {
      const bool heldBack = (message[0] == 0xF8 && !passTimingClock) || (message[0] == 0xFE && !passActiveSensing);
      fuzz::Check(heldBack, "only timing clock and active sensing bytes are held back");
      position += 1;
      continue;
    }
    const int messageLength = listener.pieces[next].length;
    fuzz::Check(messageLength >= 1 && messageLength <= length - position, "a message lies inside the buffer");
    fuzz::Check(messageLength == MidiMessageLengthAt(message, length - position), "a message has the length of MidiMessageLengthAt");
    CheckShape(message, messageLength, length - position);
    position += messageLength;
    ++next;
  }
  fuzz::Check(next == listener.pieces.size(), "every delivered message is a piece of the buffer, in order");
  return 0;
}
