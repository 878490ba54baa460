#include "midi/MidiDevChangeNotifier.h"

#include "midi/MidiManager.h"
#include "sys/SystemString.h"

MIDIDevChangeNotifier::MIDIDevChangeNotifier(MidiManager& manager) : manager_(manager) {}

MIDIDevChangeNotifier::~MIDIDevChangeNotifier() { Stop(); }

void MIDIDevChangeNotifier::Stop() {
  if (void* window = window_.exchange(nullptr)) DestroyHwnd(window);
  std::unique_ptr<TTimer> timer;
  {
    YMutexLock lock(timerMutex_);
    stopped_.store(true);
    timer.swap(timer_);
  }
  // Outside the mutex: a tick in progress takes it.
  if (timer) timer->SetEnabled(0);
}

void MIDIDevChangeNotifier::registerNotification() {
  if (registered_.exchange(true)) return;
  void* window = AllocateHwnd(this, "MIDIDevChangeMsgQueue");
  if (window == nullptr) {
    registered_.store(false);
    StartPolling();
    return;
  }
  window_.store(window);
}

void MIDIDevChangeNotifier::OnWindowMessage(void* /*window*/, uint32_t /*message*/,
                                            uint32_t /*param1*/, uint32_t /*param2*/,
                                            int& /*result*/) {}

void MIDIDevChangeNotifier::OnMessageQueueCreated(void* /*window*/) {
  sys::SystemStringRef name =
      sys::StringCreateWithBytes("YELO'S MIDI LISTENER", sys::StringEncoding::ASCII);
  sys::MIDIClientRef client = 0;
  const sys::MIDIStatus status =
      sys::MIDIClientCreate(name, &MIDIDevChangeNotifier::Callback, &manager_, &client);
  sys::StringRelease(name);
  if (status != sys::kMidiOk || client == 0) {
    StartPolling();
    return;
  }
  manager_.SetClient(client);
  listening_.store(true);
  // What came or went after the manager's last refresh and before the
  // client existed sent it no notice. A suspended manager refreshes when it
  // is resumed.
  if (manager_.IsSuspended()) return;
  catchingUp_.store(true);
  startTimer();
}

void MIDIDevChangeNotifier::StartPolling() {
  polling_.store(true);
  aSyncRefresh();
}

void MIDIDevChangeNotifier::aSyncRefresh() {
  catchingUp_.store(false);
  startTimer();
}

void MIDIDevChangeNotifier::startTimer() {
  const bool polling = polling_.load();
  YMutexLock lock(timerMutex_);
  if (stopped_.load()) return;
  if (!timer_) {
    timer_.reset(CreateTimer(this, polling ? "MIDIDevChange Poller" : "MIDIDevChange async"));
  }
  // On a running timer this restarts the wait: the refresh comes one
  // interval after the last notice.
  timer_->SetInterval(polling ? kPollIntervalMs : kAsyncDelayMs);
  timer_->SetEnabled(1);
}

void MIDIDevChangeNotifier::Callback(const sys::MIDINotification& notice, void* refCon) {
  const bool deviceChange = notice.messageID == sys::kMidiNoticeObjectAdded ||
                            notice.messageID == sys::kMidiNoticeObjectRemoved;
  const bool serverChange = notice.messageID == sys::kMidiNoticeServerGone ||
                            notice.messageID == sys::kMidiNoticeServerBack;
  if (!deviceChange && !serverChange) return;
  auto* manager = static_cast<MidiManager*>(refCon);
  if (manager == nullptr) return;
  if (std::shared_ptr<MIDIDevChangeNotifier> notifier = manager->GetNotifier()) {
    if (deviceChange) {
      notifier->aSyncRefresh();
    } else {
      manager->TellServiceReport(sys::MIDIGetServerNoticeReport(notice));
    }
  }
}

int MIDIDevChangeNotifier::OnTimer() {
  const bool polling = polling_.load();
  // Catching up compares the device counts only: unless one was missed,
  // nothing changes and nobody is told.
  const bool catchingUp = catchingUp_.exchange(false);
  if (!polling) {
    YMutexLock lock(timerMutex_);
    if (timer_) timer_->SetEnabled(0);
  }
  if (!manager_.IsSuspended()) {
    if (!polling) {
      // A device that went and came back within the factories' cache time
      // would otherwise be read from the stale cache and stay invisible.
      manager_.ClearFactoryCaches();
    }
    manager_.RefreshDevList(!polling && !catchingUp, true);
  }
  // The one-shot timer was disabled above. Answering 0 would disable it
  // once more after a notice during the refresh had enabled it again, and
  // that notice's refresh would be lost; so the answer never disables.
  return 1;
}
