// Helpers for the tests of the virtual-port devices and their factory: a
// fixture that starts with an empty MIDI service and this program's base
// port ID, ports of this or another program, the service endpoints of our
// ports by name, devices made through the factory, and a thread-safe
// recorder of what an input delivers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/AutoDelete.h"
#include "base/UString.h"
#include "midi/MidiDevice.h"
#include "midi/MidiMac.h"
#include "midi/YMidiDevices.h"
#include "midi/YMidiFactory.h"
#include "midi/YMidiLib.h"
#include "midi/YMidiPorts.h"
#include "sys/midi/MidiService.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/support/WaitUntil.h"

namespace ymidi_devices_test {

using Bytes = std::vector<uint8_t>;
using sys::testing::TimedPacket;

inline constexpr auto kTimeout = std::chrono::seconds(10);

// The service's source (or destination) of that name; 0 when none.
inline sys::MIDIEndpointRef EndpointNamed(bool source, const std::string& name) {
  const uint32_t count =
      source ? sys::MIDIGetNumberOfSources() : sys::MIDIGetNumberOfDestinations();
  for (uint32_t i = 0; i < count; ++i) {
    const sys::MIDIEndpointRef endpoint =
        source ? sys::MIDIGetSource(i) : sys::MIDIGetDestination(i);
    if (GetMidiStringProperty(endpoint, sys::MidiProperty::kName) == name) return endpoint;
  }
  return 0;
}

// Adds a port of both sides with that ID and names directly to the library.
inline int32_t AddPort(const std::string& id, const std::string& inName,
                       const std::string& outName) {
  const std::wstring wideId = WStringFrom(id);
  const std::wstring wideIn = WStringFrom(inName);
  const std::wstring wideOut = WStringFrom(outName);
  ymidilib::YMIDI_PORT_INFO info{
      ymidilib::kYMIDIVersion, 3, wideId.c_str(), wideIn.c_str(), wideOut.c_str(), 0, 0};
  return ymidilib::YMIDI_AddPort(&info);
}

// The IDs, IN names and OUT names of the library's ports, in port order.
struct PortNames {
  std::string id, in, out;
  bool operator==(const PortNames&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const PortNames& port) {
  return out << "{" << port.id << ", " << port.in << ", " << port.out << "}";
}
inline std::vector<PortNames> Ports() {
  std::vector<PortNames> ports;
  for (int32_t i = 0; i < ymidilib::YMIDI_GetPortCount(); ++i) {
    ymidilib::YMIDI_PORT_INFO* record = nullptr;
    if (ymidilib::YMIDI_GetPortInfo(i, &record) != 0) continue;
    ports.push_back(
        {StringFrom(record->ID), StringFrom(record->inName), StringFrom(record->outName)});
    ymidilib::YMIDI_DestroyInfo(record);
  }
  return ports;
}

inline std::unique_ptr<TVMidiInput> InputAt(int32_t port) {
  std::unique_ptr<MidiDeviceDescriptor> descriptor(
      YMIDIFactory::instance()->CreateDescriptor(true, port));
  if (!descriptor) return nullptr;
  return std::make_unique<TVMidiInput>(*descriptor);
}
inline std::unique_ptr<TVMidiOutput> OutputAt(int32_t port) {
  std::unique_ptr<MidiDeviceDescriptor> descriptor(
      YMIDIFactory::instance()->CreateDescriptor(false, port));
  if (!descriptor) return nullptr;
  return std::make_unique<TVMidiOutput>(*descriptor);
}

// Every message an input delivered, from whichever thread.
class MessageRecorder : public TMidiDeviceDataListener {
 public:
  void OnMidiDeviceMessage(TMidiInputBase* device, uint64_t time, const uint8_t* bytes,
                           int length) override {
    std::lock_guard hold(mutex_);
    devices_.push_back(device);
    times_.push_back(time);
    messages_.emplace_back(bytes, bytes + length);
    changed_.notify_all();
  }

  // Waits until at least count messages arrived; the messages so far.
  std::vector<Bytes> WaitFor(std::size_t count) {
    std::unique_lock hold(mutex_);
    changed_.wait_for(hold, kTimeout, [&] { return messages_.size() >= count; });
    return messages_;
  }
  std::vector<Bytes> Messages() {
    std::lock_guard hold(mutex_);
    return messages_;
  }
  std::vector<TMidiInputBase*> Devices() {
    std::lock_guard hold(mutex_);
    return devices_;
  }
  std::vector<uint64_t> Times() {
    std::lock_guard hold(mutex_);
    return times_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TMidiInputBase*> devices_;
  std::vector<uint64_t> times_;
  std::vector<Bytes> messages_;
};

// Each test starts with an empty MIDI service, the application's base port
// ID (YelosOvanti) and the default name prefixes, and ends with no ports
// and every singleton deleted.
class VirtualPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sys::testing::ResetMidiService());
    InitMidiManagerVirtualPortID("Yelo's Ovanti");
  }
  void TearDown() override {
    while (ymidilib::YMIDI_GetPortCount() > 0) {
      ymidilib::Manager::instance().removePortAtIndex(0);
    }
    YeloSystem::shutdown();
  }

  // Another program sends the packets to our destination of that name.
  static void SendToUs(const std::string& destination, const std::vector<TimedPacket>& packets) {
    const sys::MIDIEndpointRef endpoint = EndpointNamed(false, destination);
    ASSERT_NE(endpoint, 0u) << destination;
    ASSERT_EQ(sys::testing::SendAsOtherProgram(endpoint, packets), sys::kMidiOk);
  }
};

inline Bytes SysEx(std::size_t length) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i % 128);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  return bytes;
}

}  // namespace ymidi_devices_test
