// The choice of the MIDI service's back end, made once per process.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "sys/MidiServiceBackend.h"

namespace sys::backend {
namespace {

constexpr const char* kVariable = "QV_MIDI_SERVICE";

// A process that ends while one of its threads is inside JACK's client
// opening can leave JACK's shared metadata database locked, which hangs
// every later JACK program of the user. The end of the process therefore
// waits for a choice in progress.
std::mutex g_choosing;
struct WaitForChoiceAtExit {
  ~WaitForChoiceAtExit() { std::lock_guard lock(g_choosing); }
} g_waitForChoiceAtExit;

bool equalsIgnoringCase(const std::string& text, const char* word) {
  std::size_t i = 0;
  for (; word[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return i == text.size();
}

MidiServiceBackend* choose() {
  std::lock_guard lock(g_choosing);
  const char* value = std::getenv(kVariable);
  std::optional<MidiServiceChoice> choice = ParseMidiServiceChoice(value);
  if (!choice) {
    std::fprintf(stderr,
                 "%s=\"%s\" is none of jack, inprocess and auto; choosing the MIDI service "
                 "automatically\n",
                 kVariable, value);
    choice = MidiServiceChoice::kAuto;
  }
  switch (*choice) {
    case MidiServiceChoice::kInProcess: return &InProcessMidiService();
    case MidiServiceChoice::kJack: return ConnectJackMidiService(true);
    case MidiServiceChoice::kAuto: break;
  }
  if (MidiServiceBackend* jack = ConnectJackMidiService(false)) return jack;
  return &InProcessMidiService();
}

}  // namespace

std::optional<MidiServiceChoice> ParseMidiServiceChoice(const char* value) {
  if (value == nullptr) return MidiServiceChoice::kAuto;
  const std::string text(value);
  if (text.empty() || equalsIgnoringCase(text, "auto")) return MidiServiceChoice::kAuto;
  if (equalsIgnoringCase(text, "inprocess")) return MidiServiceChoice::kInProcess;
  if (equalsIgnoringCase(text, "jack")) return MidiServiceChoice::kJack;
  return std::nullopt;
}

MidiServiceBackend& MidiServiceInUse() {
  static MidiServiceBackend* const chosen = choose();
  return *chosen;
}

}  // namespace sys::backend
