// UTF-8 forms of the service's texts, for JACK's names. Pure functions,
// safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace sys {

// The characters as UTF-8; a character that is no Unicode scalar value
// becomes U+FFFD.
std::string Utf8From(std::u32string_view text);

// The characters of UTF-8 bytes; each byte of a malformed sequence becomes
// U+FFFD.
std::u32string Utf32FromUtf8(std::string_view bytes);

// The longest start of UTF-8 bytes of at most maxBytes bytes that does not
// cut a character.
std::string Utf8Prefix(std::string_view bytes, std::size_t maxBytes);

}  // namespace sys
