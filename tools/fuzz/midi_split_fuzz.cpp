// Fuzz driver: the splitting of what an input receives into single messages
// (midi/MidiDevice.h TMidiInputBase::SplitAndDispatchMidiMessage over
// midi/MidiStreamSplitter.h).
//
// Input: one byte, of which bit 0 passes timing clock, bit 1 active sensing
// and bits 2 to 7 give the size of the buffers the rest is received in (0:
// one buffer); then the bytes received, one stream over all the buffers.
//
// Must hold: every message handed on is well formed in the stream of its
// input (tools/fuzz/MidiWellFormed.h): one status byte, first, data bytes
// below 80, the length its status gives, or a part of the open system-
// exclusive message, and never an undefined status byte or an F7 outside
// system exclusive; the real-time bytes handed on are those received, in
// order, less the undefined F9 and FD and the timing clock and active
// sensing bytes whose flag is off; no data byte is invented (those handed
// on are a subsequence of those received); each call returns the number of
// messages it handed on; the count of ignored bytes never falls and never
// passes the number of bytes received.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "MidiWellFormed.h"
#include "midi/MidiDevice.h"
#include "midi/MidiDeviceDescriptor.h"
#include "midi/MidiDeviceListeners.h"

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

class CheckingListener : public TMidiDeviceDataListener {
 public:
  void OnMidiDeviceMessage(TMidiInputBase*, uint64_t time, const uint8_t* bytes,
                           int length) override {
    fuzz::Check(time == 42, "the time is passed on");
    const std::string message = fuzz::Text(bytes, static_cast<size_t>(length));
    if (const char* fault = fuzz::CheckMessage(stream_, bytes, length))
      fuzz::Fail(fault, message, std::string());
    ++count;
    for (int i = 0; i < length; ++i) {
      if (bytes[i] >= 0xF8) realTime += static_cast<char>(bytes[i]);
      if (bytes[i] < 0x80) data += static_cast<char>(bytes[i]);
    }
  }

  int count = 0;
  std::string realTime;
  std::string data;

 private:
  fuzz::MidiStreamCheck stream_{{.realTimeInsideSysEx = true, .mayBeginInsideSysEx = false}};
};

bool isSubsequence(const std::string& part, const std::string& whole) {
  size_t at = 0;
  for (char c : whole) {
    if (at < part.size() && part[at] == c) ++at;
  }
  return at == part.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool passTimingClock = (data[0] & 1) != 0;
  const bool passActiveSensing = (data[0] & 2) != 0;
  const size_t bufferSize = data[0] >> 2;
  const uint8_t* stream = data + 1;
  const size_t length = size - 1;

  DriverInput input;
  CheckingListener listener;
  input.SetTimingClock(passTimingClock);
  input.SetActiveSensing(passActiveSensing);
  input.SetDataListener(&listener);
  size_t at = 0;
  uint64_t ignored = 0;
  do {
    const size_t piece = bufferSize == 0 ? length : std::min(bufferSize, length - at);
    const int before = listener.count;
    const int passed = input.SplitAndDispatchMidiMessage(42, length > 0 ? stream + at : nullptr,
                                                         static_cast<int>(piece));
    fuzz::Check(passed == listener.count - before, "the count returned is the count handed on");
    at += piece;
    fuzz::Check(input.GetIgnoredByteCount() >= ignored && input.GetIgnoredByteCount() <= at,
                "the count of ignored bytes grows with what was received");
    ignored = input.GetIgnoredByteCount();
  } while (at < length);

  std::string realTime;
  std::string dataBytes;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = stream[i];
    if (byte < 0x80) dataBytes += static_cast<char>(byte);
    if (byte < 0xF8 || byte == 0xF9 || byte == 0xFD) continue;
    if (byte == 0xF8 && !passTimingClock) continue;
    if (byte == 0xFE && !passActiveSensing) continue;
    realTime += static_cast<char>(byte);
  }
  fuzz::CheckEqual(realTime, listener.realTime,
                   "every real-time byte passed is handed on alone, in order");
  if (!isSubsequence(listener.data, dataBytes)) {
    fuzz::Fail("no data byte is invented or reordered", listener.data, dataBytes);
  }
  return 0;
}
