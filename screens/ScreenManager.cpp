/*
 * Keeps an ordered list of owned screens and moves it to and from XML and INI storage. Adding,
 * removing, clearing and the two loaders run inside an update, a nesting counter of which only the
 * outermost begin and end are announced to the manager listeners. Each screen's index is kept
 * equal to its position: a new screen takes the current count, and a removal renumbers those
 * behind it. Lookups by ID or name find the index first and fetch the screen through it.
 */
#include "screens/ScreenManager.h"

#include <string>

#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "base/UString.h"
#include "engine/PresetHandler.h"
#include "screens/ScreenNotices.h"
#include "xml/XmlElement.h"

namespace {

constexpr char kElement[] = "Screens";
constexpr char kScreenElement[] = "Screen";
constexpr char kSectionPrefix[] = "Screen.";

// Holds one update of the manager for a scope.
class Update {
 public:
  explicit Update(ScreenManager& manager) : manager_(manager) { manager_.beginUpdate(); }
  // A copy would call endUpdate a second time for a single beginUpdate and put the depth out of
  // balance.
  Update(const Update&) = delete;
  Update& operator=(const Update&) = delete;
  ~Update() { manager_.endUpdate(); }

 private:
  ScreenManager& manager_;
};

// The index of a section named "Screen.<index>" as SectionName writes it
// (decimal, no sign, no leading zero); -1 for any other name.
int screenSectionIndex(const std::string& section) {
  const std::string prefix = kSectionPrefix;
  if (section.size() <= prefix.size() || section.compare(0, prefix.size(), prefix) != 0) {
    return -1;
  }
  const std::string digits = section.substr(prefix.size());
  int index = 0;
  // Rebuilding the name rejects spellings that are never written: even if "07" parses as 7, the
  // section of screen 7 is "Screen.7", so "Screen.07" gives -1.
  if (!StrToInt(digits, index) || index < 0 || Screen::SectionName(index) != section) return -1;
  return index;
}

}  // namespace

void ScreenManager::beginUpdate() {
  // The depth is already 1 when the listeners are told, so an update they open themselves nests
  // and causes no second notice.
  if (updateDepth_++ == 0) {
    tellFromLast(managerListeners_, [this](ScreenManagerListener* l) { l->OnBeginUpdate(this); });
  }
}

void ScreenManager::endUpdate() {
  if (--updateDepth_ == 0) {
    tellFromLast(managerListeners_, [this](ScreenManagerListener* l) { l->OnEndUpdate(this); });
  }
}

Screen* ScreenManager::add() {
  Update update(*this);
  auto* screen = new Screen(this, screens_.getCount());
  screens_.add(screen);
  return screen;
}

bool ScreenManager::remove(int index) {
  if (index < 0 || index >= screens_.getCount()) return false;
  Update update(*this);
  screens_.remove(index);
  // The screens behind the gap have moved down one place: removing index 1 of 4 leaves the former
  // 2 and 3 at positions 1 and 2, carrying their old indexes until this call.
  renumberFrom(index);
  return true;
}

bool ScreenManager::remove(Screen* screen) {
  for (int i = 0; i < screens_.getCount(); ++i) {
    if (screens_[i] == screen) return remove(i);
  }
  return false;
}

void ScreenManager::renumberFrom(int position) {
  for (int i = position; i < screens_.getCount(); ++i) screens_[i]->setIndex(i);
}

void ScreenManager::clear() {
  Update update(*this);
  screens_.clear();
}

void ScreenManager::reset(bool notify) {
  for (int i = 0; i < screens_.getCount(); ++i) screens_[i]->reset(notify);
}

Screen* ScreenManager::getScreen(int index) const {
  // The -1 of a failed index search becomes null here, which the lookups by ID and name rely on.
  return index >= 0 && index < screens_.getCount() ? screens_[index] : nullptr;
}

int ScreenManager::getScreenIndexByID(int id) const {
  for (int i = 0; i < screens_.getCount(); ++i) {
    if (screens_[i]->getID() == id) return i;
  }
  return -1;
}

Screen* ScreenManager::getScreenByID(int id) const { return getScreen(getScreenIndexByID(id)); }

int ScreenManager::getScreenIndexByName(const std::string& name) const {
  for (int i = 0; i < screens_.getCount(); ++i) {
    if (SameString(screens_[i]->getName(), name)) return i;
  }
  return -1;
}

Screen* ScreenManager::getScreenByName(const std::string& name) const {
  return getScreen(getScreenIndexByName(name));
}

ScreenControl* ScreenManager::getScreenControl(int screenIndex, int controlIndex) const {
  const Screen* screen = getScreen(screenIndex);
  return screen != nullptr ? screen->getControl(controlIndex) : nullptr;
}

ScreenControl* ScreenManager::getScreenControl(const std::string& screenName,
                                               const std::string& controlName) const {
  const Screen* screen = getScreenByName(screenName);
  return screen != nullptr ? screen->getControl(controlName) : nullptr;
}

void ScreenManager::hideScreenWindow(const std::string& windowName) {
  tellFromFirst(windowListeners_,
                [&](ScreenWindowListener* l) { l->OnHideScreenWindow(windowName); });
}

void ScreenManager::exportAsText(TStringList& list) const {
  for (int i = 0; i < screens_.getCount(); ++i) {
    list.Add(Format("Screen %d: %s", i + 1, screens_[i]->getName().c_str()));
  }
}

void ScreenManager::legacyLoadRegionsFromProject(TPresetHandler* project) {
  if (project == nullptr) return;
  for (int i = 0; i < project->GetCount(); ++i) {
    auto* screen = new Screen(this, screens_.getCount());
    screen->legacyLoadRegionsFromPreset(project->GetPreset(i));
    // A screen without controls is deleted before it enters the list, so the next one built gets
    // the same index and the numbering has no gaps.
    if (screen->getControlCount() > 0) {
      screens_.add(screen);
    } else {
      delete screen;
    }
  }
}

// ---- Stored forms

bool ScreenManager::xmlSave(XmlElement& parent) const {
  auto* element = new XmlElement(kElement);
  parent.addChildElement(element);
  for (int i = 0; i < screens_.getCount(); ++i) screens_[i]->xmlSave(*element);
  return true;
}

bool ScreenManager::xmlLoad(const XmlElement& element, ErrorMessageCallback* callback) {
  Update update(*this);
  // This call's own update nests in the one above (depth 2), so the listeners hear one begin and
  // one end for the whole load. Emptying first also makes the new indexes start at 0.
  clear();
  for (const XmlElement* child = element.getChildByName(kScreenElement); child != nullptr;
       child = child->getNextElementWithTagName(kScreenElement)) {
    auto* screen = new Screen(this, screens_.getCount());
    screen->xmlLoad(*child, callback);
    screens_.add(screen);
  }
  return true;
}

void ScreenManager::SaveToIni(TIniFile& file) const {
  for (int i = 0; i < screens_.getCount(); ++i) screens_[i]->SaveToIni(file);
  for (const auto& [section, lines] : file.GetSections()) {
    // Sections of other kinds give -1, below any count, and stay. With two screens, "Screen.2" and
    // higher go; left in place, "Screen.2" would be read back by LoadFromIni.
    if (screenSectionIndex(section) >= screens_.getCount()) file.EraseSection(section);
  }
}

bool ScreenManager::LoadFromIni(const TIniFile& file, ErrorMessageCallback* callback) {
  Update update(*this);
  clear();
  for (int index = 0;; ++index) {
    auto* screen = new Screen(this, index);
    // No count is stored, so the first read that fails ends the list. That trial screen was never
    // added, so nothing else would delete it.
    if (!screen->LoadFromIni(file, callback)) {
      delete screen;
      break;
    }
    screens_.add(screen);
  }
  return true;
}
