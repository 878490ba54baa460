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

// What the choice found, made with it and kept, and JACK_DEFAULT_SERVER as
// it found it (null when unset). Pointers, so that they are there before
// any constructor runs, however early the first use comes.
const MIDIServiceStartReport* g_startReport Y_GUARDED_BY(g_choosing) = nullptr;
const std::string* g_serverName Y_GUARDED_BY(g_choosing) = nullptr;

// " (JACK_DEFAULT_SERVER=name)", or nothing when no server is named.
std::string serverNameSuffix(const char* serverName) {
  if (serverName == nullptr || serverName[0] == '\0') return {};
  return std::string(" (JACK_DEFAULT_SERVER=") + serverName + ")";
}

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
  const char* serverName = std::getenv("JACK_DEFAULT_SERVER");
  if (serverName != nullptr) g_serverName = new std::string(serverName);
  g_startReport = new MIDIServiceStartReport(DescribeMidiServiceStart(asked, answered, serverName));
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
  report.text += serverNameSuffix(serverName);
  return report;
}

MIDIServiceReport DescribeServerNotice(int32_t messageId, const char* serverName) {
  MIDIServiceReport report;
  if (messageId == kMidiNoticeServerGone) {
    report.isError = true;
    report.text =
        "The JACK server went away: MIDI devices are closed and the virtual ports reach no "
        "program until it runs again";
  } else if (messageId == kMidiNoticeServerBack) {
    report.text =
        "The JACK server runs again: the virtual ports are back on it, and MIDI devices open "
        "again as they appear";
  } else {
    return report;
  }
  report.text += serverNameSuffix(serverName);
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

MIDIServiceReport MIDIGetServerNoticeReport(const MIDINotification& notice) {
  backend::MidiServiceInUse();
  YMutexLock lock(backend::g_choosing);
  const std::string* name = backend::g_serverName;
  return backend::DescribeServerNotice(notice.messageID, name != nullptr ? name->c_str() : nullptr);
}

}  // namespace sys
