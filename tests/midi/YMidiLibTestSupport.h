// Helpers for the virtual-port library tests: port records, the endpoints
// of the service by name, packet lists, and a fixture that starts every test
// with an empty MIDI service.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "midi/YMidiLib.h"
#include "sys/midi/MidiService.h"
#include "sys/testing/MidiServiceControl.h"

namespace ymidi_test {

using namespace ymidilib;
using sys::testing::TimedPacket;

inline constexpr auto kTimeout = std::chrono::seconds(10);

// A port record of the caller's own, as the virtual-port devices fill it.
struct Record {
  Record(std::wstring idText, std::wstring inText, std::wstring outText, int32_t type)
      : id(std::move(idText)), in(std::move(inText)), out(std::move(outText)) {
    info = {kYMIDIVersion,
            type,
            id.c_str(),
            in.empty() ? nullptr : in.c_str(),
            out.empty() ? nullptr : out.c_str(),
            -1,
            -1};
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  std::wstring id, in, out;
  YMIDI_PORT_INFO info;
};

// The name of a service object as UTF-32, empty when it has none.
inline std::u32string NameOf(sys::MIDIObjectRef object) {
  sys::SystemStringRef name = nullptr;
  if (sys::MIDIObjectGetStringProperty(object, sys::MidiProperty::kName, &name) != sys::kMidiOk) {
    return {};
  }
  std::u32string text = sys::StringGetUTF32(name);
  sys::StringRelease(name);
  return text;
}

// The source (or destination) of that name, 0 when there is none.
inline sys::MIDIEndpointRef EndpointNamed(bool source, const std::u32string& name) {
  const uint32_t count =
      source ? sys::MIDIGetNumberOfSources() : sys::MIDIGetNumberOfDestinations();
  for (uint32_t i = 0; i < count; ++i) {
    const sys::MIDIEndpointRef endpoint =
        source ? sys::MIDIGetSource(i) : sys::MIDIGetDestination(i);
    if (NameOf(endpoint) == name) return endpoint;
  }
  return 0;
}

inline std::vector<uint8_t> SysEx(std::size_t length) {
  std::vector<uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i % 128);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  return bytes;
}

// A message record over a buffer of its own.
struct Message {
  explicit Message(std::size_t size = 15360) : buffer(size) {
    record = {0, 0, 0, buffer.data(), 0, static_cast<int32_t>(size)};
  }
  std::vector<uint8_t> bytes() const { return {buffer.begin(), buffer.begin() + record.length}; }

  std::vector<uint8_t> buffer;
  YMIDI_MESSAGE record;
};

class YMidiLibTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sys::testing::ResetMidiService()); }

  // Adds the record's port.
  static void AddPort(Record& record) { ASSERT_EQ(YMIDI_AddPort(&record.info), kYMIDINoError); }

  static uint32_t Connect(const Record& record, int32_t type) {
    uint32_t handle = 0;
    EXPECT_EQ(YMIDI_Connect(&record.info, type, &handle), kYMIDINoError);
    return handle;
  }

  static bool Idle() { return sys::testing::WaitUntilMidiServiceIdle(); }
};

}  // namespace ymidi_test
