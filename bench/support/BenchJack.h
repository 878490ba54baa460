// The JACK server of a benchmark program: real-time, dummy driver, one per
// process, started at first use.
#pragma once

#include "tests/support/JackTestSupport.h"

namespace bench {

// The server ends with the process, after the MIDI service's client
// (tests/support/MidiServiceJackTestSupport.h says why).
inline jack_test::JackTestServer& SharedJackServer() {
  static jack_test::JackTestServer server(true);
  return server;
}

}  // namespace bench
