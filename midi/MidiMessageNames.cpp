/*
 * Turns a text of hexadecimal byte pairs into readable MIDI message descriptions.
 * GetMidiStringName walks the text and asks GetMidiStringNameImpl for the message at the current
 * position; that function picks a branch by the status byte and reports through consumed how many
 * characters it used, which is how far the walk moves on. A consumed of 0 means the message has no
 * name and ends the walk. The helpers decode pairs with hexPair and show a pair that is not
 * hexadecimal as written, so variable names survive. Wording comes from kTexts, which is filled
 * during static initialisation and only read afterwards.
 */
#include "midi/MidiMessageNames.h"

#include <cstddef>

#include "base/UString.h"

// Unsized, so that a count other than the declared 128 does not compile.
// The table keeps its columns.
// clang-format off
const char* const DefaultControllerNames[] = {
    "Bank Select MSB", "Modulation", "Breath Control", "",                   // 0-3
    "Foot Controller", "Portamento Time", "Data MSB", "Channel Volume",      // 4-7
    "Balance", "", "Pan", "Expression",                                      // 8-11
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "",  // 12-31
    "Bank Select LSB", "Modulation LSB", "Breath Control LSB", "",           // 32-35
    "Foot Controller LSB", "Portamento Time LSB", "Data LSB",                // 36-38
    "Channel Volume LSB", "Balance LSB", "",                                 // 39-41
    "Pan LSB", "Expression LSB", "Effect 1 LSB", "Effect 2 LSB", "", "",     // 42-47
    "General 1 LSB", "General 2 LSB", "General 3 LSB", "General 4 LSB",      // 48-51
    "", "", "", "", "", "", "", "", "", "", "", "",                          // 52-63
    "Sustain", "Portamento", "Soft", "Sostenuto", "Legato", "Hold 2",        // 64-69
    "Sound Variation", "Timbre", "Release Time", "Attack Time", "Brightness",  // 70-74
    "", "", "", "", "", "", "", "", "",                                      // 75-83
    "Portamento Control", "", "", "", "", "", "",                            // 84-90
    "Reverb", "Tremolo", "Chorus", "", "Phaser",                             // 91-95
    "Data Entry +1", "Data Entry -1", "NRPN LSB", "NRPN MSB", "RPN LSB",     // 96-100
    "RPN MSB",                                                               // 101
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",  // 102-119
    "All Sound off", "Reset Controllers", "Local Control Switch",            // 120-122
    "All Notes Off", "Omni Mode Off", "Omni Mode On", "Poly Mode Switch",    // 123-126
    "Poly Mode On",                                                          // 127
};
// clang-format on

namespace {

// Serves both as the resource text to translate and as the fallback list. It must hold exactly
// twelve names: MidiNoteNamesFromList calls itself with this list when another one does not fit,
// and would recurse without end if this one did not fit either.
constexpr const char* kEnglishNoteNames = "C|C#|D|D#|E|F|F#|G|G#|A|A#|B";

// The user texts, translated once while the library loads.
struct MessageTexts {
  // The number of %s in a format matches the FormatS1, FormatS2 or FormatS3 call that fills it, so
  // a change to one needs a change to the other.
  std::string noteOff = UString::ResourceString("Note Off ch.%s: %s, vel %s");
  std::string noteOn = UString::ResourceString("Note On ch.%s: %s, vel %s");
  std::string aftertouch = UString::ResourceString("Aftertouch ch.%s: %s, %s");
  std::string controlChange = UString::ResourceString("CC ch.%s: %s, %s");
  std::string programChange = UString::ResourceString("Program Change ch.%s: %s");
  std::string channelPressure = UString::ResourceString("Channel Pressure ch.%s: %s");
  std::string pitchWheel = UString::ResourceString("PitchWheel ch.%s: %s");
  std::string quarterFrame = UString::ResourceString("MTC Quarter Frame: %s,%s");
  std::string songPosition = UString::ResourceString("Song Position Pointer: %s");
  std::string songSelect = UString::ResourceString("Song Select: %s");
  std::string tuneRequest = UString::ResourceString("Tune Request");
  std::string timingClock = UString::ResourceString("Timing Clock");
  std::string songStart = UString::ResourceString("Song Start");
  std::string songContinue = UString::ResourceString("Song Continue");
  std::string songStop = UString::ResourceString("Song Stop");
  std::string activeSensing = UString::ResourceString("Active Sensing");
  std::string systemReset = UString::ResourceString("System Reset");
  std::string nrpn = UString::ResourceString("NRPN: MSB=%s LSB=%s");
  std::string rpn = UString::ResourceString("RPN: MSB=%s LSB=%s");
  std::string variableNote = UString::ResourceString("Note %s");
  std::string variableController = UString::ResourceString("Controller %s");
  std::array<std::string, 12> noteNames =
      MidiNoteNamesFromList(UString::ResourceString(kEnglishNoteNames));
};

// Built by dynamic initialisation, so static initialisers in other source files must not call the
// naming functions: the order between files is not fixed. MidiNoteNamesFromList runs while this
// object is being built and therefore must not read it.
const MessageTexts kTexts;

// The byte of the pair at the 0-based index, when both characters are
// hexadecimal digits and lie inside the text.
bool hexPair(const std::string& text, size_t at, int& value) {
  // The test comes first because both text[at] and text[at + 1] are read below. On failure value
  // is left untouched.
  if (at + 2 > text.size()) return false;
  const int high = HexToInt(text[at]);
  const int low = HexToInt(text[at + 1]);
  if (high < 0 || low < 0) return false;
  // "7F" gives 7 * 16 + 15 = 127. The result may be as high as 255; callers that need a 7-bit data
  // byte must check the range themselves.
  value = high * 16 + low;
  return true;
}

// A data byte: its decimal value, or the two characters as written.
std::string byteText(const std::string& text, size_t at) {
  // "3C" becomes "60", while a variable such as "vv" stays "vv". The substr call needs the index
  // to lie within the text, which callers ensure by checking the message length first.
  int value = 0;
  if (hexPair(text, at, value)) return UString::FromInt(value);
  return text.substr(at, 2);
}

// With the English names "3C" gives "C4 (#60)", and a variable "nn" gives "Note nn". For a pair
// above 7F GetMidiNoteName returns an empty name, so just the number in brackets remains.
std::string noteText(const std::string& text, size_t at) {
  int value = 0;
  if (hexPair(text, at, value)) return GetMidiNoteName(value) + Format(" (#%d)", value);
  return UString::FormatS1(kTexts.variableNote, text.substr(at, 2));
}

// "07" gives "Channel Volume (#7)". The table is asked without its fallback so that an unnamed
// controller can be told apart here and shown by number alone: "03" gives " #3".
std::string controllerText(const std::string& text, size_t at) {
  int value = 0;
  if (!hexPair(text, at, value)) {
    return UString::FormatS1(kTexts.variableController, text.substr(at, 2));
  }
  const std::string name = GetMidiControllerName(value, false);
  if (name.empty()) return Format(" #%d", value);
  return name + Format(" (#%d)", value);
}

// Two data bytes as one 14-bit value (low byte first), when both are known.
bool fourteenBit(const std::string& text, size_t at, int& value) {
  // "0040" gives 0 + 128 * 64 = 8192. Both pairs must be hexadecimal, otherwise value stays unset
  // and the caller shows the two bytes separately.
  int low = 0;
  int high = 0;
  if (!hexPair(text, at, low) || !hexPair(text, at + 2, high)) return false;
  value = low + 128 * high;
  return true;
}

// The centre is 8192, with 8192 steps below it but 8191 above it up to 16383. Dividing each side
// by its own span makes 0 come out as -100 and 16383 as +100. The centre itself takes the first
// branch and so gets no plus sign.
std::string pitchWheelText(const std::string& text, size_t at) {
  int value = 0;
  if (!fourteenBit(text, at, value)) return byteText(text, at) + "," + byteText(text, at + 2);
  if (value <= 8192) return FtoStr((value - 8192) / 8192.0 * 100.0, 3, 1) + "%";
  return "+" + FtoStr((value - 8192) / 8191.0 * 100.0, 3, 1) + "%";
}

// For "F20802" the bytes are low 8 and high 2, so the position is 8 + 128 * 2 = 264.
std::string songPositionText(const std::string& text, size_t at) {
  int value = 0;
  if (!fourteenBit(text, at, value)) return byteText(text, at) + "," + byteText(text, at + 2);
  return UString::FromInt(value);
}

// The controllers a parameter-number sequence may hold, each at most once.
enum ParameterPart { kNrpnMsb, kNrpnLsb, kRpnMsb, kRpnLsb, kDataMsb, kDataLsb, kPartCount };

// The result is used as an index into the taken and values arrays of parameterNumberText; -1 marks
// a controller that ends the sequence.
int parameterPart(int controller) {
  switch (controller) {
    case 99: return kNrpnMsb;
    case 98: return kNrpnLsb;
    case 101: return kRpnMsb;
    case 100: return kRpnLsb;
    case 6: return kDataMsb;
    case 38: return kDataLsb;
    default: return -1;
  }
}

constexpr size_t kMessageChars = 6;  // status, controller, value

// An NRPN or RPN sequence of two to four controller messages from the
// 0-based index; "" with consumed 0 when the messages do not form one.
std::string parameterNumberText(const std::string& text, size_t at, int status, int& consumed) {
  // Set before anything can fail, since the caller takes a consumed of 0 as "not a sequence" and
  // then names the message as a plain control change.
  consumed = 0;
  bool taken[kPartCount] = {};
  std::string values[kPartCount];
  int messages = 0;
  for (; messages < 4; ++messages) {
    const size_t from = at + kMessageChars * static_cast<size_t>(messages);
    if (from + kMessageChars > text.size()) break;
    int messageStatus = 0;
    int controller = 0;
    // The whole status byte must repeat, so a message on another channel ends the sequence, and so
    // does a message that leaves its status byte out.
    if (!hexPair(text, from, messageStatus) || messageStatus != status) break;
    if (!hexPair(text, from + 2, controller)) break;
    const int part = parameterPart(controller);
    // A foreign or repeated controller is not part of this sequence. The loop stops before
    // counting it, and the walk names it as the next message.
    if (part < 0 || taken[part]) break;
    taken[part] = true;
    values[part] = byteText(text, from + 4);
    // After the second message the parameter number must be complete, as an NRPN pair or an RPN
    // pair in either order. An MSB followed directly by data, or one half of each kind, is not a
    // sequence.
    if (messages == 1 && !(taken[kNrpnMsb] && taken[kNrpnLsb]) &&
        !(taken[kRpnMsb] && taken[kRpnLsb])) {
      return std::string();
    }
  }
  if (messages < 2) return std::string();

  std::string result = taken[kNrpnMsb]
                           ? UString::FormatS2(kTexts.nrpn, values[kNrpnMsb], values[kNrpnLsb])
                           : UString::FormatS2(kTexts.rpn, values[kRpnMsb], values[kRpnLsb]);
  if (taken[kDataLsb] || taken[kDataMsb]) {
    result += ", data:";
    if (taken[kDataLsb]) result += " LSB: " + values[kDataLsb];
    if (taken[kDataMsb]) result += " MSB: " + values[kDataMsb];
  }
  // Covers the accepted messages alone. "B06301B06200" holds controllers 99 and 98 with values 1
  // and 0, so two messages use 12 characters and read "NRPN: MSB=1 LSB=0".
  consumed = static_cast<int>(kMessageChars) * messages;
  return result;
}

std::string controlChangeText(const std::string& text, size_t at, int status,
                              const std::string& channel, int& consumed) {
  int controller = 0;
  // Just the four parameter-number controllers can open a sequence. Data entry (6 or 38) standing
  // alone is named as an ordinary control change.
  if (hexPair(text, at + 2, controller) && controller >= 98 && controller <= 101) {
    std::string sequence = parameterNumberText(text, at, status, consumed);
    if (consumed > 0) return sequence;
  }
  consumed = static_cast<int>(kMessageChars);
  return UString::FormatS3(kTexts.controlChange, channel, controllerText(text, at + 2),
                           byteText(text, at + 4));
}

// The name of a system message; consumed gets its characters.
std::string systemText(int status, size_t pairs, const std::string& text, size_t at,
                       int& consumed) {
  // For messages that consist of the status byte alone: one pair, two characters.
  auto single = [&](const std::string& name) {
    consumed = 2;
    return name;
  };
  switch (status) {
    case 0xF1:
      if (pairs < 3) return std::string();
      consumed = 6;
      return UString::FormatS2(kTexts.quarterFrame, byteText(text, at + 2), byteText(text, at + 4));
    case 0xF2:
      if (pairs < 3) return std::string();
      consumed = 6;
      return UString::FormatS1(kTexts.songPosition, songPositionText(text, at + 2));
    case 0xF3:
      if (pairs < 2) return std::string();
      consumed = 4;
      return UString::FormatS1(kTexts.songSelect, byteText(text, at + 2));
    case 0xF6: return single(kTexts.tuneRequest);
    case 0xF8: return single(kTexts.timingClock);
    case 0xFA: return single(kTexts.songStart);
    case 0xFB: return single(kTexts.songContinue);
    case 0xFC: return single(kTexts.songStop);
    case 0xFE: return single(kTexts.activeSensing);
    case 0xFF: return single(kTexts.systemReset);
    // Statuses without a case, such as F0 and F7, leave consumed at the 0 set by
    // GetMidiStringNameImpl, so the rest of the text is shown as written.
    default: return std::string();
  }
}

}  // namespace

std::array<std::string, 12> MidiNoteNamesFromList(const std::string& list) {
  std::array<std::string, 12> names;
  size_t count = 0;
  size_t from = 0;
  for (;;) {
    const size_t bar = list.find('|', from);
    // Checked before the store, because a thirteenth name would be written past the end of the
    // array.
    if (count == names.size()) return MidiNoteNamesFromList(kEnglishNoteNames);
    names[count++] = list.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  // Too few names also fall back. An empty list counts as one empty name and ends up here.
  if (count != names.size()) return MidiNoteNamesFromList(kEnglishNoteNames);
  return names;
}

std::string GetMidiNoteName(int number) {
  if (number < 0 || number > 127) return std::string();
  // 127 gives 127 % 12 = 7, the name "G", and 127 / 12 - 1 = 9, so "G9".
  return kTexts.noteNames[static_cast<size_t>(number % 12)] + UString::FromInt(number / 12 - 1);
}

std::string GetMidiControllerName(int number, bool fallback) {
  // Keeps the index inside the 128-entry table; hexPair can deliver up to 255.
  if (number < 0 || number > 127) return std::string();
  std::string name = DefaultControllerNames[number];
  if (name.empty() && fallback)
    return UString::FormatS1(kTexts.variableController, UString::FromInt(number));
  return name;
}

std::string GetMidiStringNameImpl(const std::string& text, int position, int& consumed) {
  consumed = 0;
  if (position < 1) return std::string();
  const size_t at = static_cast<size_t>(position) - 1;
  int status = 0;
  if (!hexPair(text, at, status)) return std::string();
  // The count includes the status byte, and an odd last character is dropped: 7 characters give 3
  // pairs. The subtraction cannot wrap, as hexPair has just found two characters at this index.
  const size_t pairs = (text.size() - at) / 2;
  // The low four bits hold channels 0 to 15, shown as 1 to 16: status 9F gives 16.
  const std::string channel = UString::FromInt((status & 0x0F) + 1);

  // A byte below 80 reaches the default branch, so data bytes without a status byte of their own
  // are not named.
  switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0: {
      // A message cut short returns with consumed still 0 and is shown as written.
      if (pairs < 3) return std::string();
      const std::string& format = (status & 0xF0) == 0x80   ? kTexts.noteOff
                                  : (status & 0xF0) == 0x90 ? kTexts.noteOn
                                                            : kTexts.aftertouch;
      consumed = 6;
      return UString::FormatS3(format, channel, noteText(text, at + 2), byteText(text, at + 4));
    }
    case 0xB0:
      if (pairs < 3) return std::string();
      return controlChangeText(text, at, status, channel, consumed);
    case 0xC0:
    case 0xD0: {
      if (pairs < 2) return std::string();
      const std::string& format =
          (status & 0xF0) == 0xC0 ? kTexts.programChange : kTexts.channelPressure;
      consumed = 4;
      return UString::FormatS2(format, channel, byteText(text, at + 2));
    }
    case 0xE0:
      if (pairs < 3) return std::string();
      consumed = 6;
      return UString::FormatS2(kTexts.pitchWheel, channel, pitchWheelText(text, at + 2));
    case 0xF0: return systemText(status, pairs, text, at, consumed);
    default: return std::string();
  }
}

std::string GetMidiStringName(const std::string& midiText, bool fallback) {
  std::string text = midiText;
  // With a leading blank kept, the first pair is not hexadecimal, so the whole text takes the
  // as-written path below.
  if (!text.empty() && text[0] != ' ') std::erase(text, ' ');

  std::string result;
  size_t at = 0;
  // "903C7FF8" takes two rounds: 6 characters for the Note On, then 2 for F8, giving "Note On
  // ch.1: C4 (#60), vel 127 - Timing Clock".
  while (at + 1 < text.size()) {
    int consumed = 0;
    const std::string name = GetMidiStringNameImpl(text, static_cast<int>(at) + 1, consumed);
    if (!result.empty()) result += " - ";
    // Without a length the start of the next message is unknown, and the index would not move. The
    // remainder is therefore copied in one go and the walk ends.
    if (consumed <= 0) {
      for (size_t i = at; i < text.size(); ++i) {
        result += text[i];
        // Messages use an even number of characters, so a pair ends at an odd index counted from
        // the start of the text.
        if (i % 2 == 1) result += ' ';
      }
      break;
    }
    result += name;
    at += static_cast<size_t>(consumed);
  }
  if (fallback && result.empty()) return midiText;
  return result;
}
