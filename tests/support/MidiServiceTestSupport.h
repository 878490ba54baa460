// Helpers for the MIDI service tests: owned system strings, a recording
// read procedure and a gate that holds a callback until the test opens it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sys/midi/MidiService.h"
#include "sys/testing/MidiServiceControl.h"

namespace midi_test {

using sys::testing::TimedPacket;

// Upper bound for the waits below; they return as soon as their condition holds, so only a failing
// test spends it all.
inline constexpr auto kTimeout = std::chrono::seconds(10);

// A system string owned for one expression or scope.
class Name {
 public:
  explicit Name(const char* text)
      : ref_(sys::StringCreateWithBytes(text, sys::StringEncoding::ASCII)) {}
  ~Name() { sys::StringRelease(ref_); }
  // A copy would hold the same reference and release it a second time.
  Name(const Name&) = delete;
  Name& operator=(const Name&) = delete;
  sys::SystemStringRef get() const { return ref_; }

 private:
  sys::SystemStringRef ref_;
};

// The string property as UTF-32, or "<status>" when reading it failed.
inline std::u32string StringProperty(sys::MIDIObjectRef object, sys::MidiProperty key) {
  sys::SystemStringRef value = nullptr;
  const sys::MIDIStatus status = sys::MIDIObjectGetStringProperty(object, key, &value);
  if (status != sys::kMidiOk) {
    const std::string text = "<" + std::to_string(status) + ">";
    // Widening char by char is enough because the text is ASCII: a status of -50 becomes U"<-50>",
    // so a failed comparison shows the status.
    return std::u32string(text.begin(), text.end());
  }
  std::u32string text = sys::StringGetUTF32(value);
  // The reference handed out by a successful read is released here, after the text has been taken
  // from it.
  sys::StringRelease(value);
  return text;
}

// Opens once; every waiter then passes.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a waiter cannot miss the notification between checking the flag
    // and going to sleep. Nothing resets it, so a Wait that starts later returns at once.
    open_ = true;
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock lock(mutex_);
    // False means the gate stayed shut for the whole timeout; a held callback then goes on instead
    // of blocking forever.
    return cv_.wait_for(lock, kTimeout, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Records every packet list a read procedure receives (refCon = this).
class Recorder {
 public:
  // Static so that it can be passed as a plain function pointer. The refCon must point to a
  // Recorder that outlives the deliveries.
  static void Read(const sys::MIDIPacketList* list, void* refCon, void* connectionRefCon) {
    static_cast<Recorder*>(refCon)->Add(*list, connectionRefCon);
  }

  void Add(const sys::MIDIPacketList& list, void* connectionRefCon) {
    std::lock_guard lock(mutex_);
    const sys::MIDIPacket* packet = list.first();
    // Packets vary in length, so the walk goes through next() rather than an array index.
    for (uint32_t i = 0; i < list.numPackets; ++i, packet = packet->next()) {
      packets_.push_back({packet->timeStamp, {packet->data(), packet->data() + packet->length}});
    }
    // One entry per list here and in the two vectors below, so the same index describes the same
    // list. Lists of 2 and then 3 packets leave five entries in packets_ and {2, 3} here; the
    // second list's packets start at index 2.
    packetsPerList_.push_back(list.numPackets);
    connections_.push_back(connectionRefCon);
    threads_.push_back(std::this_thread::get_id());
    cv_.notify_all();
  }

  bool WaitForLists(std::size_t count) {
    std::unique_lock lock(mutex_);
    // Counts lists since construction, not packets: one list of three packets satisfies a count of
    // 1 but not of 2.
    return cv_.wait_for(lock, kTimeout, [&] { return packetsPerList_.size() >= count; });
  }

  // Returns a copy, so a test can go through it while deliveries continue. Each accessor locks
  // separately, so two calls may see different moments.
  std::vector<TimedPacket> packets() const {
    std::lock_guard lock(mutex_);
    return packets_;
  }
  std::vector<uint32_t> packetsPerList() const {
    std::lock_guard lock(mutex_);
    return packetsPerList_;
  }
  std::vector<void*> connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<TimedPacket> packets_;
  std::vector<uint32_t> packetsPerList_;
  std::vector<void*> connections_;
  std::vector<std::thread::id> threads_;
};

// Every test starts and ends with an empty service.
class MidiServiceTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs on leftovers; the
  // check in TearDown only records a failure.
  void SetUp() override { ASSERT_TRUE(sys::testing::ResetMidiService()); }
  void TearDown() override { EXPECT_TRUE(sys::testing::ResetMidiService()); }

  sys::MIDIClientRef NewClient(sys::MIDINotifyProc proc = nullptr, void* refCon = nullptr) {
    sys::MIDIClientRef client = 0;
    // The temporary Name lives until the end of the full expression, so the string outlasts the
    // create call. A failure is recorded without ending the test.
    EXPECT_EQ(sys::MIDIClientCreate(Name("test client").get(), proc, refCon, &client),
              sys::kMidiOk);
    return client;
  }
  sys::MIDIPortRef NewInputPort(sys::MIDIClientRef client, sys::MIDIReadProc proc, void* refCon) {
    sys::MIDIPortRef port = 0;
    EXPECT_EQ(sys::MIDIInputPortCreate(client, Name("Input port").get(), proc, refCon, &port),
              sys::kMidiOk);
    return port;
  }
  sys::MIDIPortRef NewOutputPort(sys::MIDIClientRef client) {
    sys::MIDIPortRef port = 0;
    EXPECT_EQ(sys::MIDIOutputPortCreate(client, Name("Output port").get(), &port), sys::kMidiOk);
    return port;
  }
  // A device with one entity holding one source and one destination.
  static sys::testing::AddedDevice AddKeyboard(const std::string& name) {
    // Endpoints are named from the device's side: "Keys" gets a source "Keys Out", which the
    // program reads from, and a destination "Keys In", which it sends to.
    return sys::testing::AddDevice(
        {.name = name,
         .entities = {{.sources = {{name + " Out"}}, .destinations = {{name + " In"}}}}});
  }
  static bool Idle() { return sys::testing::WaitUntilMidiServiceIdle(); }
};

}  // namespace midi_test
