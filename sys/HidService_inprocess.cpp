// The in-process back end of the keyboard and mouse service: posted events
// are recorded, the pointer is a remembered point, and the monitor hears
// what the test control injects.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sys/HidBackend.h"
#include "sys/HidService.h"
#include "sys/testing/HidServiceControl.h"

namespace sys::detail {
namespace {

constexpr int32_t kDefaultRepeatThresholdTicks = 30;

class InProcessHidBackend;

// The in-process back end in use, for the test control; null while the X11
// one runs. Guarded by g_controlMutex, which is held across each control
// call so that the back end cannot be replaced meanwhile.
std::mutex g_controlMutex;
InProcessHidBackend* g_inProcess = nullptr;

// Keeps its state in memory under its own mutex_, which is separate from the private one of the
// base class: this one guards the recorded events, the pointer and the settings, the base's guards
// the monitors. No listener runs while this one is held.
class InProcessHidBackend final : public HidBackend {
 public:
  InProcessHidBackend() {
    std::lock_guard<std::mutex> guard(g_controlMutex);
    g_inProcess = this;
  }
  ~InProcessHidBackend() override {
    // Must happen here: it calls UpdateCapture, whose override no longer exists once the base
    // destructor runs.
    RemoveAllMonitors();
    std::lock_guard<std::mutex> guard(g_controlMutex);
    // A replacement is constructed before this one is destroyed and has already put itself in
    // g_inProcess; clearing it regardless would cut the test control off from the new back end.
    if (g_inProcess == this) g_inProcess = nullptr;
  }

  HidBackendKind Kind() const override { return HidBackendKind::kInProcess; }

  bool PostHidEvent(const HidEvent& event) override {
    std::lock_guard<std::mutex> guard(mutex_);
    // The failure is used up by one post, and the refused event is neither recorded nor announced
    // to waiters.
    if (failNextPost_) {
      failNextPost_ = false;
      return false;
    }
    posted_.push_back(event);
    postedChanged_.notify_all();
    return true;
  }

  bool SetMouseLocation(HidPoint location) override {
    std::lock_guard<std::mutex> guard(mutex_);
    pointer_ = location;
    return true;
  }

  bool GetMouseLocation(HidPoint* location) override {
    std::lock_guard<std::mutex> guard(mutex_);
    *location = pointer_;
    return true;
  }

  bool GetKeyRepeatThreshold(int32_t* ticks) override {
    std::lock_guard<std::mutex> guard(mutex_);
    // A negative threshold set by the test control makes the query fail; *ticks is then left
    // alone.
    if (repeatThreshold_ < 0) return false;
    *ticks = repeatThreshold_;
    return true;
  }

  bool IsAccessibilityEnabled() override {
    std::lock_guard<std::mutex> guard(mutex_);
    return accessibility_;
  }

  std::string GetWindowTitle(WindowRef window) override {
    std::lock_guard<std::mutex> guard(mutex_);
    // Uses find rather than operator[], so asking about an unknown window adds no entry.
    const auto found = titles_.find(window);
    return found == titles_.end() ? std::string() : found->second;
  }

  // ---- Test control
  std::vector<HidEvent> Posted() {
    std::lock_guard<std::mutex> guard(mutex_);
    return posted_;
  }
  void ClearPosted() {
    std::lock_guard<std::mutex> guard(mutex_);
    posted_.clear();
  }
  bool WaitForPosted(size_t count, std::chrono::milliseconds timeout) {
    // The wait releases mutex_, so posts can go on meanwhile. The count covers everything recorded
    // since the last clear: with two events already there, waiting for three needs one more, and
    // waiting for two returns at once.
    std::unique_lock<std::mutex> guard(mutex_);
    return postedChanged_.wait_for(guard, timeout, [&] { return posted_.size() >= count; });
  }
  void SetPointer(HidPoint location) { SetMouseLocation(location); }
  void SetRepeatThreshold(int32_t ticks) {
    std::lock_guard<std::mutex> guard(mutex_);
    repeatThreshold_ = ticks;
  }
  void SetAccessibility(bool enabled) {
    std::lock_guard<std::mutex> guard(mutex_);
    accessibility_ = enabled;
  }
  void SetTitle(WindowRef window, const std::string& title) {
    std::lock_guard<std::mutex> guard(mutex_);
    titles_[window] = title;
  }
  void FailNextPost() {
    std::lock_guard<std::mutex> guard(mutex_);
    failNextPost_ = true;
  }
  void FailNextStart() {
    std::lock_guard<std::mutex> guard(mutex_);
    failNextStart_ = true;
  }

 protected:
  bool UpdateCapture(uint32_t capture) override {
    std::lock_guard<std::mutex> guard(mutex_);
    // Stopping is not refused and leaves a pending failure armed. After FailNextStart, removing
    // the last monitor passes 0 and succeeds; the next install with a keyboard type passes 1, is
    // refused and returns 0, and the one after that succeeds.
    if (capture == 0 || !failNextStart_) return true;
    failNextStart_ = false;
    return false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable postedChanged_;
  std::vector<HidEvent> posted_;
  HidPoint pointer_{};
  int32_t repeatThreshold_ = kDefaultRepeatThresholdTicks;
  bool accessibility_ = true;
  std::map<WindowRef, std::string> titles_;
  bool failNextPost_ = false;
  bool failNextStart_ = false;
};

}  // namespace

std::unique_ptr<HidBackend> MakeInProcessHidBackend() {
  return std::make_unique<InProcessHidBackend>();
}

}  // namespace sys::detail

namespace sys::testing {

namespace {

// Runs the call on the in-process back end in use, if there is one.
template <typename Call>
void withInProcess(Call&& call) {
  std::lock_guard<std::mutex> guard(sys::detail::g_controlMutex);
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
  // Holds g_controlMutex for up to the timeout, which blocks other control calls but not posts, as
  // PostHidEvent does not take it.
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
  // Deliver runs the listeners on this thread with g_controlMutex held, so a listener must not
  // call back into the test control. The result stays false when no in-process back end is in use.
  withInProcess([&](auto& backend) { delivered = backend.Deliver(event); });
  return delivered;
}

}  // namespace sys::testing
