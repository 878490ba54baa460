/*
 * Turns result codes of the virtual-port library into readable text and, for failures, into
 * exceptions that carry both text and code.
 */
#include "midi/EYMIDIError.h"

#include "base/UString.h"
#include "midi/YMidiLib.h"

std::string YMIDI_GetErrorString(int32_t code) {
  if (const char* text = ymidilib::errorDescription(code)) return text;
  return Format("YMIDI error code %d", code);
}

namespace {

std::string errorText(uint32_t code, const std::string& context) {
  // The cast restores the sign: -10830 arrives as 4294956466 and must be negative again to find
  // its text.
  const std::string error = YMIDI_GetErrorString(static_cast<int32_t>(code));
  return context.empty() ? error : context + "\r\n" + error;
}

}  // namespace

EYMIDIError::EYMIDIError(uint32_t code, const std::string& context)
    : EMidiError(errorText(code, context)), code_(code) {}

void YMIDICheck(int32_t code, const std::string& context) {
  if (code != 0) throw EYMIDIError(static_cast<uint32_t>(code), context);
}
