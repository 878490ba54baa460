// TMidiWalkGate keeps the matches of MIDI events by walks on other threads
// apart from the walk of a same-period delivery on the MIDI service's
// real-time thread. What those walks share beyond the project read lock is
// each MIDI trigger's partial-match state (engine/MidiPattern.h); with the
// gate, its lock is never held by another thread while the real-time walk
// runs, so that the real-time walk, which only tries that lock, always gets
// it. Only the matches pass the gate: however long the rest of another
// walk runs (its rules, its actions), the real-time walk is not held back.
//
// Threads: EnterShared and LeaveShared around each match of a MIDI event
// by another walk, on any number of threads at once: EnterShared waits
// (spinning, then yielding) while a real-time walk runs, that is at most
// one such walk's length. TryEnterRealTime and LeaveRealTime on the
// real-time thread: TryEnterRealTime holds back new matches at once and
// gives the matches in progress, each a few microseconds, a bounded number
// of spins to end (kRealTimeSpins; no system call); it fails, holding
// nothing, when one is still running then (its thread held back by the
// scheduler). No lock, no allocation.
#pragma once

#include <atomic>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

class TMidiWalkGate {
 public:
  // Counted in only while no real-time walk runs; a walker that finds one
  // starting backs out and waits, so that only matches in progress count.
  void EnterShared() {
    for (int spins = 0;; ++spins) {
      if (!realTime_.load(std::memory_order_seq_cst)) {
        walkers_.fetch_add(1, std::memory_order_seq_cst);
        if (!realTime_.load(std::memory_order_seq_cst)) return;
        walkers_.fetch_sub(1, std::memory_order_seq_cst);
      }
      if (spins >= kSpinsBeforeYield) std::this_thread::yield();
    }
  }
  void LeaveShared() { walkers_.fetch_sub(1, std::memory_order_seq_cst); }

  bool TryEnterRealTime() {
    realTime_.store(true, std::memory_order_seq_cst);
    for (int spins = 0; walkers_.load(std::memory_order_seq_cst) != 0; ++spins) {
      if (spins == kRealTimeSpins) {
        realTime_.store(false, std::memory_order_seq_cst);
        return false;
      }
      pause();
    }
    return true;
  }
  void LeaveRealTime() { realTime_.store(false, std::memory_order_seq_cst); }

  // How many spins TryEnterRealTime gives the matches in progress: some
  // tens of microseconds.
  static constexpr int kRealTimeSpins = 512;

 private:
  static constexpr int kSpinsBeforeYield = 64;

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
  }

  std::atomic<int> walkers_{0};
  std::atomic<bool> realTime_{false};
};
