// The errors of the virtual-port library (midi/YMidiLib.h) as text and as
// exceptions: YMIDI_GetErrorString gives the text of a result code, and
// EYMIDIError is the device error that the virtual-port devices and the
// factory throw when the library reports a failure.
//
// Plain functions and a value type: safe on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "midi/EMidiError.h"

// The text of a result code of the virtual-port library: the library's own
// texts for 0 to 16 and 18, the MIDI service's texts for -10830 to -10843,
// "YMIDI error code <code>" for any other code.
std::string YMIDI_GetErrorString(int32_t code);

class EYMIDIError : public EMidiError {
 public:
  // The text is context, "\r\n" and the code's error string; only the error
  // string when context is empty.
  EYMIDIError(uint32_t code, const std::string& context);

  // The library's result code.
  uint32_t GetErrorCode() const { return code_; }

 private:
  uint32_t code_;
};

// Throws EYMIDIError (code, context) for a code other than 0.
void YMIDICheck(int32_t code, const std::string& context);
