// Fuzz driver: the Mac Roman conversions of device and port names
// (sys/MacRoman.h through the system strings of sys/SystemString.h and
// base/UString.h StringFrom / CFStringFrom): names of the in-process MIDI
// service are Mac Roman bytes, names from JACK are UTF-8, and the MIDI
// layer reads every name as Mac Roman bytes (GetMidiStringProperty).
//
// Must hold: every byte is one Mac Roman character and converts back to
// itself; a name given as Mac Roman bytes reads back as the same bytes, up
// to its first zero byte (through a system string, and as the name of a
// simulated device's endpoint); its characters reach JACK as UTF-8 that
// reads back as the same characters; a name given as UTF-8 reads as the
// Mac Roman bytes of its characters (up to the first zero character), or
// as nothing when one of them has no Mac Roman byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "base/UString.h"
#include "midi/MidiMac.h"
#include "sys/MacRoman.h"
#include "sys/SystemString.h"
#include "sys/Utf8.h"
#include "sys/midi/MidiService.h"
#include "sys/testing/MidiServiceControl.h"

namespace {

void checkEveryByteOnce() {
  for (int byte = 0; byte < 256; ++byte) {
    unsigned char back = 0;
    const char32_t character = sys::MacRomanToUnicode(static_cast<unsigned char>(byte));
    fuzz::Check(sys::UnicodeToMacRoman(character, back) && back == byte,
                "a Mac Roman byte converts back to itself");
  }
}

// An endpoint whose name each input sets.
sys::MIDIEndpointRef namedEndpoint() {
  static const sys::MIDIEndpointRef endpoint = [] {
    const sys::testing::AddedDevice added = sys::testing::AddDevice(
        {.name = "Fuzz Device", .entities = {{.sources = {{"Fuzz Source"}}}}});
    fuzz::Check(added.device != 0, "the simulated device is added");
    return added.sources.at(0);
  }();
  return endpoint;
}

void checkMacRomanName(const std::string& bytes) {
  const std::string name = bytes.substr(0, bytes.find('\0'));
  sys::SystemStringRef string = CFStringFrom(bytes);
  fuzz::CheckEqual(name, StringFrom(string), "a Mac Roman name reads back through a string");
  const std::u32string characters = sys::StringGetUTF32(string);
  sys::StringRelease(string);
  fuzz::Check(characters == sys::Utf32FromUtf8(sys::Utf8From(characters)),
              "a name reaches JACK as UTF-8 of the same characters");

  fuzz::Check(sys::testing::RenameObject(namedEndpoint(), bytes) == sys::kMidiOk,
              "an endpoint takes any name");
  fuzz::CheckEqual(name, GetMidiStringProperty(namedEndpoint(), sys::MidiProperty::kName),
                   "an endpoint's Mac Roman name reads back");
}

void checkUtf8Name(const std::string& bytes) {
  const std::u32string characters = sys::Utf32FromUtf8(bytes);
  std::string expected;
  bool convertible = true;
  for (const char32_t character : characters) {
    unsigned char byte = 0;
    if (!sys::UnicodeToMacRoman(character, byte)) {
      convertible = false;
      break;
    }
    fuzz::Check(sys::MacRomanToUnicode(byte) == character,
                "a character's Mac Roman byte converts back to it");
    expected += static_cast<char>(byte);
  }
  if (!convertible) expected.clear();
  expected = expected.substr(0, expected.find('\0'));
  sys::SystemStringRef string = sys::StringCreateWithUTF32(characters.data(), characters.size());
  fuzz::Check(string != nullptr, "UTF-8 gives Unicode scalar values");
  fuzz::CheckEqual(expected, StringFrom(string), "a UTF-8 name reads as its Mac Roman bytes");
  sys::StringRelease(string);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  checkEveryByteOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = fuzz::Text(data, size);
  checkMacRomanName(bytes);
  checkUtf8Name(bytes);
  return 0;
}
