// Inside sys/ only: how every service of sys/ chooses its back end, and how
// long back ends live.
//
// The switch. A service with a real back end beside the in-process one is
// switched by one environment variable, QV_<SERVICE> (QV_MIDI_SERVICE,
// QV_HID_SERVICE), read once, at the service's first use. "auto", which is
// also what an unset or empty variable means, takes the real back end when
// it answers and the in-process one otherwise; "inprocess" takes the
// in-process one; the real back end's name ("jack", "x11") asks for the real
// one, and what follows when it does not answer is the service's to say.
// Letter case does not matter. Any other value is reported on standard error
// and counts as auto.
//
// The lifetime. A back end, once made, lives until the process ends and is
// never destroyed, so that a thread still calling the service while the
// process ends, or while a test control puts another back end in place,
// finds it intact. A test control that replaces the back end in use retires
// the old one (the service says what retiring ends); the old object stays.
//
// Threads: any thread.
#pragma once

#include <atomic>
#include <optional>

#include "primitives/YMutex.h"

namespace sys::backend {

// What a service's switch asks for.
enum class BackendChoice { kAuto, kInProcess, kReal };

// The choice a value of a switch names; `realName` is the real back end's
// name. Nullopt for a value that names none.
std::optional<BackendChoice> ParseBackendChoice(const char* value, const char* realName);

// A service's switch: its variable, its real back end's name, and the
// service as the user knows it ("MIDI service").
struct BackendSwitch {
  const char* variable;
  const char* realName;
  const char* service;
};

// The choice the switch's variable names now. A value that names none is
// reported in one line on standard error and counts as auto.
BackendChoice ReadBackendChoice(const BackendSwitch& which);

// The back end a service uses: made at the first use, replaced only by test
// controls. The slot never frees a back end; those it replaced stay
// reachable from it, so that leak checkers do not take them for lost. A
// slot is meant for a global, where it is constant-initialised.
template <class Backend>
class BackendSlot {
 public:
  constexpr BackendSlot() = default;
  BackendSlot(const BackendSlot&) = delete;
  BackendSlot& operator=(const BackendSlot&) = delete;

  // The back end in use. The first call makes it with choose() (returning a
  // Backend*, never null), with the slot's lock held, so that one is made
  // however many threads ask at once; later calls cost one atomic load.
  template <class Choose>
  Backend& InUse(Choose&& choose) {
    if (Backend* current = current_.load(std::memory_order_acquire)) return *current;
    YMutexLock lock(mutex_);
    Backend* current = current_.load(std::memory_order_relaxed);
    if (current == nullptr) {
      current = choose();
      current_.store(current, std::memory_order_release);
    }
    return *current;
  }

  // Puts next in use and returns the back end it replaces (null when none
  // was made yet), for the caller to retire. A call already inside the old
  // one, or one that found it just before, goes on with the old one.
  Backend* Replace(Backend* next) {
    YMutexLock lock(mutex_);
    Backend* previous = current_.exchange(next, std::memory_order_acq_rel);
    if (previous != nullptr) retired_ = new Retired{previous, retired_};
    return previous;
  }

 private:
  struct Retired {
    Backend* backend;
    const Retired* next;
  };

  YMutex mutex_;
  std::atomic<Backend*> current_{nullptr};
  const Retired* retired_ Y_GUARDED_BY(mutex_) = nullptr;
};

}  // namespace sys::backend
