// Java key codes into the library's virtual-key codes: the keys that keep
// their code, those that change, the right-hand and keypad variants, and
// the codes refused; and the key events the facade makes of them.
#include "app/JavaKeyCodes.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/QVHighLevel.h"
#include "base/Exception.h"
#include "base/UString.h"
#include "keys/KeyEvent.h"

namespace {

struct KeyCase {
  int32_t java;
  bool right;
  bool keypad;
  uint16_t vk;
};

TEST(JavaKeyCodesTest, JavaCodesBecomeVirtualKeyCodes) {
  const KeyCase cases[] = {
      // Letters and digits keep their codes, whatever the flags.
      {'A', false, false, 0x41},
      {'Z', true, true, 0x5A},
      {'0', false, false, 0x30},
      {'9', false, true, 0x39},
      // F1 to F12 keep theirs; F13 to F24 move to 124 to 135.
      {112, false, false, 112},
      {123, false, false, 123},
      {61440, false, false, 124},
      {61451, false, false, 135},
      // Arrows and page keys; the keypad arrows become arrows.
      {37, false, false, 37},
      {33, false, false, 33},
      {224, false, false, 38},
      {225, false, false, 40},
      {226, false, false, 37},
      {227, false, false, 39},
      // The keypad's digits and operators keep their codes.
      {96, false, false, 96},
      {105, false, false, 105},
      {106, false, false, 106},
      {111, false, false, 111},
      // Enter and equals on the keypad.
      {10, false, false, 13},
      {10, true, false, 13},
      {10, false, true, 256},
      {61, false, false, 187},
      {61, false, true, 146},
      // Modifiers, left and right.
      {16, false, false, 16},
      {16, true, false, 161},
      {17, false, false, 17},
      {17, true, false, 163},
      {18, false, false, 18},
      {18, true, false, 165},
      {157, false, false, 91},
      {157, true, false, 92},
      {524, false, false, 91},
      {524, true, false, 92},
      // Punctuation and the other keys that change.
      {44, false, false, 188},
      {45, false, false, 189},
      {46, false, false, 190},
      {47, false, false, 191},
      {59, false, false, 186},
      {91, false, false, 219},
      {161, false, false, 219},
      {92, false, false, 220},
      {93, false, false, 221},
      {162, false, false, 221},
      {127, false, false, 46},
      {154, false, false, 42},
      {155, false, false, 45},
      {156, false, false, 47},
      {525, false, false, 93},
      // Codes next to the refused ones pass as they are, as 16 bits.
      {65484, false, false, 65484},
      {65486, false, false, 65486},
      {144, false, false, 144},
      {0x10041, false, false, 0x41},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(WinVKFromJavaKeyCode(c.java, c.right, c.keypad), c.vk)
        << c.java << " right " << c.right << " keypad " << c.keypad;
  }
}

std::string failureOf(int32_t java) {
  try {
    WinVKFromJavaKeyCode(java, false, false);
  } catch (const Exception& e) {
    return e.what();
  }
  return "(none)";
}

TEST(JavaKeyCodesTest, UndefinedAndUnsupportedKeysAreRefused) {
  EXPECT_EQ(failureOf(0), "Key not recognized.");
  for (const int32_t java : {128, 143,   150,   153,   160,   240,   245,   256,   263,   512,
                             523, 65312, 65368, 65406, 65480, 65483, 65485, 65487, 65489, 65535}) {
    EXPECT_EQ(failureOf(java), Format("Error: key is not supported (key code 0x%X)", java));
  }
  EXPECT_EQ(failureOf(0xFF7E), "Error: key is not supported (key code 0xFF7E)");
}

TEST(JavaKeyCodesTest, TheFacadeMakesTheKeyEventWithItsName) {
  const std::unique_ptr<TKeyEvent> shift = QVFacade::javaVKToWinVK(16, true, true, false);
  EXPECT_EQ(shift->vk, 161);
  EXPECT_EQ(shift->release, 1);
  const std::unique_ptr<TKeyEvent> enter = QVFacade::javaVKToWinVK(10, false, false, true);
  EXPECT_EQ(enter->vk, TKeyEvent::KeypadEnterVK);
  EXPECT_EQ(enter->release, 0);
  EXPECT_EQ(enter->extended, 1);
  EXPECT_EQ(QVFacade::javaVKToWinVK('H', false, false, false)->name, "H");
  EXPECT_THROW(QVFacade::javaVKToWinVK(0, false, false, false), Exception);
}

}  // namespace
