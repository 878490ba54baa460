// The in-process back end of the keyboard and mouse service: posted events
// are recorded, the pointer is a remembered point, and the monitor hears
// what the test control injects.
#include <chrono>
#include <condition_variable>
#include <map>
#include <string>
#include <vector>

#include "primitives/YMutex.h"
#include "sys/hid/HidBackend.h"
#include "sys/hid/HidService.h"
#include "sys/testing/HidServiceControl.h"

namespace sys::detail {
namespace {

constexpr int32_t kDefaultRepeatThresholdTicks = 30;

class InProcessHidBackend;

// The in-process back end in use, for the test control; null while the X11
// one runs. g_controlMutex is held across each control call, so that the
// back end cannot be retired meanwhile.
YMutex g_controlMutex;
InProcessHidBackend* g_inProcess Y_GUARDED_BY(g_controlMutex) = nullptr;

class InProcessHidBackend final : public HidBackend {
 public:
  InProcessHidBackend() {
    YMutexLock guard(g_controlMutex);
    g_inProcess = this;
  }

  HidBackendKind Kind() const override { return HidBackendKind::kInProcess; }

  bool PostHidEvent(const HidEvent& event) override {
    YMutexLock guard(mutex_);
    if (failNextPost_) {
      failNextPost_ = false;
      return false;
    }
    posted_.push_back(event);
    postedChanged_.notify_all();
    return true;
  }

  bool SetMouseLocation(HidPoint location) override {
    YMutexLock guard(mutex_);
    pointer_ = location;
    return true;
  }

  bool GetMouseLocation(HidPoint* location) override {
    YMutexLock guard(mutex_);
    *location = pointer_;
    return true;
  }

  bool GetKeyRepeatThreshold(int32_t* ticks) override {
    YMutexLock guard(mutex_);
    if (repeatThreshold_ < 0) return false;
    *ticks = repeatThreshold_;
    return true;
  }

  bool IsAccessibilityEnabled() override {
    YMutexLock guard(mutex_);
    return accessibility_;
  }

  std::string GetWindowTitle(WindowRef window) override {
    YMutexLock guard(mutex_);
    const auto found = titles_.find(window);
    return found == titles_.end() ? std::string() : found->second;
  }

  // ---- Test control
  std::vector<HidEvent> Posted() {
    YMutexLock guard(mutex_);
    return posted_;
  }
  void ClearPosted() {
    YMutexLock guard(mutex_);
    posted_.clear();
  }
  bool WaitForPosted(size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    YMutexLock guard(mutex_);
    while (posted_.size() < count) {
      if (postedChanged_.wait_until(guard, deadline) == std::cv_status::timeout)
        return posted_.size() >= count;
    }
    return true;
  }
  void SetPointer(HidPoint location) { SetMouseLocation(location); }
  void SetRepeatThreshold(int32_t ticks) {
    YMutexLock guard(mutex_);
    repeatThreshold_ = ticks;
  }
  void SetAccessibility(bool enabled) {
    YMutexLock guard(mutex_);
    accessibility_ = enabled;
  }
  void SetTitle(WindowRef window, const std::string& title) {
    YMutexLock guard(mutex_);
    titles_[window] = title;
  }
  void FailNextPost() {
    YMutexLock guard(mutex_);
    failNextPost_ = true;
  }
  void FailNextStart() {
    YMutexLock guard(mutex_);
    failNextStart_ = true;
  }

 protected:
  bool UpdateCapture(uint32_t capture) override Y_REQUIRES(configMutex_) {
    YMutexLock guard(mutex_);
    if (capture == 0 || !failNextStart_) return true;
    failNextStart_ = false;
    return false;
  }

  // The test control no longer reaches it; what it recorded stays.
  void Release() override {
    YMutexLock guard(g_controlMutex);
    if (g_inProcess == this) g_inProcess = nullptr;
  }

 private:
  YMutex mutex_;
  std::condition_variable_any postedChanged_;
  std::vector<HidEvent> posted_ Y_GUARDED_BY(mutex_);
  HidPoint pointer_ Y_GUARDED_BY(mutex_) = {};
  int32_t repeatThreshold_ Y_GUARDED_BY(mutex_) = kDefaultRepeatThresholdTicks;
  bool accessibility_ Y_GUARDED_BY(mutex_) = true;
  std::map<WindowRef, std::string> titles_ Y_GUARDED_BY(mutex_);
  bool failNextPost_ Y_GUARDED_BY(mutex_) = false;
  bool failNextStart_ Y_GUARDED_BY(mutex_) = false;
};

}  // namespace

HidBackend* MakeInProcessHidBackend() { return new InProcessHidBackend; }

}  // namespace sys::detail

namespace sys::testing {

namespace {

// Runs the call on the in-process back end in use, if there is one.
template <typename Call>
void withInProcess(Call&& call) {
  YMutexLock guard(sys::detail::g_controlMutex);
  if (sys::detail::g_inProcess != nullptr) call(*sys::detail::g_inProcess);
}

}  // namespace

std::vector<HidEvent> PostedHidEvents() {
  std::vector<HidEvent> posted;
  withInProcess([&](auto& backend) { posted = backend.Posted(); });
  return posted;
}

void ClearPostedHidEvents() {
  withInProcess([](auto& backend) { backend.ClearPosted(); });
}

bool WaitForPostedHidEvents(size_t count, std::chrono::milliseconds timeout) {
  bool reached = false;
  withInProcess([&](auto& backend) { reached = backend.WaitForPosted(count, timeout); });
  return reached;
}

void SetPointerLocation(HidPoint location) {
  withInProcess([&](auto& backend) { backend.SetPointer(location); });
}

void SetKeyRepeatThreshold(int32_t ticks) {
  withInProcess([&](auto& backend) { backend.SetRepeatThreshold(ticks); });
}

void SetAccessibilityEnabled(bool enabled) {
  withInProcess([&](auto& backend) { backend.SetAccessibility(enabled); });
}

void SetWindowTitle(WindowRef window, const std::string& title) {
  withInProcess([&](auto& backend) { backend.SetTitle(window, title); });
}

void FailNextHidPost() {
  withInProcess([](auto& backend) { backend.FailNextPost(); });
}

void FailNextEventMonitorStart() {
  withInProcess([](auto& backend) { backend.FailNextStart(); });
}

bool InjectMonitoredEvent(const MonitoredEvent& event) {
  bool delivered = false;
  withInProcess([&](auto& backend) { delivered = backend.Deliver(event); });
  return delivered;
}

}  // namespace sys::testing
