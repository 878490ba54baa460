// MidiDropReport: tells the user of MIDI messages lost on the way, so that
// none is lost without a word: messages an output's open device refused (a
// full queue, a cable that cannot carry them that fast, a destination that
// went), those the MIDI service dropped on their way in, and those sent in
// a same-period delivery that the service could not send a period later.
// The paths that lose them only count (MMDevOut::CountDropped,
// MIDIGetDropCounts): they run on the MIDI service's receive and real-time
// threads and the other sending threads, where nothing may log, lock or
// allocate. The report looks at the counts
// every kIntervalMs on a timer thread of its own ("MIDI drop report") and
// tells each burst once, with its number: when it has ended (a look that
// finds no new loss) and, while it lasts, every kLongBurstLooks looks. A
// report is an error to the MIDI manager's control listeners (the event
// feed shows it) and a line on the debug channel.
//
// Ownership: the MIDI manager owns its report, which refers to the manager
// and is stopped before the manager goes.
//
// Threads: Start on any thread (the manager starts it when it opens a
// device); Check on the timer's thread, or a test's, one at a time: it
// takes the manager's refresh lock to read an output's name, then calls
// the control listeners without it. A look that finds nothing to tell
// allocates nothing (only outputs added since grow its storage). Stop waits for a Check in
// progress, so it must not run with the refresh lock held nor inside a control listener.
//
// Errors: nothing throws; without a timer thread nothing is reported.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/TTimer.h"
#include "primitives/YMutex.h"

class MidiManager;

class MidiDropReport final : public TTimerListener {
 public:
  static constexpr int kIntervalMs = 500;
  static constexpr int kLongBurstLooks = 4;

  explicit MidiDropReport(MidiManager& manager);
  // Stop().
  ~MidiDropReport();
  MidiDropReport(const MidiDropReport&) = delete;
  MidiDropReport& operator=(const MidiDropReport&) = delete;

  // Runs the timer (once started, it runs until Stop).
  void Start();
  // Stops the timer for good, waiting for a look in progress.
  void Stop();
  // One look at the counts: tells every burst that is due.
  void Check();
  // Check(); keeps the timer running.
  int OnTimer() override;

  // The texts of a report: an output's (its name and the number lost), the
  // MIDI service's inputs' (the number lost), and that of the messages sent
  // in a same-period delivery that their destination refused a period later.
  static std::string OutputText(const std::string& name, uint64_t lost);
  static std::string IncomingText(uint64_t lost);
  static std::string LaterText(uint64_t lost);

 private:
  // What one count has shown so far.
  struct Burst {
    uint64_t seen = 0;  // the count at the last look
    uint64_t told = 0;  // the count when last told
    int looks = 0;      // looks that found new losses since the last report
  };
  // The number to tell now for a count that reads `count`; 0 for none.
  static uint64_t Due(Burst& burst, uint64_t count);
  void Tell(int index, bool isInput, const std::string& text);

  MidiManager& manager_;
  YMutex timerMutex_;
  std::unique_ptr<TTimer> timer_ Y_GUARDED_BY(timerMutex_);
  bool stopped_ Y_GUARDED_BY(timerMutex_) = false;
  // One look at a time.
  YMutex checkMutex_;
  std::vector<Burst> outputs_ Y_GUARDED_BY(checkMutex_);
  // The outputs' counts at the last look: kept, so that a look while
  // nothing is dropped allocates nothing.
  std::vector<uint64_t> counts_ Y_GUARDED_BY(checkMutex_);
  Burst incoming_ Y_GUARDED_BY(checkMutex_);
  Burst later_ Y_GUARDED_BY(checkMutex_);
};
