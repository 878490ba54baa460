// Test control of the MIDI service's JACK back end (sys/midi/MidiService.h): a
// probe that the process callback calls on JACK's real-time thread at the
// start and at the end of every cycle it handles, so that a test can watch
// what that thread does in between (allocations, waits for locks).
//
// Threads: SetJackCycleProbe on any thread but JACK's; the probe's calls on
// JACK's process thread.
#pragma once

namespace sys::testing {

class JackCycleProbe {
 public:
  virtual void CycleBegins() = 0;
  virtual void CycleEnds() = 0;

 protected:
  ~JackCycleProbe() = default;
};

// Sets the probe (null: none). Returns once no cycle calls the probe set
// before, which may then go.
void SetJackCycleProbe(JackCycleProbe* probe);

}  // namespace sys::testing
