// The choice of the MIDI service's back end, made once per process, and
// what the user hears of it.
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

struct Choice {
  MidiServiceBackend* backend;
  MIDIServiceStartReport report;
};

Choice choose() {
  std::lock_guard lock(g_choosing);
  const char* value = std::getenv(kVariable);
  std::optional<MidiServiceChoice> asked = ParseMidiServiceChoice(value);
  if (!asked) {
    std::fprintf(stderr,
                 "%s=\"%s\" is none of jack, inprocess and auto; choosing the MIDI service "
                 "automatically\n",
                 kVariable, value);
    asked = MidiServiceChoice::kAuto;
  }
  bool answered = false;
  MidiServiceBackend* backend = nullptr;
  switch (*asked) {
    case MidiServiceChoice::kInProcess: backend = &InProcessMidiService(); break;
    case MidiServiceChoice::kJack: backend = ConnectJackMidiService(true, &answered); break;
    case MidiServiceChoice::kAuto:
      backend = ConnectJackMidiService(false, &answered);
      if (backend == nullptr) backend = &InProcessMidiService();
      break;
  }
  return {backend, DescribeMidiServiceStart(*asked, answered, std::getenv("JACK_DEFAULT_SERVER"))};
}

const Choice& chosen() {
  static const Choice choice = choose();
  return choice;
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

MIDIServiceStartReport DescribeMidiServiceStart(MidiServiceChoice asked, bool jackAnswered,
                                                const char* serverName) {
  if (asked == MidiServiceChoice::kInProcess || jackAnswered) return {};
  MIDIServiceStartReport report;
  report.isError = asked == MidiServiceChoice::kJack;
  report.text = report.isError
                    ? "No JACK server is running: MIDI devices and virtual ports are not available"
                    : "No JACK server answered: MIDI stays inside this program";
  if (serverName != nullptr && serverName[0] != '\0') {
    report.text += std::string(" (JACK_DEFAULT_SERVER=") + serverName + ")";
  }
  return report;
}

MidiServiceBackend& MidiServiceInUse() { return *chosen().backend; }

}  // namespace sys::backend

namespace sys {

MIDIServiceStartReport MIDIGetServiceStartReport() { return backend::chosen().report; }

}  // namespace sys
