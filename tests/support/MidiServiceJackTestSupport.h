// Helpers for the tests of the MIDI service's JACK back end: a fixture with
// a JACK server of its own that chooses the JACK back end, and a recorder of
// notices.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sys/midi/MidiService.h"
#include "tests/support/JackTestSupport.h"
#include "tests/support/MidiServiceTestSupport.h"

namespace jack_test {

// Records every notice of a client's notification procedure (refCon = this).
class NoticeRecorder {
 public:
  static void Notify(const sys::MIDINotification& notice, void* refCon) {
    auto* self = static_cast<NoticeRecorder*>(refCon);
    std::lock_guard lock(self->mutex_);
    self->notices_.push_back(notice);
    self->cv_.notify_all();
  }

  std::vector<sys::MIDINotification> Notices() {
    std::lock_guard lock(mutex_);
    return notices_;
  }

  // Waits for a notice with the id about the child type (and object, when
  // given); its child, or nullopt when none came.
  std::optional<sys::MIDIObjectRef> WaitFor(int32_t messageId, sys::MidiObjectType childType,
                                            sys::MIDIObjectRef child = 0) {
    std::unique_lock lock(mutex_);
    std::optional<sys::MIDIObjectRef> found;
    cv_.wait_for(lock, kTestPatience, [&] {
      for (const auto& notice : notices_) {
        if (notice.messageID == messageId && notice.childType == childType &&
            (child == 0 || notice.child == child)) {
          found = notice.child;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // The child of that notice, 0 when none came.
  sys::MIDIObjectRef Seen(int32_t messageId, sys::MidiObjectType childType,
                          sys::MIDIObjectRef child = 0) {
    return WaitFor(messageId, childType, child).value_or(0);
  }

  // Waits until `count` notices with the id came; false when they did not.
  bool WaitForCount(int32_t messageId, std::size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kTestPatience, [&] {
      return static_cast<std::size_t>(std::count_if(
                 notices_.begin(), notices_.end(),
                 [&](const auto& notice) { return notice.messageID == messageId; })) >= count;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<sys::MIDINotification> notices_;
};

// A client of the service for one scope; disposing of it at the end stops
// its callbacks, so declare what they use before it.
class ScopedClient {
 public:
  explicit ScopedClient(NoticeRecorder* notices = nullptr) {
    EXPECT_EQ(sys::MIDIClientCreate(midi_test::Name("test client").get(),
                                    notices != nullptr ? &NoticeRecorder::Notify : nullptr, notices,
                                    &ref_),
              sys::kMidiOk);
  }
  ~ScopedClient() { sys::MIDIClientDispose(ref_); }
  ScopedClient(const ScopedClient&) = delete;
  ScopedClient& operator=(const ScopedClient&) = delete;
  operator sys::MIDIClientRef() const { return ref_; }

 private:
  sys::MIDIClientRef ref_ = 0;
};

// The process's JACK server, started by the first call. It ends with the
// process, after the MIDI service has closed its client: the service's end
// comes first because it started later. (A server that ends while the
// service's client is open leaves that client to end with the process.)
inline JackTestServer& ProcessServer() {
  static JackTestServer server;
  return server;
}

// Every test of this fixture runs in a process of its own (the service is
// chosen once per process) against a server of its own.
class JackServiceTest : public ::testing::Test {
 protected:
  JackServiceTest() : server(ProcessServer()) {}

  void SetUp() override {
    ASSERT_TRUE(server.Started()) << server.Log();
    setenv("QV_MIDI_SERVICE", "jack", 1);
  }

  // The first source or destination named `name` whose device is named
  // `device`, once the service lists it; 0 when it does not appear.
  static sys::MIDIEndpointRef WaitForEndpoint(bool source, const std::string& device,
                                              const std::string& name) {
    sys::MIDIEndpointRef found = 0;
    waitUntil([&] {
      const uint32_t count =
          source ? sys::MIDIGetNumberOfSources() : sys::MIDIGetNumberOfDestinations();
      for (uint32_t i = 0; i < count; ++i) {
        const sys::MIDIEndpointRef endpoint =
            source ? sys::MIDIGetSource(i) : sys::MIDIGetDestination(i);
        sys::MIDIEntityRef entity = 0;
        sys::MIDIDeviceRef owner = 0;
        if (sys::MIDIEndpointGetEntity(endpoint, &entity) != sys::kMidiOk ||
            sys::MIDIEntityGetDevice(entity, &owner) != sys::kMidiOk) {
          continue;
        }
        if (Text(endpoint, sys::MidiProperty::kName) == name &&
            Text(owner, sys::MidiProperty::kName) == device) {
          found = endpoint;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // A string property as UTF-8 ("<status>" when it cannot be read).
  static std::string Text(sys::MIDIObjectRef object, sys::MidiProperty key) {
    std::string text;
    for (char32_t c : midi_test::StringProperty(object, key)) {
      text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return text;
  }

  JackTestServer& server;
};

// A packet list of one packet per message, each at `time`.
inline sys::MIDIPacketListBuffer PacketList(const std::vector<std::vector<uint8_t>>& messages,
                                            uint64_t time = 0) {
  std::size_t size = sizeof(sys::MIDIPacketList);
  for (const auto& m : messages) size += sys::MIDIPacketSpace(m.size());
  sys::MIDIPacketListBuffer buffer(size);
  sys::MIDIPacket* packet = sys::MIDIPacketListInit(buffer.list());
  for (const auto& m : messages) {
    packet = sys::MIDIPacketListAdd(buffer.list(), buffer.size(), packet, time, m.size(), m.data());
  }
  return buffer;
}

inline std::vector<uint8_t> Sysex(std::size_t length, uint8_t fill = 0x21) {
  std::vector<uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>((fill + i) & 0x7F);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  return bytes;
}

}  // namespace jack_test
