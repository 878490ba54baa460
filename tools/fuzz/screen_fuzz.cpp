// Fuzz driver: the stored forms of screens (screens/ScreenManager.h,
// screens/Screen.h, screens/ScreenControl.h): the input is read as one
// control's string form and as an INI file of screens.
//
// Must hold: reading any bytes ends without a crash; a control that reads
// writes a string form that reads back and writes the same text again;
// screens read from the INI text, saved to a new file and read from that
// give the same screens and controls.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "screens/ScreenManager.h"

namespace {

void checkControl(const std::string& text) {
  ScreenControl control(nullptr);
  if (control.ImportFromString(text, nullptr) == 0) return;
  const std::string written = control.ExportToString();
  ScreenControl again(nullptr);
  if (again.ImportFromString(written, nullptr) != static_cast<int>(written.size())) {
    fuzz::Fail("a written control reads back", text, written);
  }
  fuzz::CheckEqual(written, again.ExportToString(), "a control read back writes the same text");
}

std::string describe(const ScreenManager& manager) {
  std::string text;
  for (int s = 0; s < manager.getScreenCount(); ++s) {
    const Screen* screen = manager.getScreen(s);
    text += screen->getName() + "\n" + screen->getBackgroundImage() + "\n";
    for (int c = 0; c < screen->getControlCount(); ++c) {
      text += screen->getControl(c)->ExportToString() + "\n";
    }
  }
  return text;
}

void checkScreens(const std::string& text) {
  TMemIniFile file;
  file.ParseStrings(TStringList(text));
  ScreenManager manager;
  manager.LoadFromIni(file, nullptr);

  TMemIniFile saved;
  manager.SaveToIni(saved);
  ScreenManager again;
  again.LoadFromIni(saved, nullptr);
  fuzz::CheckEqual(describe(manager), describe(again), "saved screens read back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  checkControl(text);
  checkScreens(text);
  return 0;
}
