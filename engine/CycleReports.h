// TCycleReports: what a walk in a same-period delivery (on the MIDI
// service's real-time thread, base/RealTimeSection.h) has to tell the
// global error handler, kept until a thread that may format and report
// takes it: a MIDI action's first limited or held-back value
// (engine/MidiAction.h) and a translator's failure. Flush makes the reports,
// in order; the dispatcher thread calls it on every turn of its loop, which
// comes at least once a second.
//
// Ownership: the translate parameters embed it. A value report holds a
// reference on its translator (TTransMsg::AddRef) until it has been made.
//
// Threads: the Defer operations on the real-time thread only (the one
// producer), Flush on one thread at a time (the dispatcher's; whoever ends
// the engine once that thread has ended). Defer neither locks nor
// allocates; a report that finds no room is refused (false).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/MidiPattern.h"

class TPresetHandler;
class TTransMsg;

class TCycleReports {
 public:
  static constexpr std::size_t kCapacity = 32;
  // Longer failure texts are cut here (at a UTF-8 character boundary).
  static constexpr std::size_t kTextSize = 512;

  TCycleReports() = default;
  TCycleReports(const TCycleReports&) = delete;
  TCycleReports& operator=(const TCycleReports&) = delete;
  // Releases what was never made.
  ~TCycleReports();

  // The kinds of value report new to the translator's MIDI action, with
  // the values (TTransMidiAction::ReportValues makes the texts).
  bool DeferValues(TTransMsg* translator, uint8_t kinds, const TMidiFillReport& report);
  // A failure's text, for ErrorMessage.
  bool DeferFailure(const char* text);

  // Makes every report kept so far; a value report reads its translator's
  // names under the project's read lock (none when project is null).
  void Flush(TPresetHandler* project);

 private:
  struct Report {
    TTransMsg* translator = nullptr;  // null: a failure
    uint8_t kinds = 0;
    TMidiFillReport values{};
    char text[kTextSize] = {};
  };
  Report* nextFree();
  void publish();

  std::array<Report, kCapacity> reports_{};
  std::atomic<uint64_t> written_{0};  // by the producer
  std::atomic<uint64_t> taken_{0};    // by Flush
};
