// The choice of the MIDI service's back end, made once per process by the
// rule of every service switch (sys/ServiceBackend.h), and what the user
// hears of it.
#include <cstdlib>
#include <string>

#include "primitives/YMutex.h"
#include "sys/ServiceBackend.h"
#include "sys/midi/MidiServiceBackend.h"

namespace sys::backend {
namespace {

constexpr BackendSwitch kSwitch{"QV_MIDI_SERVICE", "jack", "MIDI service"};

// A process that ends while one of its threads is inside JACK's client
// opening can leave JACK's shared metadata database locked, which hangs
// every later JACK program of the user. The end of the process therefore
// waits for a choice in progress.
YMutex g_choosing;
struct WaitForChoiceAtExit {
  ~WaitForChoiceAtExit() { YMutexLock lock(g_choosing); }
} g_waitForChoiceAtExit;

// What the choice found, made with it and kept. A pointer, so that it is
// there before any constructor runs, however early the first use comes.
const MIDIServiceStartReport* g_startReport Y_GUARDED_BY(g_choosing) = nullptr;

BackendSlot<MidiServiceBackend> g_slot;

MidiServiceChoice midiChoiceOf(BackendChoice choice) {
  switch (choice) {
    case BackendChoice::kInProcess: return MidiServiceChoice::kInProcess;
    case BackendChoice::kReal: return MidiServiceChoice::kJack;
    case BackendChoice::kAuto: break;
  }
  return MidiServiceChoice::kAuto;
}

MidiServiceBackend* choose() {
  YMutexLock lock(g_choosing);
  const MidiServiceChoice asked = midiChoiceOf(ReadBackendChoice(kSwitch));
  bool answered = false;
  MidiServiceBackend* backend = nullptr;
  switch (asked) {
    case MidiServiceChoice::kInProcess: backend = &InProcessMidiService(); break;
    case MidiServiceChoice::kJack: backend = ConnectJackMidiService(true, &answered); break;
    case MidiServiceChoice::kAuto:
      backend = ConnectJackMidiService(false, &answered);
      if (backend == nullptr) backend = &InProcessMidiService();
      break;
  }
  g_startReport = new MIDIServiceStartReport(
      DescribeMidiServiceStart(asked, answered, std::getenv("JACK_DEFAULT_SERVER")));
  return backend;
}

}  // namespace

std::optional<MidiServiceChoice> ParseMidiServiceChoice(const char* value) {
  const std::optional<BackendChoice> choice = ParseBackendChoice(value, kSwitch.realName);
  if (!choice) return std::nullopt;
  return midiChoiceOf(*choice);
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

MidiServiceBackend& MidiServiceInUse() { return g_slot.InUse(choose); }

}  // namespace sys::backend

namespace sys {

MIDIServiceStartReport MIDIGetServiceStartReport() {
  backend::MidiServiceInUse();
  YMutexLock lock(backend::g_choosing);
  return *backend::g_startReport;
}

}  // namespace sys
