// MIDIDevChangeNotifier: the MIDI manager's detection of device changes.
// It owns a message window (base/MessageWindow.h) on whose thread it creates
// the notification client "YELO'S MIDI LISTENER"; each device added or
// removed notice restarts a 600 ms one-shot timer ("MIDIDevChange async")
// whose tick runs a forced refresh of the manager's device list. Without
// notifications (no window, no client) a 10 s poll ("MIDIDevChange
// Poller") runs non-forced refreshes instead.
//
// Ownership: the manager owns the notifier; the notifier owns its timer and
// window and refers to the manager, which outlives it. The notification
// client is stored in (and disposed of by) the manager.
//
// Threads: OnMessageQueueCreated on the message-queue thread; Callback on
// the MIDI service's notification thread (no lock held); OnTimer on the
// timer's thread (no lock held; the refresh takes the manager's refresh
// lock). registerNotification and Stop on the manager's threads; Stop waits
// for the window's calls and the timer's thread to end, so it must not run
// on either, nor while holding the refresh lock. The manager stops the
// notifier before it lets go of it, so its destructor has nothing left to
// wait for, wherever the last reference goes.
// Errors: nothing throws; a failing set-up falls back to polling.
#pragma once

#include <atomic>
#include <memory>

#include "base/MessageWindow.h"
#include "base/TTimer.h"
#include "primitives/YMutex.h"
#include "sys/midi/MidiService.h"

class MidiManager;

class MIDIDevChangeNotifier : public TTimerListener, public TWndMessageListener {
 public:
  static constexpr int kAsyncDelayMs = 600;
  static constexpr int kPollIntervalMs = 10000;

  explicit MIDIDevChangeNotifier(MidiManager& manager);

  // The timer's tick: disables a one-shot timer, refreshes unless the
  // manager is suspended (forced after a notice, with the factory caches
  // cleared first; not forced when polling), and tells the device-list
  // listeners. Returns 1: the poll timer keeps running, and the one-shot
  // timer, disabled at the start of the tick, stays enabled when a notice
  // during the refresh enabled it again.
  int OnTimer() override;
  // Stop().
  ~MIDIDevChangeNotifier() override;
  void OnWindowMessage(void* window, uint32_t message, uint32_t param1, uint32_t param2,
                       int& result) override;
  // Creates the notification client, then, unless the manager is
  // suspended, catches up: the timer's next tick runs a refresh that is not
  // forced, with fresh factory caches, for what changed before the client
  // existed. A failure switches to polling.
  void OnMessageQueueCreated(void* window) override;

  // Allocates the message window "MIDIDevChangeMsgQueue" once; without one,
  // polling starts.
  void registerNotification();
  // Starts (or restarts) the timer: 600 ms one shot, or the 10 s poll.
  // Nothing once stopped.
  void aSyncRefresh();
  // Destroys the window, then disables and deletes the timer, waiting for a
  // tick in progress; later notices start nothing. A notice callback that
  // still holds the notifier then finds it inert.
  void Stop();

  // The notification procedure of the client; refCon is the manager.
  // While the manager has a notifier, notices 2 (added) and 3 (removed)
  // start the timer, and notices 5 and 6 (the MIDI server went, came back)
  // are told to the manager's control listeners (TellServiceReport).
  static void Callback(const sys::MIDINotification& notice, void* refCon);

  bool IsPolling() const { return polling_.load(); }
  bool IsRegistered() const { return registered_.load(); }
  // The notification client exists: notices made from now on arrive.
  bool IsListening() const { return listening_.load(); }

 private:
  void StartPolling();
  // aSyncRefresh without making the tick a forced one.
  void startTimer();

  MidiManager& manager_;
  std::atomic<void*> window_{nullptr};
  std::atomic<bool> polling_{false};
  std::atomic<bool> registered_{false};
  std::atomic<bool> listening_{false};
  // The timer's next tick catches up after the client's creation; a
  // notice's refresh, which is forced, takes its place.
  std::atomic<bool> catchingUp_{false};
  std::atomic<bool> stopped_{false};
  // Held for the creation, the interval, the enabling and the removal of
  // the timer, and for stopped_ against them.
  YMutex timerMutex_;
  std::unique_ptr<TTimer> timer_ Y_GUARDED_BY(timerMutex_);
};
