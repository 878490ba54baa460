/*
 * Holds one tablet action, a trigger or an outgoing command, and converts it to and from an XML
 * element and a display text. The stored text is that element behind a prefix, so import and
 * export wrap xmlLoadImpl and xmlSaveImpl. The kind decides what the shared fields mean: index_ is
 * a button, key or touch control, flag_ one of two states, text_ a key's text or an image file.
 * The mask of pen data fields is derived from the parameter list and must be rebuilt whenever that
 * list changes. A nested iterator cancels queued express key outputs.
 */
#include "actions/TabletAction.h"

#include <memory>

#include "base/UString.h"
#include "engine/ErrorMessage.h"
#include "engine/TransMsg.h"
#include "engine/VariableNames.h"
#include "xml/XmlDocument.h"
#include "xml/XmlElement.h"

namespace {

constexpr char kPrefix[] = "TAB:";
// The document starts after the prefix's third character; the reader skips
// to the first "<".
constexpr size_t kDocumentStart = 3;

const std::string kErrorReading = UString::ResourceString("Error reading tablet incoming action.");
const std::string kUnknownProximity = UString::ResourceString("unknown tablet pen proximity type.");
const std::string kUnknownButton = UString::ResourceString("unknown tablet button type.");
const std::string kUnknownCapture = UString::ResourceString("unknown tablet capture type.");
const std::string kNotAllRead =
    UString::ResourceString("tablet action could not read all parameters.");

const std::string kTabletNumber = UString::ResourceString("tablet #");
const std::string kAnyTablet = UString::ResourceString("any tablet");
const std::string kAllTablets = UString::ResourceString("all tablets");
const std::string kPenNumber = UString::ResourceString("pen #");
const std::string kAnyPen = UString::ResourceString("any pen");
const std::string kAllPens = UString::ResourceString("all pens");
const std::string kHovering = UString::ResourceString(" hovering");
const std::string kDown = UString::ResourceString(" down");
const std::string kEraser = UString::ResourceString(" (eraser)");
// Built at load; a translation must keep the conversions.
const std::string kKeyTextFormat = UString::ResourceString("%s: express key %d to '%s'");
const std::string kKeyImageFormat = UString::ResourceString("%s: express key %d: image '%s'");
const std::string kCaptureFormat = UString::ResourceString("%s: capture");
const std::string kReleaseFormat = UString::ResourceString("%s: release");
const std::string kRegionFormat = UString::ResourceString("%s: %s%s, region: %s");
const std::string kPlainFormat = UString::ResourceString("%s: %s%s");
const std::string kUnknownTablet = UString::ResourceString("unknown tablet");

// Tags, attributes and values of the XML form.
constexpr char kAction[] = "Action";
constexpr char kTablet[] = "Tablet";
constexpr char kType[] = "Type";
constexpr char kTabletIndex[] = "TabletIndex";
constexpr char kPenIndex[] = "PenIndex";
constexpr char kPenType[] = "PenType";
constexpr char kPenPos[] = "PenPos";
constexpr char kName[] = "Name";
constexpr char kScreenControl[] = "ScreenControl";
constexpr char kPenData[] = "PenData";
constexpr char kSetVar[] = "SetVar";
constexpr char kParam[] = "Param";
constexpr char kScale[] = "Scale";
constexpr char kVar[] = "var";
constexpr char kProximityType[] = "ProximityType";
constexpr char kButtonIndex[] = "ButtonIndex";
constexpr char kButtonType[] = "ButtonType";
constexpr char kTouchIndex[] = "TouchIndex";
constexpr char kVarIndex[] = "VarIndex";
constexpr char kText[] = "Text";
constexpr char kFilename[] = "Filename";
constexpr char kCaptureType[] = "CaptureType";

// The two names of a two-state field; in saving and loading alike, flag_ is 1 for the first and 0
// for the second.
struct FlagNames {
  const char* on;
  const char* off;
};
constexpr FlagNames kProximityNames{"Enter", "Exit"};
constexpr FlagNames kButtonNames{"Down", "Up"};
constexpr FlagNames kCaptureNames{"Capture", "Release"};

// Folds every negative number into -1, the one mark for unset. A -5 kept as it is would pass a
// test such as penType_ != -1 in xmlSaveImpl and be written.
int orUnset(int value) { return value < 0 ? -1 : value; }
// Key, button and control indexes have no unset state, so a negative one becomes 0.
int atLeastZero(int value) { return value < 0 ? 0 : value; }

// The string tag's value as the flag: 1 for the "on" name, 0 for the "off"
// name (letter case ignored); any other text gives 0 and reports.
int readFlag(const XmlElement& element, const char* tag, const FlagNames& names,
             const std::string& message, TTransTabletAction* sender, ErrorMessageCallback* callback,
             int& error) {
  const std::string value = element.readStringTagDef(tag, "");
  if (CompareText(value, names.on) == 0) return 1;
  if (CompareText(value, names.off) != 0) {
    // Set even without a callback, because the return value 0 alone does not tell an unknown text
    // from a valid "off" name.
    error = 1;
    if (callback != nullptr) callback->OnErrorMessage(sender, 0, message);
  }
  return 0;
}

}  // namespace

TTransTabletAction::TTransTabletAction(int incoming) : TTransAction(incoming) {
  initNonObjectVars();
}

// Puts the given fields on top of the defaults; the pen position stays unset, and the flag and the
// other indexes stay 0.
TTransTabletAction::TTransTabletAction(int incoming, TTabletActionType kind, int tabletIndex,
                                       int penIndex, TTabletPenType penType)
    : TTransAction(incoming) {
  initNonObjectVars();
  kind_ = kind;
  tabletIndex_ = orUnset(tabletIndex);
  penIndex_ = orUnset(penIndex);
  penType_ = orUnset(penType);
}

// Gives the plain fields their defaults for both constructors. It leaves the name, text, region
// and pen data list alone, so it is no full reset of an action already in use.
void TTransTabletAction::initNonObjectVars() {
  kind_ = TabletActionPenData;
  tabletIndex_ = -1;
  penIndex_ = -1;
  penType_ = -1;
  penPosition_ = -1;
  flag_ = 0;
  index_ = 0;
  varIndex_ = 0;
  penDataMask_ = 0;
}

// ---- TTransAction

void TTransTabletAction::assignImpl(const TTransAction& other) {
  const auto* tablet = dynamic_cast<const TTransTabletAction*>(&other);
  // Another type of action changes nothing, and neither does assigning the action to itself.
  if (tablet == nullptr || tablet == this) return;
  kind_ = tablet->kind_;
  tabletIndex_ = orUnset(tablet->tabletIndex_);
  penIndex_ = orUnset(tablet->penIndex_);
  penType_ = orUnset(tablet->penType_);
  penPosition_ = orUnset(tablet->penPosition_);
  region_.assign(tablet->region_);
  flag_ = tablet->flag_;
  index_ = tablet->index_;
  varIndex_ = tablet->varIndex_;
  text_ = tablet->text_;
  // Only a pen data action brings its list along, and the setter rebuilds the mask with it. For
  // another kind this action keeps the list it had, which xmlSaveImpl then does not write.
  if (kind_ == TabletActionPenData) SetPenDataParameters(tablet->penData_);
}

TTransAction* TTransTabletAction::cloneImpl() const {
  auto* copy = new TTransTabletAction(isIncoming());
  copy->assignImpl(*this);
  // assignImpl does not copy the name, so the clone gets it here. The caller owns the returned
  // object.
  copy->name_ = name_;
  return copy;
}

std::string TTransTabletAction::exportToStringImpl() const {
  // The direction is written only as the root's tag. Import tests the Action attribute instead and
  // keeps the direction the action was constructed with.
  XmlElement root(isIncoming() ? "Incoming" : "Outgoing");
  xmlSaveImpl(root);
  return kPrefix + root.createDocument("", true, false, "UTF-8");
}

// Gives 0 for a text that is too short, has no root element, is no tablet action or has an unknown
// kind. Otherwise it reports the whole text as consumed, since the document takes up all of the
// rest.
int TTransTabletAction::importFromStringImpl(const std::string& text) {
  if (text.size() < kDocumentStart) return 0;
  XmlDocument document(text.substr(kDocumentStart));
  std::unique_ptr<XmlElement> root(document.getDocumentElement());
  if (root == nullptr || !root->compareAttribute(kAction, kTablet, true)) return 0;
  // With no callback, an unknown flag text passes silently: the flag becomes 0 and the import
  // still succeeds.
  return xmlLoadImpl(*root, nullptr) ? static_cast<int>(text.size()) : 0;
}

std::string TTransTabletAction::getDisplayTextImpl() const {
  // A name given to the action replaces the generated description entirely.
  if (!name_.empty()) return name_;
  const std::string tablet = tabletPart();
  // The kinds that end here have formats of their own, without pen or region. The key index is
  // shown as stored while the tablet number is raised by 1: both at 0 read "tablet #1" and
  // "express key 0" in the untranslated texts.
  switch (kind_) {
    case TabletActionExpressKeyText:
      return Format(kKeyTextFormat.c_str(), tablet.c_str(), index_, text_.c_str());
    case TabletActionExpressKeyImage:
      return Format(kKeyImageFormat.c_str(), tablet.c_str(), index_, text_.c_str());
    case TabletActionCaptureTablet:
      return UString::FormatS1(flag_ != 0 ? kCaptureFormat : kReleaseFormat, tablet);
    default: break;
  }
  const std::string kindName = TTabletData::getTabletActionTypeStr(kind_);
  // A region adds its name to the text; penPart already ends in a comma and a blank, or is empty,
  // so the kind's name can follow it directly.
  if (region_.isSet()) {
    return UString::FormatS4(kRegionFormat, tablet, penPart(), kindName, region_.getName());
  }
  return UString::FormatS3(kPlainFormat, tablet, penPart(), kindName);
}

std::string TTransTabletAction::tabletPart() const {
  // Indexes count from 0 and the display from 1, so index 0 reads "tablet #1". An unset index is
  // worded by direction: any tablet can trigger, all tablets are addressed.
  if (tabletIndex_ >= 0) return kTabletNumber + UString::FromInt(tabletIndex_ + 1);
  return isIncoming() ? kAnyTablet : kAllTablets;
}

std::string TTransTabletAction::penPart() const {
  // Relies on the order of the kinds: those up to TabletActionPenButton concern a pen, and later
  // ones show no pen at all.
  if (kind_ > TabletActionPenButton) return std::string();
  std::string text;
  if (penIndex_ >= 0) {
    text = kPenNumber + UString::FromInt(penIndex_ + 1);
  } else {
    text = isIncoming() ? kAnyPen : kAllPens;
  }
  // Position and eraser are appended independently. Pen index 1, pen down and the eraser type give
  // "pen #2 down (eraser), " in the untranslated texts.
  if (penPosition_ == TabletPenHovering) text += kHovering;
  if (penPosition_ == TabletPenDown) text += kDown;
  if (penType_ == TabletPenEraser) text += kEraser;
  return text + ", ";
}

// Clears the region and nothing else; the overload with a kind also sets kind and tablet.
void TTransTabletAction::init() { region_.clear(); }

TExecuteContext TTransTabletAction::getOutgoingContext() const {
  // The two kinds that write to an express key use context 3; they are also the ones that
  // ExpKeyCoalescer looks for.
  return kind_ == TabletActionExpressKeyText || kind_ == TabletActionExpressKeyImage ? 3 : 1;
}

// ---- XML form

bool TTransTabletAction::xmlSaveImpl(XmlElement& element) const {
  element.setAttribute(kAction, kTablet);
  element.addStringTag(kType, TTabletData::getTabletActionTypeXML(kind_));
  // Unset fields are left out of the element, and xmlLoadImpl reads a missing one back as -1, so
  // unset survives a round trip.
  if (tabletIndex_ >= 0) element.addNumberTag(kTabletIndex, tabletIndex_, false);
  if (penIndex_ >= 0) element.addNumberTag(kPenIndex, penIndex_, false);
  if (penType_ != -1) element.addNumberTag(kPenType, penType_, false);
  if (penPosition_ != -1) element.addNumberTag(kPenPos, penPosition_, false);
  element.addStringTag(kName, name_);
  // Writes just the fields the kind uses. The tag depends on the kind too: index_ goes out as
  // ButtonIndex or TouchIndex and text_ as Text or Filename, so a change here needs the same
  // change in xmlLoadImpl.
  switch (kind_) {
    case TabletActionPenData: savePenData(element); break;
    case TabletActionPenProximity:
      element.addStringTag(kProximityType, flag_ ? kProximityNames.on : kProximityNames.off);
      break;
    case TabletActionPenButton:
    case TabletActionExpressKey:
      element.addNumberTag(kButtonIndex, index_, false);
      element.addStringTag(kButtonType, flag_ ? kButtonNames.on : kButtonNames.off);
      break;
    case TabletActionTouchStrip:
    case TabletActionTouchRing:
      element.addNumberTag(kTouchIndex, index_, false);
      element.addNumberTag(kVarIndex, varIndex_, false);
      break;
    case TabletActionExpressKeyText:
      element.addNumberTag(kButtonIndex, index_, false);
      element.addStringTag(kText, text_);
      break;
    case TabletActionExpressKeyImage:
      element.addNumberTag(kButtonIndex, index_, false);
      element.addStringTag(kFilename, text_);
      break;
    case TabletActionCaptureTablet:
      element.addStringTag(kCaptureType, flag_ ? kCaptureNames.on : kCaptureNames.off);
      break;
    default: break;
  }
  return true;
}

void TTransTabletAction::savePenData(XmlElement& element) const {
  auto* list = new XmlElement(kPenData);
  // The list is attached before it is filled, as is each entry below, so this relies on the tree
  // keeping the very node it is given.
  element.addChildElement(list);
  for (int i = 0; i < penData_.getCount(); ++i) {
    const TabletPenDataParameterVarElement& item = penData_[i];
    auto* setVar = new XmlElement(kSetVar);
    list->addChildElement(setVar);
    setVar->setAttribute(kParam, TTabletData::getPenDataParameterXML(item.parameter));
    setVar->setAttribute(kScale, TTabletData::getPenDataScaleXML(item.scale));
    // The variable is stored by name, and loadPenData turns the name back into an index.
    setVar->setAttribute(kVar, getVariableFromIndex(item.varIndex));
  }
}

// Reads the common fields, then those of the kind. False is returned only for an unknown kind; by
// then kind, indexes, name and region have already been replaced. Fields that the loaded kind does
// not use keep their earlier values.
bool TTransTabletAction::xmlLoadImpl(XmlElement& element, ErrorMessageCallback* callback) {
  int kindError = 0;
  kind_ = TTabletData::getTabletActionFromXML(element.readStringTagDef(kType, ""), &kindError);
  tabletIndex_ = orUnset(element.readNumberTagDef(kTabletIndex, -1));
  penIndex_ = orUnset(element.readNumberTagDef(kPenIndex, -1));
  penType_ = orUnset(element.readNumberTagDef(kPenType, -1));
  penPosition_ = orUnset(element.readNumberTagDef(kPenPos, -1));
  name_ = element.readStringTagDef(kName, "");
  region_.xmlLoad(element.getChildByName(kScreenControl), this, callback);
  // Without a valid kind there is no telling which further tags to expect, so loading stops here.
  if (kindError != 0) {
    if (callback != nullptr) callback->OnErrorMessage(this, 0, kErrorReading);
    return false;
  }
  int error = 0;
  switch (kind_) {
    // Gets no callback, so errors in the parameter list reach the user only through the general
    // message at the end.
    case TabletActionPenData: loadPenData(element, error); break;
    case TabletActionPenProximity:
      // An unknown text is reported twice: readFlag sends the specific message, and the error it
      // sets brings the general one below.
      flag_ = readFlag(element, kProximityType, kProximityNames, kUnknownProximity, this, callback,
                       error);
      break;
    case TabletActionPenButton:
    case TabletActionExpressKey:
      index_ = atLeastZero(element.readNumberTagDef(kButtonIndex, 0));
      flag_ = readFlag(element, kButtonType, kButtonNames, kUnknownButton, this, callback, error);
      break;
    case TabletActionTouchStrip:
    case TabletActionTouchRing:
      index_ = atLeastZero(element.readNumberTagDef(kTouchIndex, 0));
      varIndex_ = atLeastZero(element.readNumberTagDef(kVarIndex, 0));
      break;
    case TabletActionExpressKeyText:
      index_ = atLeastZero(element.readNumberTagDef(kButtonIndex, 0));
      text_ = element.readStringTagDef(kText, "");
      break;
    case TabletActionExpressKeyImage:
      index_ = atLeastZero(element.readNumberTagDef(kButtonIndex, 0));
      text_ = element.readStringTagDef(kFilename, "");
      break;
    case TabletActionCaptureTablet:
      flag_ =
          readFlag(element, kCaptureType, kCaptureNames, kUnknownCapture, this, callback, error);
      break;
    default: break;
  }
  // Errors in single values do not fail the load; the action stays usable with the values that
  // were put in their place.
  if (error != 0 && callback != nullptr) callback->OnErrorMessage(this, 0, kNotAllRead);
  return true;
}

void TTransTabletAction::loadPenData(const XmlElement& element, int& error) {
  // Cleared before the search, so an element without pen data leaves an empty list and a mask of
  // 0.
  penData_.clear();
  const XmlElement* list = element.getChildByName(kPenData);
  if (list != nullptr) {
    // Goes through the SetVar siblings in document order, which savePenData wrote in list order,
    // so the order of the parameters is kept.
    for (const XmlElement* item = list->getChildByName(kSetVar); item != nullptr;
         item = item->getNextElementWithTagName(kSetVar)) {
      TabletPenDataParameterVarElement entry;
      entry.parameter =
          TTabletData::getPenDataParameterFromXML(item->getStringAttribute(kParam, ""), &error);
      entry.scale =
          TTabletData::getPenDataScaleFromXML(item->getStringAttribute(kScale, ""), &error);
      entry.varIndex = getVariableIndex(item->getStringAttribute(kVar, ""));
      penData_.add(entry);
    }
  }
  buildPenDataMask();
}

// ---- Fields

void TTransTabletAction::SetMappedTabletIndex(int index) { tabletIndex_ = orUnset(index); }
void TTransTabletAction::SetPenIndex(int index) { penIndex_ = orUnset(index); }
void TTransTabletAction::SetPenType(TTabletPenType type) { penType_ = orUnset(type); }
// Changes the kind alone; the shared fields keep their values and are read from then on as the new
// kind means them.
void TTransTabletAction::SetTabletType(TTabletActionType kind) { kind_ = kind; }
void TTransTabletAction::SetPenPosition(TTabletPenPosition position) {
  penPosition_ = orUnset(position);
}

void TTransTabletAction::SetPenDataParameters(const TabletPenDataList& list) {
  // Without this test clear would empty the source as well, and nothing would be left to copy.
  if (&list == &penData_) return;
  penData_.clear();
  for (int i = 0; i < list.getCount(); ++i) penData_.add(list[i]);
  buildPenDataMask();
}

// Combines the change bits of all listed parameters with OR, so a parameter listed twice adds
// nothing and an empty list gives 0. The mask is built in a local variable and stored once
// complete.
void TTransTabletAction::buildPenDataMask() {
  uint32_t mask = 0;
  for (int i = 0; i < penData_.getCount(); ++i) {
    mask |= TTabletData::GetPenDataChangeFieldFromParameter(penData_[i].parameter);
  }
  penDataMask_ = mask;
}

// The common start of the Init methods below. It drops the region but does not touch pen fields,
// flag, indexes or text, so each Init method sets what its kind needs and the others keep their
// earlier values.
void TTransTabletAction::init(TTabletActionType kind, int tabletIndex) {
  kind_ = kind;
  tabletIndex_ = orUnset(tabletIndex);
  region_.clear();
}

void TTransTabletAction::InitPenProximity(int tablet, int pen, TTabletPenType penType, bool enter) {
  init(TabletActionPenProximity, tablet);
  penIndex_ = orUnset(pen);
  penType_ = orUnset(penType);
  flag_ = enter ? 1 : 0;
}

// The pen type is not a parameter here and stays as it was, unlike in InitPenProximity.
void TTransTabletAction::InitPenButton(int tablet, int pen, int button, bool down) {
  init(TabletActionPenButton, tablet);
  penIndex_ = orUnset(pen);
  index_ = atLeastZero(button);
  flag_ = down ? 1 : 0;
}

void TTransTabletAction::InitInExpressKey(int tablet, int key, bool down) {
  init(TabletActionExpressKey, tablet);
  index_ = atLeastZero(key);
  flag_ = down ? 1 : 0;
}

void TTransTabletAction::InitTouchRing(int tablet, int control, int varIndex) {
  init(TabletActionTouchRing, tablet);
  index_ = atLeastZero(control);
  // Stored as given, whereas the control index is raised to at least 0.
  varIndex_ = varIndex;
}

void TTransTabletAction::InitTouchStrip(int tablet, int control, int varIndex) {
  init(TabletActionTouchStrip, tablet);
  index_ = atLeastZero(control);
  varIndex_ = varIndex;
}

void TTransTabletAction::InitOutExpressKeyText(int tablet, int key, const std::string& text) {
  init(TabletActionExpressKeyText, tablet);
  index_ = atLeastZero(key);
  text_ = text;
}

void TTransTabletAction::InitOutExpressKeyImage(int tablet, int key, const std::string& fileName) {
  init(TabletActionExpressKeyImage, tablet);
  index_ = atLeastZero(key);
  // The file name shares text_ with the key text; the kind set above tells which of the two it is.
  text_ = fileName;
}

void TTransTabletAction::InitOutCaptureTablet(int tablet, bool capture) {
  init(TabletActionCaptureTablet, tablet);
  flag_ = capture ? 1 : 0;
}

// Gives the same text for every pair of arguments.
std::string TTransTabletAction::getIndexedLogTabletName(int, int) { return kUnknownTablet; }

// ---- ExpKeyCoalescer

int TTransTabletAction::ExpKeyCoalescer::OnIterateRuntimeDispatcherEvent(RuntimeEvent* event,
                                                                         void*) {
  // The kind is tested before event->outgoing is read, since only an outgoing event is taken to
  // carry a translator. Every path returns 1, whether or not the event matched.
  if (event == nullptr || event->kind != RuntimeEventOutgoing) return 1;
  const TTransMsg* translator = event->outgoing.translator;
  if (translator == nullptr) return 1;
  const auto* action = dynamic_cast<const TTransTabletAction*>(translator->GetOutAction());
  if (action == nullptr) return 1;
  const TTabletActionType kind = action->getTabletType();
  if (kind != TabletActionExpressKeyText && kind != TabletActionExpressKeyImage) return 1;
  if (action->getIndex() != keyIndex_) return 1;
  // An action for all tablets, index -1, matches whatever tablet is sought. With keyIndex_ 2 and
  // tabletIndex_ 0, key 2 actions for tablet -1 or 0 are marked, and one for tablet 1 is passed
  // over.
  if (action->getMappedTabletIndex() != -1 && action->getMappedTabletIndex() != tabletIndex_) {
    return 1;
  }
  // The event is only marked and stays where it is, so the iteration is not disturbed. lastMarked_
  // is overwritten at each match and ends up at the last one visited.
  event->cancelled = 1;
  lastMarked_ = event;
  return 1;
}
