// Helpers for the tests of the MIDI service back end: simulated devices,
// endpoint indexes, device objects made through the factory and a
// thread-safe recorder of the messages an input delivers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/MidiDevice.h"
#include "midi/MidiMacFactory.h"
#include "midi/MidiMacPort.h"
#include "sys/midi/MidiService.h"
#include "sys/testing/MidiServiceControl.h"

namespace midi_mac_test {

using sys::testing::AddedDevice;
using sys::testing::TimedPacket;

// A device "Keys" behind a MIDI cable, with one entity holding one source
// and one destination.
inline AddedDevice AddKeys() {
  return sys::testing::AddDevice(
      {.name = "Keys",
       .maxSysExSpeed = sys::kMidiCableBytesPerSecond,
       .entities = {{.sources = {{"Keys Out"}}, .destinations = {{"Keys In"}}}}});
}

// The position of an endpoint in the service's list; -1 when not listed.
inline int32_t SourceIndex(sys::MIDIEndpointRef source) {
  for (uint32_t i = 0; i < sys::MIDIGetNumberOfSources(); ++i) {
    if (sys::MIDIGetSource(i) == source) return static_cast<int32_t>(i);
  }
  return -1;
}
inline int32_t DestinationIndex(sys::MIDIEndpointRef destination) {
  for (uint32_t i = 0; i < sys::MIDIGetNumberOfDestinations(); ++i) {
    if (sys::MIDIGetDestination(i) == destination) return static_cast<int32_t>(i);
  }
  return -1;
}

inline std::unique_ptr<MidiDeviceDescriptor> DescriptorOf(bool input, int32_t index) {
  return std::unique_ptr<MidiDeviceDescriptor>(
      MidiMacFactory::instance()->CreateDescriptor(input, index));
}

inline std::unique_ptr<TMidiInputMac> InputFor(sys::MIDIEndpointRef source) {
  auto descriptor = DescriptorOf(true, SourceIndex(source));
  if (!descriptor) return nullptr;
  return std::make_unique<TMidiInputMac>(*descriptor);
}
inline std::unique_ptr<TMidiOutputMac> OutputFor(sys::MIDIEndpointRef destination) {
  auto descriptor = DescriptorOf(false, DestinationIndex(destination));
  if (!descriptor) return nullptr;
  return std::make_unique<TMidiOutputMac>(*descriptor);
}

inline bool Idle() { return sys::testing::WaitUntilMidiServiceIdle(); }

// Every message an input delivered, from whichever thread.
class MessageRecorder : public TMidiDeviceDataListener {
 public:
  struct Message {
    TMidiInputBase* device;
    uint64_t time;
    std::vector<uint8_t> bytes;
    bool operator==(const Message&) const = default;
  };

  void OnMidiDeviceMessage(TMidiInputBase* device, uint64_t time, const uint8_t* bytes,
                           int length) override {
    std::lock_guard hold(mutex_);
    messages_.push_back({device, time, std::vector<uint8_t>(bytes, bytes + length)});
  }

  std::vector<Message> Take() {
    std::lock_guard hold(mutex_);
    std::vector<Message> taken;
    taken.swap(messages_);
    return taken;
  }

 private:
  std::mutex mutex_;
  std::vector<Message> messages_;
};

// The packets' bytes one after the other.
inline std::vector<uint8_t> Concatenated(const std::vector<TimedPacket>& packets) {
  std::vector<uint8_t> bytes;
  for (const TimedPacket& packet : packets) {
    bytes.insert(bytes.end(), packet.bytes.begin(), packet.bytes.end());
  }
  return bytes;
}

}  // namespace midi_mac_test
