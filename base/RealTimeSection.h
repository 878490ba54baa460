// YRealTimeSection marks the calling thread, for a scope, as the one that
// delivers MIDI inside a period of the MIDI service's real-time thread
// (same-period delivery, sys/midi/MidiService.h). Code that may run there and
// would otherwise wait for a lock, allocate or log asks OnThisThread() and
// takes its other road: it tries the lock, defers the report, leaves the
// record for a thread that may write it.
//
// Threads: one thread at a time holds a section (the service has one
// real-time thread); sections do not nest. Any thread may ask; a thread
// never sees another thread's section as its own. No lock, no allocation.
#pragma once

#include <pthread.h>

#include <atomic>

class YRealTimeSection {
 public:
  YRealTimeSection() { holder_.store(pthread_self(), std::memory_order_relaxed); }
  ~YRealTimeSection() { holder_.store(pthread_t{}, std::memory_order_relaxed); }
  YRealTimeSection(const YRealTimeSection&) = delete;
  YRealTimeSection& operator=(const YRealTimeSection&) = delete;

  // Whether the calling thread holds the section.
  static bool OnThisThread() {
    return pthread_equal(holder_.load(std::memory_order_relaxed), pthread_self()) != 0;
  }

 private:
  static inline std::atomic<pthread_t> holder_{};
};
