#include "app/JavaKeyCodes.h"

#include <array>

#include "base/Exception.h"
#include "base/UString.h"

namespace {

// Java codes (java.awt.event.KeyEvent).
constexpr int32_t kJavaUndefined = 0;
constexpr int32_t kJavaEnter = 10;
constexpr int32_t kJavaShift = 16;
constexpr int32_t kJavaControl = 17;
constexpr int32_t kJavaAlt = 18;
constexpr int32_t kJavaEquals = 61;
constexpr int32_t kJavaMeta = 157;
constexpr int32_t kJavaWindows = 524;
constexpr int32_t kJavaF13 = 61440;
constexpr int32_t kJavaF24 = 61451;

// Windows codes.
constexpr uint16_t kVKReturn = 13;
constexpr uint16_t kVKKeypadEnter = 256;
constexpr uint16_t kVKShift = 16;
constexpr uint16_t kVKRightShift = 161;
constexpr uint16_t kVKControl = 17;
constexpr uint16_t kVKRightControl = 163;
constexpr uint16_t kVKMenu = 18;
constexpr uint16_t kVKRightMenu = 165;
constexpr uint16_t kVKEquals = 187;
constexpr uint16_t kVKKeypadEquals = 146;
constexpr uint16_t kVKLeftWindows = 91;
constexpr uint16_t kVKRightWindows = 92;
constexpr uint16_t kVKF13 = 124;

struct Mapping {
  int32_t java;
  uint16_t vk;
};

// The Java codes whose key has another code, and no right-hand or keypad
// variant.
constexpr std::array<Mapping, 19> kOtherCodes = {{
    {44, 188},   // COMMA
    {45, 189},   // MINUS
    {46, 190},   // PERIOD
    {47, 191},   // SLASH
    {59, 186},   // SEMICOLON
    {91, 219},   // OPEN_BRACKET
    {161, 219},  // BRACELEFT
    {92, 220},   // BACK_SLASH
    {93, 221},   // CLOSE_BRACKET
    {162, 221},  // BRACERIGHT
    {127, 46},   // DELETE
    {154, 42},   // PRINTSCREEN
    {155, 45},   // INSERT
    {156, 47},   // HELP
    {224, 38},   // KP_UP
    {225, 40},   // KP_DOWN
    {226, 37},   // KP_LEFT
    {227, 39},   // KP_RIGHT
    {525, 93},   // CONTEXT_MENU
}};

struct Range {
  int32_t first;
  int32_t last;
};

// The Java keys without counterpart: the dead keys, AMPERSAND to LESS,
// GREATER, ALPHANUMERIC to ROMAN_CHARACTERS, ALL_CANDIDATES to
// INPUT_METHOD_ON_OFF, AT to UNDERSCORE, COMPOSE, BEGIN, ALT_GRAPH, STOP to
// UNDO, COPY, PASTE to CUT, and 65535.
constexpr std::array<Range, 13> kUnsupported = {{
    {128, 143},
    {150, 153},
    {160, 160},
    {240, 245},
    {256, 263},
    {512, 523},
    {65312, 65312},
    {65368, 65368},
    {65406, 65406},
    {65480, 65483},
    {65485, 65485},
    {65487, 65489},
    {65535, 65535},
}};

bool findOtherCode(int32_t java, uint16_t& vk) {
  for (const Mapping& mapping : kOtherCodes) {
    if (mapping.java == java) {
      vk = mapping.vk;
      return true;
    }
  }
  return false;
}

bool isUnsupported(int32_t java) {
  for (const Range& range : kUnsupported) {
    if (java >= range.first && java <= range.last) return true;
  }
  return false;
}

}  // namespace

uint16_t WinVKFromJavaKeyCode(int32_t javaKeyCode, bool right, bool keypad) {
  switch (javaKeyCode) {
    case kJavaUndefined: throw Exception("Key not recognized.");
    case kJavaEnter: return keypad ? kVKKeypadEnter : kVKReturn;
    case kJavaShift: return right ? kVKRightShift : kVKShift;
    case kJavaControl: return right ? kVKRightControl : kVKControl;
    case kJavaAlt: return right ? kVKRightMenu : kVKMenu;
    case kJavaEquals: return keypad ? kVKKeypadEquals : kVKEquals;
    case kJavaMeta:
    case kJavaWindows: return right ? kVKRightWindows : kVKLeftWindows;
    default: break;
  }
  if (javaKeyCode >= kJavaF13 && javaKeyCode <= kJavaF24) {
    return static_cast<uint16_t>(kVKF13 + (javaKeyCode - kJavaF13));
  }
  uint16_t vk = 0;
  if (findOtherCode(javaKeyCode, vk)) return vk;
  if (isUnsupported(javaKeyCode)) {
    throw Exception(
        Format("Error: key is not supported (key code 0x%X)", static_cast<unsigned>(javaKeyCode)));
  }
  return static_cast<uint16_t>(javaKeyCode & 0xFFFF);
}
