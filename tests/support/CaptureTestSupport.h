// Test support for keystroke capture: listeners that record what they hear
// on the message-queue thread, with bounded waits for it, and the monitored
// events the in-process keyboard service plays.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "keys/MsgCaptureManager.h"
#include "sys/hid/HidService.h"
#include "tests/support/WaitUntil.h"

namespace capturetest {

// Records from any thread; WaitFor returns once count items arrived or the
// time ran out.
template <typename Item>
class Recording {
 public:
  void Add(const Item& item) {
    std::lock_guard<std::mutex> guard(mutex_);
    items_.push_back(item);
    thread_ = std::this_thread::get_id();
    changed_.notify_all();
  }
  std::vector<Item> WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait_for(guard, kTestPatience, [&] { return items_.size() >= count; });
    return items_;
  }
  std::vector<Item> Now() {
    std::lock_guard<std::mutex> guard(mutex_);
    return items_;
  }
  std::thread::id LastThread() {
    std::lock_guard<std::mutex> guard(mutex_);
    return thread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Item> items_;
  std::thread::id thread_;
};

// VK, down and repeated flag, extended flag and scan code of a key record.
struct Key {
  uint16_t vk = 0;
  int32_t down = 0;
  int32_t repeated = 0;
  int32_t extended = 0;
  uint16_t scanCode = 0;
  bool operator==(const Key&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Key& key) {
  return out << "{VK 0x" << std::hex << key.vk << std::dec << (key.down ? " down" : " up")
             << (key.repeated ? " repeated" : "") << (key.extended ? " extended" : "") << " scan "
             << key.scanCode << "}";
}

class KeyRecorder : public MsgCapture_KeyListener {
 public:
  void OnGlobalKey(const KeyData& data) override {
    keys.Add(Key{data.vk, data.down, data.repeated, data.extended, data.scanCode});
  }
  Recording<Key> keys;
};

inline sys::MonitoredEvent keyboardEvent(uint32_t kind, uint32_t keyCode, uint16_t character) {
  sys::MonitoredEvent event;
  event.eventClass = sys::kEventClassKeyboard;
  event.kind = kind;
  event.keyCode = keyCode;
  event.charCode = static_cast<uint8_t>(character < 0x100 ? character : 0);
  event.unicode = character;
  return event;
}

inline sys::MonitoredEvent modifiersEvent(uint32_t modifiers) {
  sys::MonitoredEvent event;
  event.eventClass = sys::kEventClassKeyboard;
  event.kind = sys::kEventRawKeyModifiersChanged;
  event.modifiers = modifiers;
  return event;
}

}  // namespace capturetest
