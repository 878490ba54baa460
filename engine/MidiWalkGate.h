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
// one such walk's length, and holds back the next one. TryEnterRealTime
// and LeaveRealTime on the real-time thread: TryEnterRealTime never waits
// and fails while another match runs or waits. No lock, no allocation.
#pragma once

#include <atomic>
#include <thread>

class TMidiWalkGate {
 public:
  void EnterShared() {
    walkers_.fetch_add(1, std::memory_order_seq_cst);
    for (int spins = 0; realTime_.load(std::memory_order_seq_cst); ++spins) {
      if (spins >= kSpinsBeforeYield) std::this_thread::yield();
    }
  }
  void LeaveShared() { walkers_.fetch_sub(1, std::memory_order_seq_cst); }

  bool TryEnterRealTime() {
    realTime_.store(true, std::memory_order_seq_cst);
    if (walkers_.load(std::memory_order_seq_cst) == 0) return true;
    realTime_.store(false, std::memory_order_seq_cst);
    return false;
  }
  void LeaveRealTime() { realTime_.store(false, std::memory_order_seq_cst); }

 private:
  static constexpr int kSpinsBeforeYield = 64;

  std::atomic<int> walkers_{0};
  std::atomic<bool> realTime_{false};
};
