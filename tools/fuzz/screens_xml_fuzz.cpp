// Fuzz driver: the XML form of a project's screens (screens/ScreenManager.h
// xmlLoad, with screens/Screen.h and screens/ScreenControl.h for each
// screen and control), read from fuzzed XML text (xml/XmlDocument.h).
//
// Must hold: reading any document ends without a crash and never throws;
// after one pass (which may change a tree as the XML driver says: a text
// ends at a zero byte that a character reference gave, for one), screens
// saved as XML (xmlSave), written as text and read again give the same
// screens and controls, and saving those writes the same text. What cannot
// be read is reported to the callback with a text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "base/Exception.h"
#include "engine/ErrorMessage.h"
#include "screens/ScreenManager.h"
#include "xml/XmlDocument.h"
#include "xml/XmlElement.h"

namespace {

class CheckedErrors : public ErrorMessageCallback {
 public:
  void OnErrorMessage(void*, ErrorMessageType, const std::string& text) override {
    fuzz::Check(!text.empty(), "what cannot be read is reported with a text");
  }
};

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

// The manager's screens as the text of a document.
std::string saved(const ScreenManager& manager) {
  XmlElement parent("Project");
  manager.xmlSave(parent);
  const XmlElement* screens = parent.getChildElement(0);
  if (screens == nullptr) fuzz::Fail("saving screens writes an element");
  return screens->createDocument("", false, true, "UTF-8");
}

void load(ScreenManager& manager, const std::string& text) {
  XmlDocument document(text);
  std::unique_ptr<XmlElement> root;
  try {
    root.reset(document.getDocumentElement());
  } catch (const Exception&) {
    return;  // the XML reader refuses UTF-16 text
  }
  if (root == nullptr) return;
  CheckedErrors errors;
  try {
    manager.xmlLoad(*root, &errors);
  } catch (...) {
    fuzz::Fail("reading screens never throws", text, std::string());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  ScreenManager first;
  load(first, text);
  const std::string once = saved(first);

  ScreenManager second;
  load(second, once);
  const std::string twice = saved(second);
  ScreenManager third;
  load(third, twice);
  fuzz::CheckEqual(describe(second), describe(third), "saved screens read back the same");
  fuzz::CheckEqual(twice, saved(third), "saving what was read back writes the same text");
  return 0;
}
