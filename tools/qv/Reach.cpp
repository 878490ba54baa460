/*
 * Takes a snapshot of what the MIDI and HID services and the environment report, then puts it into
 * words. LookAtReach fills a Reach; ReachLines and MissingReachNotices work from that struct and
 * ask no service again. Both pick the cause in the same order: reached, in-process by request,
 * then not answering, with an empty DISPLAY told apart for X11. A change to that order belongs in
 * both.
 */
#include "tools/qv/Reach.h"

#include <cstdlib>

#include "sys/hid/HidService.h"
#include "sys/midi/MidiService.h"

namespace {

// A variable that is unset and one set to nothing both come back empty, so callers cannot tell
// them apart.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool asksInProcess(const char* variable) {
  std::string value = environment(variable);
  // Folds ASCII letters without regard to the locale: "InProcess" and "INPROCESS" match, while a
  // value such as "1" does not.
  for (char& c : value) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return value == "inprocess";
}

std::string serverName(const Reach& reach) {
  return reach.jackServer.empty() ? "the default JACK server"
                                  : "JACK server \"" + reach.jackServer + "\"";
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Without JACK the client name can be empty and would differ from the constant, so jack is tested
// first.
bool clientRenamed(const Reach& reach) {
  return reach.jack && reach.jackClient != sys::kMIDIJackClientName;
}

}  // namespace

Reach LookAtReach() {
  Reach reach;
  reach.jack = sys::MIDIServiceReachesJack();
  reach.midiInProcess = asksInProcess("QV_MIDI_SERVICE");
  reach.jackServer = environment("JACK_DEFAULT_SERVER");
  reach.jackClient = sys::MIDIGetJackClientName();
  reach.midiStartError = sys::MIDIGetServiceStartReport().isError;
  reach.x11 = sys::IsX11HidServiceInUse();
  reach.hidInProcess = asksInProcess("QV_HID_SERVICE");
  reach.display = environment("DISPLAY");
  return reach;
}

std::vector<std::string> ReachLines(const Reach& reach) {
  std::vector<std::string> lines;
  if (reach.jack) {
    lines.push_back("JACK: " + serverName(reach) + " answers");
    lines.push_back("JACK client: " + quoted(reach.jackClient) +
                    (clientRenamed(reach) ? " (" + quoted(sys::kMIDIJackClientName) +
                                                " is taken; the virtual ports are under this name)"
                                          : std::string()));
  } else if (reach.midiInProcess) {
    lines.push_back("JACK: not asked (QV_MIDI_SERVICE=inprocess)");
  } else {
    lines.push_back("JACK: " + serverName(reach) + " does not answer");
  }
  if (reach.x11) {
    lines.push_back("X11: display \"" + reach.display + "\" answers");
  } else if (reach.hidInProcess) {
    lines.push_back("X11: not asked (QV_HID_SERVICE=inprocess)");
  } else if (reach.display.empty()) {
    lines.push_back("X11: no display (DISPLAY is not set)");
  } else {
    lines.push_back("X11: display \"" + reach.display + "\" does not answer");
  }
  return lines;
}

std::vector<std::string> MissingReachNotices(const Reach& reach) {
  std::vector<std::string> notices;
  if (clientRenamed(reach)) {
    notices.push_back("the JACK client name " + quoted(sys::kMIDIJackClientName) +
                      " is taken (does another qv run?): JACK gave qv the name " +
                      quoted(reach.jackClient) + ", and its virtual ports are " +
                      quoted(reach.jackClient + ":...") + ".");
  }
  if (!reach.jack && !reach.midiStartError) {
    // The cause at the front and the remedy at the end hang on the same flag and must change
    // together: with QV_MIDI_SERVICE=inprocess the user is told to unset it, otherwise to start a
    // server.
    notices.push_back(
        std::string(reach.midiInProcess ? "QV_MIDI_SERVICE=inprocess" : "no JACK server") +
        ": qv reaches no MIDI device and no other program, and no program sees its virtual ports. " +
        (reach.midiInProcess ? "Unset QV_MIDI_SERVICE"
                             : "Start one (jackd, for example jackd -d alsa, or PipeWire's JACK "
                               "service)") +
        " and run qv again.");
  }
  if (!reach.x11) {
    // The in-process request wins over an empty DISPLAY: when both hold, cause and remedy name
    // QV_HID_SERVICE and DISPLAY is not mentioned.
    std::string cause = reach.hidInProcess ? "QV_HID_SERVICE=inprocess"
                        : reach.display.empty()
                            ? "no X display (DISPLAY is not set)"
                            : "X display \"" + reach.display + "\" does not answer";
    notices.push_back(cause +
                      ": keystroke and mouse actions go nowhere, and keys pressed trigger no "
                      "translator. " +
                      (reach.hidInProcess ? "Unset QV_HID_SERVICE"
                                          : "Set DISPLAY to a display that runs (for example "
                                            "DISPLAY=:0)") +
                      " and run qv again.");
  }
  return notices;
}
