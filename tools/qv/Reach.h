// What qv reaches outside itself: a JACK server for MIDI, an X display for
// keys and the mouse (each chosen by the services at their first use, with
// QV_MIDI_SERVICE and QV_HID_SERVICE), and the texts that tell the user.
#pragma once

#include <string>
#include <vector>

struct Reach {
  bool jack = false;            // MIDI goes through a JACK server that answers
  bool midiInProcess = false;   // QV_MIDI_SERVICE asks for the in-process service
  std::string jackServer;       // JACK_DEFAULT_SERVER, empty for JACK's default
  std::string jackClient;       // qv's client name on the server, empty without one
  bool midiStartError = false;  // the engine's feed tells, as an error, what is missing
  bool x11 = false;             // keys and the mouse reach an X display
  bool hidInProcess = false;    // QV_HID_SERVICE asks for the in-process service
  std::string display;          // DISPLAY, empty when not set
};

// Asks the services; the first question makes each choose its back end.
Reach LookAtReach();

// One line for each of JACK and X11: reached, or why not; and, with a JACK
// server, qv's client name on it.
std::vector<std::string> ReachLines(const Reach& reach);

// For each service not reached: what the user does not get and how to get
// it, unless the feed tells it as an error; and the client name JACK gave
// when the one asked for was taken. Empty when both are reached as asked.
std::vector<std::string> MissingReachNotices(const Reach& reach);
