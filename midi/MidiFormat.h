// Formatting of MIDI device texts: a printf-style format (a literal or a
// text, possibly translated) with one text, or with one text and one
// number. A format whose conversions do not match the arguments comes back
// unformatted (UString::FormatS1, UString::FormatS2); output is cut at 3,999
// bytes. Nothing throws; safe on every thread.
//
// The overloads take part only for a std::string argument, so calls of the
// base library's variadic Format with C strings are never redirected here.
#pragma once

#include <concepts>
#include <string>

#include "base/UString.h"

template <typename FormatText, std::same_as<std::string> Text>
requires std::convertible_to<const FormatText&, std::string> std::string Format(
    const FormatText& format, const Text& text) {
  return UString::FormatS1(std::string(format), text);
}

template <typename FormatText, std::same_as<std::string> Text>
requires std::convertible_to<const FormatText&, std::string> std::string Format(
    const FormatText& format, const Text& text, int number) {
  return UString::FormatS2(std::string(format), text, number);
}
