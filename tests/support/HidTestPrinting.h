// Readable test failures for the keyboard and mouse service's records.
#pragma once

#include <ostream>

#include "sys/hid/HidService.h"

namespace sys {

// Prints the service's records field by field into failure messages; GoogleTest finds these
// overloads by argument-dependent lookup, so they must stay in the records' own namespace. Hex
// mode sticks to the stream, so each overload returns to decimal before its decimal fields and its
// end.
inline void PrintTo(const HidEvent& event, std::ostream* out) {
  *out << "{type " << event.type << std::hex << " key 0x" << event.keyCode << " char 0x"
       << event.charCode << " flags 0x" << event.eventFlags << std::dec << " options "
       << event.options << " button " << int(event.buttonNumber) << " wheel " << event.deltaAxis1
       << "/" << event.deltaAxis2 << "}";
}

// The int cast makes a byte-sized character code print as a number: 0x41 shows as 41, not as the
// letter A.
inline void PrintTo(const MonitoredEvent& event, std::ostream* out) {
  *out << "{class " << std::hex << event.eventClass << std::dec << " kind " << event.kind
       << std::hex << " key 0x" << event.keyCode << " char 0x" << int(event.charCode)
       << " unicode 0x" << event.unicode << " modifiers 0x" << event.modifiers << std::dec
       << " button " << event.button << " at " << event.location.x << "," << event.location.y
       << "}";
}

}  // namespace sys
