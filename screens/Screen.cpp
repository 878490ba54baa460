/*
 * Keeps an ordered list of controls in which each control's index equals its list position, and
 * carries that list to and from XML and INI. An edit changes the list, renumbers the positions
 * that shifted, and only then sends the screen notice, so listeners see consistent indexes. Both
 * load paths empty the list silently, build controls one by one, add those that read successfully,
 * and finish with the name notice followed by the change notice. Manager listeners are reached
 * through the manager, whose update depth decides whether they hear a change.
 */
#include "screens/Screen.h"

#include <atomic>

#include "base/TIniFile.h"
#include "base/UString.h"
#include "screens/ScreenManager.h"
#include "screens/ScreenNotices.h"
#include "xml/XmlElement.h"

namespace {

// These names are the stored format itself: renaming one makes existing files lose that entry on
// the next load.
constexpr char kElement[] = "Screen";
constexpr char kControlElement[] = "ScreenControl";
constexpr char kName[] = "Name";
constexpr char kBackgroundImage[] = "BackgroundImage";

// Screen IDs count from 1 in the order screens are made.
std::atomic<int> g_lastScreenID{0};

std::string controlKey(int position) { return "Control" + UString::FromInt(position); }

}  // namespace

Screen::Screen(ScreenManager* manager, int index)
    : manager_(manager), id_(++g_lastScreenID), index_(index) {}

std::string Screen::SectionName(int index) { return "Screen." + UString::FromInt(index); }

// ---- Controls

ScreenControl* Screen::createControl(SCType type) {
  auto* control = new ScreenControl(this);
  control->setType(type);
  return control;
}

// Creation goes through the virtual createControl, so a derived screen can supply its own kind of
// control; position -1 takes the append branch.
ScreenControl* Screen::addControl(SCType type, bool notify) {
  ScreenControl* control = createControl(type);
  addControl(control, -1, notify);
  return control;
}

ScreenControl* Screen::addControl(const std::string& xmlText, bool notify,
                                  ErrorMessageCallback* callback) {
  auto* control = new ScreenControl(this);
  // The index is set before reading because a load already notifies the manager's global control
  // listeners, which may ask for it while the control is still outside the list.
  control->setIndex(controls_.getCount());
  if (!control->xmlLoad(xmlText, callback)) {
    delete control;
    return nullptr;
  }
  controls_.add(control);
  if (notify) fireScreenChange();
  return control;
}

ScreenControl* Screen::duplicateControl(int index, bool notify) {
  const ScreenControl* source = getControl(index);
  if (source == nullptr) return nullptr;
  ScreenControl* copy = createControl(source->getType());
  // Values are copied before the control joins the list, so the notice describes a finished copy.
  // The Name is copied too; a lookup by name still finds the earlier control, since the copy is
  // appended.
  copy->assign(*source);
  addControl(copy, -1, notify);
  return copy;
}

int Screen::addControl(ScreenControl* control, int position, bool notify) {
  const int count = controls_.getCount();
  // With three controls, position 1 inserts and shifts the old 1 and 2 to 2 and 3, while -1 or 3
  // appends with index 3. The result is 3 in both cases, not the place of insertion.
  if (position >= 0 && position < count) {
    controls_.insert(position, control);
    renumberFrom(position);
  } else {
    control->setIndex(count);
    controls_.add(control);
  }
  if (notify) fireScreenChange();
  return controls_.getCount() - 1;
}

bool Screen::removeControl(int index, bool notify) {
  if (index < 0 || index >= controls_.getCount()) return false;
  controls_.remove(index);
  // The control that followed the removed one now sits at this same index, so renumbering starts
  // here; after removing the last one the loop does nothing.
  renumberFrom(index);
  if (notify) fireScreenChange();
  return true;
}

bool Screen::removeControl(ScreenControl* control, bool notify) {
  for (int i = 0; i < controls_.getCount(); ++i) {
    // Returning at once matters: the list has changed and the loop must not go on over it.
    if (controls_[i] == control) return removeControl(i, notify);
  }
  return false;
}

bool Screen::moveControl(int first, int second, bool notify) {
  if (first == second) return true;
  const int count = controls_.getCount();
  if (first < 0 || first >= count || second < 0 || second >= count) return false;
  const int from = first < second ? first : second;
  const int to = first < second ? second : first;
  // Taking B from A B C D with from 1 and to 3 leaves A C D; inserting at 3, now the end, gives A
  // C D B. Swapped arguments give the same result. Positions outside from..to do not change, so
  // only that range is renumbered.
  ScreenControl* moving = controls_.steal(from);
  controls_.insert(to, moving);
  for (int i = from; i <= to; ++i) controls_[i]->setIndex(i);
  if (notify) fireScreenChange();
  return true;
}

void Screen::renumberFrom(int position) {
  for (int i = position; i < controls_.getCount(); ++i) controls_[i]->setIndex(i);
}

// The flag governs the screen's notice alone: a control being deleted still tells its own
// listeners from its destructor. Name and background are kept.
void Screen::clear(bool notify) {
  controls_.clear();
  if (notify) fireScreenChange();
}

void Screen::reset(bool notify) {
  for (int i = 0; i < controls_.getCount(); ++i) controls_[i]->reset(notify);
}

ScreenControl* Screen::getControl(int index) const {
  return index >= 0 && index < controls_.getCount() ? controls_[index] : nullptr;
}

int Screen::getControlIndex(const std::string& name) const {
  for (int i = 0; i < controls_.getCount(); ++i) {
    if (SameString(controls_[i]->getStringValue(SCParamName, false), name)) return i;
  }
  return -1;
}

ScreenControl* Screen::getControl(const std::string& name) const {
  // A name that is not found gives -1, which the index overload turns into null.
  return getControl(getControlIndex(name));
}

// ---- Name and background

void Screen::setName(const std::string& name, bool notify) {
  // The comparison uses the trimmed text, so setting " Main " over "Main" changes and announces
  // nothing.
  const std::string trimmed = Trim(name);
  if (trimmed == name_) return;
  name_ = trimmed;
  if (notify) fireScreenNameChange();
}

void Screen::setBackgroundImage(const std::string& fileName, bool notify) {
  const std::string trimmed = Trim(fileName);
  if (trimmed == backgroundImage_) return;
  backgroundImage_ = trimmed;
  if (notify) fireScreenChange();
}

// The update depth is read after the screen's own listeners have run. Notices held back from the
// manager's listeners are not queued here.
template <class Notice>
void Screen::tellListeners(Notice notice) {
  tellFromLast(listeners_, notice);
  if (manager_ != nullptr && manager_->getUpdateDepth() == 0) {
    tellFromLast(manager_->getScreenListeners(), notice);
  }
}

void Screen::fireScreenChange() {
  tellListeners([this](ScreenListener* l) { l->OnScreenChange(this); });
}

void Screen::fireScreenNameChange() {
  tellListeners([this](ScreenListener* l) { l->OnScreenNameChange(this); });
}

// Unlike the change notices, this request goes out from the first listener to the last and ignores
// the manager's update depth.
void Screen::showScreenOnWindow(const std::string& windowName) {
  if (manager_ == nullptr) return;
  tellFromFirst(manager_->getWindowListeners(),
                [&](ScreenWindowListener* l) { l->OnShowScreenOnWindow(this, windowName); });
}

void Screen::legacyLoadRegionsFromPreset(TTransList*) { clear(false); }

// ---- Stored forms

bool Screen::xmlSave(XmlElement& parent) const {
  auto* element = new XmlElement(kElement);
  parent.addChildElement(element);
  element->setAttribute(kName, name_);
  // An empty background is left out; the loader's default of an empty string restores it.
  if (!backgroundImage_.empty()) element->setAttribute(kBackgroundImage, backgroundImage_);
  for (int i = 0; i < controls_.getCount(); ++i) controls_[i]->xmlSave(*element, false);
  return true;
}

bool Screen::xmlLoad(const XmlElement& element, ErrorMessageCallback* callback) {
  clear(false);
  name_ = Trim(element.getStringAttribute(kName, ""));
  backgroundImage_ = Trim(element.getStringAttribute(kBackgroundImage, ""));
  for (const XmlElement* child = element.getChildByName(kControlElement); child != nullptr;
       child = child->getNextElementWithTagName(kControlElement)) {
    auto* control = new ScreenControl(this);
    // Counting accepted controls keeps indexes free of gaps: if the second of three cannot be
    // read, the third gets index 1.
    control->setIndex(controls_.getCount());
    if (control->xmlLoad(*child, callback)) {
      controls_.add(control);
    } else {
      delete control;
    }
  }
  fireScreenNameChange();
  fireScreenChange();
  return true;
}

void Screen::SaveToIni(TIniFile& file) const {
  const std::string section = SectionName(index_);
  // Without erasing first, a screen that shrank from five controls to three would leave Control3
  // and Control4 behind, and the next load would bring them back.
  file.EraseSection(section);
  file.WriteString(section, kName, name_);
  file.WriteString(section, kBackgroundImage, backgroundImage_);
  for (int i = 0; i < controls_.getCount(); ++i) {
    file.WriteString(section, controlKey(i), controls_[i]->ExportToString());
  }
}

bool Screen::LoadFromIni(const TIniFile& file, ErrorMessageCallback* callback) {
  clear(false);
  const std::string section = SectionName(index_);
  if (!file.SectionExists(section)) return false;
  name_ = file.ReadString(section, kName, "");
  backgroundImage_ = file.ReadString(section, kBackgroundImage, "");
  for (int key = 0;; ++key) {
    const std::string value = file.ReadString(section, controlKey(key), "");
    // The first missing or empty key ends the list, so keys must run without gaps from Control0.
    // The key still advances past an unreadable control, so key and index may then differ.
    if (value.empty()) break;
    auto* control = new ScreenControl(this);
    control->setIndex(controls_.getCount());
    if (control->ImportFromString(value, callback) > 0) {
      controls_.add(control);
    } else {
      delete control;
    }
  }
  reset(false);
  fireScreenNameChange();
  fireScreenChange();
  return true;
}
