// The option texts of the MIDI manager's settings sections "MIDI.in" and
// "MIDI.out" (entries "Name" + n and "Options" + n).
// Input options: four flags, each "T" or "F" (active sensing passed, timing
// clock passed, type is "YMID", type is "IntM"), then the device type code as
// 8 upper-case hex digits (TTFF4944494D). Output options: the two type flags
// and the 8 digits (FF4944494D).
// Pure functions; nothing throws.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kMidiInSection = "MIDI.in";
inline constexpr const char* kMidiOutSection = "MIDI.out";

std::string MidiInOptionText(bool activeSensing, bool timingClock, uint32_t typeCode);
std::string MidiOutOptionText(uint32_t typeCode);

// The type code an option text names: "YMID" when the type flag says so,
// else "MIDI"; then "IntM" when its flag is set; then, when the text is long
// enough (12 characters for inputs, 10 for outputs), the 8 hex digits
// (0xFFFFFFFF for a non-hex digit).
uint32_t MidiOptionTypeCode(const std::string& options, bool isInput);
