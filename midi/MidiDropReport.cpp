/*
 * Turns ever-growing loss counts into occasional reports. The timer calls Check, which reads the
 * outputs' counts from the manager and the service's own totals, runs each through Due with the
 * Burst kept for it, and hands what is due to Tell. One mutex guards the timer's life, another the
 * bursts, so Start never waits for a look in progress.
 */
#include "midi/MidiDropReport.h"

#include <utility>

#include "base/DebugOutput.h"
#include "midi/MidiManager.h"
#include "sys/midi/MidiService.h"

namespace {

std::string messages(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " message" : " messages");
}

}  // namespace

MidiDropReport::MidiDropReport(MidiManager& manager) : manager_(manager) {}

MidiDropReport::~MidiDropReport() { Stop(); }

void MidiDropReport::Start() {
  YMutexLock lock(timerMutex_);
  // After Stop this does nothing, so a device opened late cannot bring the timer back. A timer
  // that exists but is disabled is enabled again, not replaced.
  if (stopped_ || (timer_ && timer_->IsEnabled())) return;
  if (!timer_) {
    timer_.reset(CreateTimer(this, "MIDI drop report"));
    timer_->SetInterval(kIntervalMs);
  }
  timer_->SetEnabled(1);
}

void MidiDropReport::Stop() {
  std::unique_ptr<TTimer> timer;
  {
    YMutexLock lock(timerMutex_);
    // Set in the same hold that takes the timer away, so a Start running at the same time cannot
    // create a new one. A second Stop finds no timer and has nothing to wait for.
    stopped_ = true;
    timer = std::move(timer_);
  }
  // Deleting the timer waits for its thread, outside the lock that Start takes.
  timer.reset();
}

int MidiDropReport::OnTimer() {
  Check();
  return 1;
}

uint64_t MidiDropReport::Due(Burst& burst, uint64_t count) {
  // A count that went back (a slot that took another's place) starts afresh.
  if (count < burst.told) burst = {count, count, 0};
  // Counts of 5, 9 and 9 at successive looks return 0, 0 and then 9, once the burst has ended. If
  // the count rises at each look, the fourth one reports without waiting for the end. An idle
  // count gets past this test as well, but seen equals told then and the result is 0.
  if (count != burst.seen) {
    burst.seen = count;
    if (++burst.looks < kLongBurstLooks) return 0;
  }
  const uint64_t lost = burst.seen - burst.told;
  burst.told = burst.seen;
  burst.looks = 0;
  return lost;
}

void MidiDropReport::Check() {
  YMutexLock lock(checkMutex_);
  manager_.GetDroppedOutCounts(counts_);
  // The storage only grows, so an output keeps its burst at its index even if fewer counts come
  // back later.
  if (outputs_.size() < counts_.size()) outputs_.resize(counts_.size());
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    if (const uint64_t lost = Due(outputs_[i], counts_[i])) {
      const int index = static_cast<int>(i);
      Tell(index, false, OutputText(manager_.GetOutputName(index), lost));
    }
  }
  const sys::MIDIDropCounts service = sys::MIDIGetDropCounts();
  // The service's counts are totals, not those of one output, hence the index -1.
  if (const uint64_t lost = Due(incoming_, service.incoming)) Tell(-1, true, IncomingText(lost));
  if (const uint64_t lost = Due(later_, service.outgoingLater)) Tell(-1, false, LaterText(lost));
}

void MidiDropReport::Tell(int index, bool isInput, const std::string& text) {
  EH_output(2, text.c_str());
  manager_.FireErrorEvent(index, isInput, text, false);
}

std::string MidiDropReport::OutputText(const std::string& name, uint64_t lost) {
  return "MIDI OUT \"" + name + "\": " + messages(lost) +
         " dropped; the output could not take them.";
}

std::string MidiDropReport::IncomingText(uint64_t lost) {
  return "MIDI IN: " + messages(lost) +
         " dropped on the way in; they came faster than they could be handled.";
}

std::string MidiDropReport::LaterText(uint64_t lost) {
  return "MIDI OUT: " + messages(lost) +
         " dropped on the way out; their destination could not take them.";
}
