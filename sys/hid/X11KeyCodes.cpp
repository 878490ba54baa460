#include "sys/hid/X11KeyCodes.h"

#include <X11/keysym.h>

#include <array>

namespace sys {
namespace {

struct KeyPair {
  uint16_t mac;
  uint8_t x11;
};

// Mac virtual key code and evdev X key code of each key both keyboards have.
constexpr KeyPair kKeyPairs[] = {
    {0x00, 38},  {0x01, 39},  {0x02, 40},  {0x03, 41},
    {0x04, 43},  {0x05, 42},  // a s d f h g
    {0x06, 52},  {0x07, 53},  {0x08, 54},  {0x09, 55},
    {0x0A, 94},  {0x0B, 56},  // z x c v ISO b
    {0x0C, 24},  {0x0D, 25},  {0x0E, 26},  {0x0F, 27},
    {0x10, 29},  {0x11, 28},  // q w e r y t
    {0x12, 10},  {0x13, 11},  {0x14, 12},  {0x15, 13},
    {0x16, 15},  {0x17, 14},  // 1 2 3 4 6 5
    {0x18, 21},  {0x19, 18},  {0x1A, 16},  {0x1B, 20},
    {0x1C, 17},  {0x1D, 19},  // = 9 7 - 8 0
    {0x1E, 35},  {0x1F, 32},  {0x20, 30},  {0x21, 34},
    {0x22, 31},  {0x23, 33},  // ] o u [ i p
    {0x24, 36},  {0x25, 46},  {0x26, 44},  {0x27, 48},
    {0x28, 45},  {0x29, 47},  // Return l j ' k ;
    {0x2A, 51},  {0x2B, 59},  {0x2C, 61},  {0x2D, 57},
    {0x2E, 58},  {0x2F, 60},  // \ , / n m .
    {0x30, 23},  {0x31, 65},  {0x32, 49},  {0x33, 22},
    {0x35, 9},  // Tab Space ` Backspace Esc
    {0x36, 134}, {0x37, 133}, {0x38, 50},  {0x39, 66},
    {0x3A, 64},                                          // right/left Command Shift Caps Option
    {0x3B, 37},  {0x3C, 62},  {0x3D, 108}, {0x3E, 105},  // Control, right Shift Option Control
    {0x40, 195}, {0x41, 91},  {0x43, 63},  {0x45, 86},   // F17 KP. KP* KP+
    {0x48, 123}, {0x49, 122}, {0x4A, 121},               // volume up, down, mute
    {0x4B, 106}, {0x4C, 104}, {0x4E, 82},  {0x4F, 196},
    {0x50, 197}, {0x51, 125},  // KP/ KPEnter KP- F18 F19 KP=
    {0x52, 90},  {0x53, 87},  {0x54, 88},  {0x55, 89},
    {0x56, 83},  {0x57, 84},  // KP0 to KP5
    {0x58, 85},  {0x59, 79},  {0x5A, 198}, {0x5B, 80},
    {0x5C, 81},  // KP6 KP7 F20 KP8 KP9
    {0x60, 71},  {0x61, 72},  {0x62, 73},  {0x63, 69},
    {0x64, 74},  {0x65, 75},  // F5 F6 F7 F3 F8 F9
    {0x67, 95},  {0x69, 191}, {0x6A, 194}, {0x6B, 192},
    {0x6D, 76},  {0x6E, 135},  // F11 F13 F16 F14 F10 Menu
    {0x6F, 96},  {0x71, 193}, {0x72, 118}, {0x73, 110},
    {0x74, 112}, {0x75, 119},  // F12 F15 Help(Insert) Home PgUp Del
    {0x76, 70},  {0x77, 115}, {0x78, 68},  {0x79, 117},
    {0x7A, 67},                                          // F4 End F2 PgDn F1
    {0x7B, 113}, {0x7C, 114}, {0x7D, 116}, {0x7E, 111},  // Left Right Down Up
};

constexpr uint16_t kMacKeyCodeCount = 0x80;

constexpr std::array<uint8_t, kMacKeyCodeCount> makeMacToX11() {
  std::array<uint8_t, kMacKeyCodeCount> table{};
  for (const KeyPair& pair : kKeyPairs) table[pair.mac] = pair.x11;
  return table;
}

// X key code to Mac key code plus one; 0 for none.
constexpr std::array<uint16_t, 256> makeX11ToMac() {
  std::array<uint16_t, 256> table{};
  for (const KeyPair& pair : kKeyPairs) table[pair.x11] = static_cast<uint16_t>(pair.mac + 1);
  return table;
}

constexpr std::array<uint8_t, kMacKeyCodeCount> kMacToX11 = makeMacToX11();
constexpr std::array<uint16_t, 256> kX11ToMac = makeX11ToMac();

constexpr uint16_t kMacFunctionKeyChar = 0x10;

struct SymbolChar {
  uint32_t keysym;
  uint16_t character;
};

constexpr SymbolChar kSpecialSymbols[] = {
    {XK_BackSpace, 0x08},  {XK_Tab, 0x09},         {XK_ISO_Left_Tab, 0x09}, {XK_Return, 0x0D},
    {XK_Escape, 0x1B},     {XK_Delete, 0x7F},      {XK_KP_Enter, 0x03},     {XK_Left, 0x1C},
    {XK_Right, 0x1D},      {XK_Up, 0x1E},          {XK_Down, 0x1F},         {XK_Home, 0x01},
    {XK_End, 0x04},        {XK_Prior, 0x0B},       {XK_Next, 0x0C},         {XK_Help, 0x05},
    {XK_Insert, 0x05},     {XK_KP_Space, 0x20},    {XK_KP_Tab, 0x09},       {XK_KP_Equal, '='},
    {XK_KP_Multiply, '*'}, {XK_KP_Add, '+'},       {XK_KP_Subtract, '-'},   {XK_KP_Decimal, '.'},
    {XK_KP_Divide, '/'},   {XK_KP_Separator, ','},
};

}  // namespace

uint8_t MacKeyCodeToX11(uint16_t macKeyCode) {
  return macKeyCode < kMacKeyCodeCount ? kMacToX11[macKeyCode] : 0;
}

bool X11KeyCodeToMac(uint8_t x11KeyCode, uint16_t& macKeyCode) {
  const uint16_t entry = kX11ToMac[x11KeyCode];
  if (entry == 0) return false;
  macKeyCode = static_cast<uint16_t>(entry - 1);
  return true;
}

uint16_t X11KeySymToUnicode(uint32_t keysym) {
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
    return static_cast<uint16_t>(keysym);
  // Symbols of Unicode characters carry the character under this bit.
  constexpr uint32_t kUnicodeSymbol = 0x01000000;
  if ((keysym & 0xFF000000) == kUnicodeSymbol) {
    const uint32_t character = keysym & 0x00FFFFFF;
    return character <= 0xFFFF ? static_cast<uint16_t>(character) : 0;
  }
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
    return static_cast<uint16_t>('0' + (keysym - XK_KP_0));
  if (keysym >= XK_F1 && keysym <= XK_F35) return kMacFunctionKeyChar;
  for (const SymbolChar& special : kSpecialSymbols)
    if (special.keysym == keysym) return special.character;
  return 0;
}

}  // namespace sys
