// QV_MIDI_SAME_PERIOD: whether a back end that runs in periods delivers in
// the period the data arrived in (sys/midi/MidiService.h), and what prepares
// the thread it runs those periods on.
#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "sys/midi/MidiServiceBackend.h"

namespace sys::backend {
namespace {

constexpr const char* kVariable = "QV_MIDI_SAME_PERIOD";

bool readSwitch() {
  const char* value = std::getenv(kVariable);
  const std::optional<bool> on = ParseSamePeriodSwitch(value);
  if (on) return *on;
  std::fprintf(stderr, "%s=\"%s\" is neither on nor off; MIDI is delivered in its own period\n",
               kVariable, value);
  return true;
}

}  // namespace

std::optional<bool> ParseSamePeriodSwitch(const char* value) {
  if (value == nullptr || value[0] == '\0' || strcasecmp(value, "on") == 0) return true;
  if (strcasecmp(value, "off") == 0) return false;
  return std::nullopt;
}

bool SamePeriodSwitchedOn() {
  static const bool on = readSwitch();
  return on;
}

std::atomic<MIDIRealTimeThreadInit>& RealTimeThreadInit() {
  static std::atomic<MIDIRealTimeThreadInit> init{nullptr};
  return init;
}

}  // namespace sys::backend
