/*
 * Holds two sets of values per control, initial and current, in arrays indexed by parameter, and
 * lets the type table decide which parameters are stored. XML carries the initial set only; a full
 * load fills it and then copies it over the current one through reset. Setters store first and
 * then tell the listeners of the set they changed; changes to current values also go to the
 * manager's global listeners, unless an update is open. The string forms are XML documents with a
 * single control element, passed through the same reading and writing code.
 */
#include "screens/ScreenControl.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <memory>

#include "base/UString.h"
#include "engine/ErrorMessage.h"
#include "screens/Screen.h"
#include "screens/ScreenManager.h"
#include "screens/ScreenNotices.h"
#include "xml/XmlDocument.h"
#include "xml/XmlElement.h"

namespace {

// Built during static initialisation, so ResourceString has to work that early.
const std::string kErrorReading =
    UString::ResourceString("Error reading Screen Control definition.");

constexpr char kElement[] = "ScreenControl";
constexpr char kTypeAttribute[] = "Type";
constexpr char kInitialValues[] = "InitialValues";
constexpr int kColorDigits = 6;

// Control IDs count from 1 in the order controls are made.
std::atomic<int> g_lastControlID{0};

// Gives null both when there is no root and when the root has another tag. The unique_ptr takes
// over the root element, which has to outlive the local document.
std::unique_ptr<XmlElement> parseRoot(const std::string& text) {
  XmlDocument document(text);
  std::unique_ptr<XmlElement> root(document.getDocumentElement());
  if (root == nullptr || CompareText(root->getTagName(), kElement) != 0) return nullptr;
  return root;
}

// The value in single precision, as the debug text shows it; beyond the
// float range it becomes an infinity rather than undefined.
double narrowToFloat(double value) {
  // Infinities and NaN fail the isfinite test and go straight to the cast, which is defined for
  // them. For -1e39, copysign carries the sign over and gives minus infinity.
  if (std::isfinite(value) && std::fabs(value) > FLT_MAX) return std::copysign(HUGE_VAL, value);
  return static_cast<float>(value);
}

}  // namespace

// IDs come from an atomic increment, so controls made on different threads still differ. A control
// without a screen gets no manager here, and without one its changes reach no global listeners.
ScreenControl::ScreenControl(Screen* screen)
    : id_(++g_lastControlID),
      screen_(screen),
      manager_(screen != nullptr ? screen->getManager() : nullptr) {}

// Listeners are told in the destructor's body, while the values can still be read. A listener
// registered in both lists hears it twice; global listeners are not told from here.
ScreenControl::~ScreenControl() {
  tellListeners(currentListeners_,
                [this](ScreenControlListener* l) { l->OnControlDestroyed(this); });
  tellListeners(initialListeners_,
                [this](ScreenControlListener* l) { l->OnControlDestroyed(this); });
}

// ---- Table lookups

std::string ScreenControl::SCTypeToString(SCType type) {
  return isValidSCType(type) ? SCTypes[type].displayName : "";
}

std::string ScreenControl::SCTypeToXMLName(SCType type) {
  return isValidSCType(type) ? SCTypes[type].xmlName : "";
}

std::string ScreenControl::SCParamToString(SCParam parameter) {
  return isValidSCParam(parameter) ? SCParamTypes[parameter].displayName : "";
}

std::string ScreenControl::SCParamToXMLName(SCParam parameter) {
  return isValidSCParam(parameter) ? SCParamTypes[parameter].xmlName : "";
}

SCValueKind ScreenControl::GetSCParamValueType(SCParam parameter) {
  // An unknown parameter counts as a number, so callers that switch on the kind always have a
  // branch to take.
  return isValidSCParam(parameter) ? SCParamTypes[parameter].kind : SCValueNumber;
}

SCType ScreenControl::XMLNameToSCType(const std::string& text) {
  for (SCType type = 0; type < SCTypeNumber; ++type) {
    if (CompareText(text, SCTypes[type].xmlName) == 0) return type;
  }
  // Type 0 is a real table entry, so "not found" has to be negative; fromXML relies on that.
  return -1;
}

SCParam ScreenControl::XMLNameToSCParam(const std::string& text) {
  for (SCParam parameter = 0; parameter < SCParamNumber; ++parameter) {
    if (CompareText(text, SCParamTypes[parameter].xmlName) == 0) return parameter;
  }
  return -1;
}

// ---- Identity

int ScreenControl::getScreenIndex() const { return screen_ != nullptr ? screen_->getIndex() : 0; }

std::string ScreenControl::getScreenName() const {
  return screen_ != nullptr ? screen_->getName() : std::string();
}

// ---- Values

ScreenControl::Value* ScreenControl::valueOf(SCParam parameter, bool initial) {
  // This is the one bounds check for the value arrays: on null, getters return an empty or zero
  // value and setters do nothing. It does not ask whether the control's type uses the parameter,
  // so such a value can be held but is not saved.
  if (!isValidSCParam(parameter)) return nullptr;
  return initial ? &initial_[parameter] : &current_[parameter];
}

const ScreenControl::Value* ScreenControl::valueOf(SCParam parameter, bool initial) const {
  if (!isValidSCParam(parameter)) return nullptr;
  return initial ? &initial_[parameter] : &current_[parameter];
}

std::string ScreenControl::getStringValue(SCParam parameter, bool initial) const {
  const Value* value = valueOf(parameter, initial);
  return value != nullptr ? value->text : std::string();
}

int ScreenControl::getIntValue(SCParam parameter, bool initial) const {
  const Value* value = valueOf(parameter, initial);
  return value != nullptr ? value->integer : 0;
}

double ScreenControl::getDoubleValue(SCParam parameter, bool initial) const {
  const Value* value = valueOf(parameter, initial);
  return value != nullptr ? value->number : 0;
}

bool ScreenControl::getBooleanValue(SCParam parameter, bool initial) const {
  return getIntValue(parameter, initial) != 0;
}

int ScreenControl::getColorValue(SCParam parameter, bool initial) const {
  return getIntValue(parameter, initial) & SCColorMask;
}

void ScreenControl::setValue(SCParam parameter, const std::string& text, bool notify,
                             bool initial) {
  Value* value = valueOf(parameter, initial);
  if (value == nullptr) return;
  // Only the initial name is trimmed; a current name keeps its spaces, and Screen's lookup by name
  // compares the current one.
  value->text = initial && parameter == SCParamName ? Trim(text) : text;
  if (!notify) return;
  // Listeners get the text as stored, after any trimming, rather than the argument.
  const std::string& stored = value->text;
  tellListeners(initial ? initialListeners_ : currentListeners_,
                [&](ScreenControlListener* l) { l->OnStringValueChange(this, parameter, stored); });
  if (!initial)
    tellGlobalListeners([this](GlobalScreenControlListener* l) { l->OnControlChange(this); });
}

// The argument's type picks the field: setValue(SCParamX, 10, ...) would write the integer and
// leave the number that getDoubleValue reads, so positions and sizes need a double such as 10.0.
// As in the other two overloads, an unchanged value is announced again.
void ScreenControl::setValue(SCParam parameter, double number, bool notify, bool initial) {
  Value* value = valueOf(parameter, initial);
  if (value == nullptr) return;
  value->number = number;
  if (!notify) return;
  tellListeners(initial ? initialListeners_ : currentListeners_,
                [&](ScreenControlListener* l) { l->OnDoubleValueChange(this, parameter, number); });
  if (!initial)
    tellGlobalListeners([this](GlobalScreenControlListener* l) { l->OnControlChange(this); });
}

void ScreenControl::setValue(SCParam parameter, int integer, bool notify, bool initial) {
  Value* value = valueOf(parameter, initial);
  if (value == nullptr) return;
  // Colours are masked before storing, and listeners receive the masked number.
  const int stored =
      GetSCParamValueType(parameter) == SCValueColor ? integer & SCColorMask : integer;
  value->integer = stored;
  if (!notify) return;
  tellListeners(initial ? initialListeners_ : currentListeners_,
                [&](ScreenControlListener* l) { l->OnIntValueChange(this, parameter, stored); });
  if (initial) return;
  // The two value parameters have global notices of their own that carry the number and replace
  // OnControlChange. A global listener that wants every integer change must therefore handle all
  // three callbacks.
  if (parameter == SCParamValue) {
    tellGlobalListeners(
        [&](GlobalScreenControlListener* l) { l->OnControlValueChange(this, stored); });
  } else if (parameter == SCParamValue2) {
    tellGlobalListeners(
        [&](GlobalScreenControlListener* l) { l->OnControlValue2Change(this, stored); });
  } else {
    tellGlobalListeners([this](GlobalScreenControlListener* l) { l->OnControlChange(this); });
  }
}

double ScreenControl::getY() const { return getDoubleValue(SCParamY, false); }

double ScreenControl::getWidth() const { return getDoubleValue(SCParamWidth, false); }

// These shorthands change current values only, so a later reset brings back the initial position
// and size.
void ScreenControl::setX(double value, bool notify) { setValue(SCParamX, value, notify, false); }

void ScreenControl::setY(double value, bool notify) { setValue(SCParamY, value, notify, false); }

void ScreenControl::setWidth(double value, bool notify) {
  setValue(SCParamWidth, value, notify, false);
}

void ScreenControl::setHeight(double value, bool notify) {
  setValue(SCParamHeight, value, notify, false);
}

// With notify, each coordinate is announced separately: at the first notice a listener sees the
// new x together with the old y. setBounds does the same in four steps.
void ScreenControl::setPosition(double x, double y, bool notify) {
  setX(x, notify);
  setY(y, notify);
}

void ScreenControl::setDimension(double width, double height, bool notify) {
  setWidth(width, notify);
  setHeight(height, notify);
}

void ScreenControl::setBounds(double x, double y, double width, double height, bool notify,
                              bool initial) {
  setValue(SCParamX, x, notify, initial);
  setValue(SCParamY, y, notify, initial);
  setValue(SCParamWidth, width, notify, initial);
  setValue(SCParamHeight, height, notify, initial);
}

// Copies both sets for every parameter, not just those the type uses, and sends no notice. ID,
// index, screen and listeners stay those of this control.
void ScreenControl::assign(const ScreenControl& other) {
  if (&other == this) return;
  type_ = other.type_;
  for (int i = 0; i < SCParamNumber; ++i) {
    current_[i] = other.current_[i];
    initial_[i] = other.initial_[i];
  }
}

void ScreenControl::reset(bool notify) {
  // Plain assignment instead of setValue keeps this to one "all values" notice rather than one for
  // each parameter.
  for (int i = 0; i < SCParamNumber; ++i) current_[i] = initial_[i];
  if (notify) fireAllValueChange(false);
}

void ScreenControl::clearNumbers() {
  // Zero is the first entry of the type table, so a cleared control has that type rather than
  // none.
  type_ = 0;
  for (int i = 0; i < SCParamNumber; ++i) {
    current_[i].clearNumber();
    initial_[i].clearNumber();
  }
}

void ScreenControl::clear(bool notify) {
  clearNumbers();
  if (!notify) return;
  // Both sets are cleared before either group hears of it, so no listener sees a half-cleared
  // control.
  fireAllValueChange(true);
  fireAllValueChange(false);
}

void ScreenControl::fireAllValueChange(bool initial) {
  if (initial) {
    tellListeners(initialListeners_,
                  [this](ScreenControlListener* l) { l->OnAllValuesChange(this); });
    return;
  }
  tellListeners(currentListeners_,
                [this](ScreenControlListener* l) { l->OnAllValuesChange(this); });
  // Global listeners follow current values only; the initial branch has returned by now.
  fireGlobalListener();
}

void ScreenControl::fireGlobalListener() {
  tellGlobalListeners([this](GlobalScreenControlListener* l) { l->OnControlChange(this); });
}

// Asked anew for each notice. A change made during an update is not remembered here for later
// delivery.
bool ScreenControl::globalListenersHear() const {
  return manager_ != nullptr && manager_->getUpdateDepth() == 0;
}

template <class Notice>
void ScreenControl::tellListeners(const Listeners& listeners, Notice notice) {
  tellFromLast(listeners, notice);
}

template <class Notice>
void ScreenControl::tellGlobalListeners(Notice notice) {
  // The test has to come first, as it also rules out a null manager_ before it is dereferenced.
  if (globalListenersHear()) tellFromLast(manager_->getGlobalControlListeners(), notice);
}

// ---- XML and string forms

bool ScreenControl::xmlSave(XmlElement& element, bool noNewElement) const {
  // ExportToString passes true to fill its own root element; a screen passes false, so that each
  // control gets a new child element.
  XmlElement* target = &element;
  if (!noNewElement) {
    target = new XmlElement(kElement);
    element.addChildElement(target);
  }
  target->setAttribute(kTypeAttribute, SCTypeToXMLName(type_));
  auto* values = new XmlElement(kInitialValues);
  target->addChildElement(values);
  if (!isValidSCType(type_)) return true;
  const YList<SCParam>& parameters = SCTypes[type_].parameters;
  for (int i = 0; i < parameters.getCount(); ++i) {
    const SCParam parameter = parameters[i];
    const std::string name = SCParamToXMLName(parameter);
    // Current values are not stored: with initial 64 and current 100, the file holds 64, and after
    // loading both are 64.
    const Value& value = initial_[parameter];
    switch (GetSCParamValueType(parameter)) {
      case SCValueNumber: values->setAttribute(name, value.number); break;
      case SCValueInteger: values->setAttribute(name, static_cast<int>(value.integer)); break;
      case SCValueText: {
        const std::string text = parameter == SCParamName ? Trim(value.text) : value.text;
        // Empty texts and zero colours are left out of the file; the reader's defaults of "" and 0
        // restore them. Numbers, integers and booleans are written even when zero.
        if (!text.empty()) values->setAttribute(name, text);
        break;
      }
      case SCValueColor: {
        const int color = value.integer & SCColorMask;
        if (color != 0) values->setAttribute(name, "0x" + IntToHex(color, kColorDigits));
        break;
      }
      case SCValueBoolean: values->setBoolAttribute(name, value.integer); break;
    }
  }
  return true;
}

// Writes into the initial set only, sends no notice and leaves current values alone until a reset.
// The flags let a caller take over a definition while keeping its own type, name, position or
// size.
bool ScreenControl::fromXML(const XmlElement& element, bool setType, bool withName,
                            bool withPosition, bool withSize) {
  const SCType type = XMLNameToSCType(Trim(element.getStringAttribute(kTypeAttribute, "")));
  // An unknown type is refused before anything is written, so a failed call leaves the control as
  // it was.
  if (type < 0) return false;
  if (setType) type_ = type;
  const XmlElement* values = element.getChildByName(kInitialValues);
  if (values == nullptr) return true;
  // The parameter list comes from the element's type, even when setType is false and the control
  // keeps a different one.
  const YList<SCParam>& parameters = SCTypes[type].parameters;
  for (int i = 0; i < parameters.getCount(); ++i) {
    const SCParam parameter = parameters[i];
    if (parameter == SCParamName && !withName) continue;
    if ((parameter == SCParamX || parameter == SCParamY) && !withPosition) continue;
    if ((parameter == SCParamWidth || parameter == SCParamHeight) && !withSize) continue;
    const std::string name = SCParamToXMLName(parameter);
    Value& value = initial_[parameter];
    switch (GetSCParamValueType(parameter)) {
      // A listed parameter whose attribute is missing is overwritten with zero or empty text; it
      // does not keep its earlier value.
      case SCValueNumber: value.number = values->getDoubleAttribute(name, 0); break;
      case SCValueInteger: value.integer = values->getIntAttribute(name, 0); break;
      case SCValueText: value.text = values->getStringAttribute(name, ""); break;
      case SCValueColor: value.integer = values->getIntAttribute(name, 0) & SCColorMask; break;
      case SCValueBoolean: value.integer = values->getBoolAttribute(name, 0) ? 1 : 0; break;
    }
  }
  // Applies the same rule as setValue for initial names, and runs even when the name itself was
  // not read.
  initial_[SCParamName].text = Trim(initial_[SCParamName].text);
  return true;
}

bool ScreenControl::xmlLoad(const XmlElement& element, ErrorMessageCallback* callback) {
  // Parameters outside the new type's list are not touched by fromXML, so numbers left from an
  // earlier definition have to be cleared first.
  clearNumbers();
  if (fromXML(element, true, true, true, true)) {
    // The copy to current values is silent and precedes both notices, so listeners find the two
    // sets in agreement.
    reset(false);
    fireAllValueChange(false);
    fireAllValueChange(true);
    return true;
  }
  clearNumbers();
  fireAllValueChange(true);
  fireAllValueChange(false);
  reportUnreadable(callback);
  return false;
}

void ScreenControl::reportUnreadable(ErrorMessageCallback* callback) {
  if (callback != nullptr) callback->OnErrorMessage(this, 0, kErrorReading);
}

std::string ScreenControl::ExportToString() const {
  XmlElement element(kElement);
  xmlSave(element, true);
  return element.createDocument("", true, false, "UTF-8");
}

// The tag is checked only on this text path; the element overload looks at the Type attribute and
// takes the tag as given.
bool ScreenControl::xmlLoad(const std::string& text, ErrorMessageCallback* callback) {
  std::unique_ptr<XmlElement> root = parseRoot(text);
  if (root == nullptr) {
    reportUnreadable(callback);
    return false;
  }
  return xmlLoad(*root, callback);
}

// Success returns the length of the whole text, not a count of characters consumed; zero means
// failure, which is why callers test for more than 0.
int ScreenControl::ImportFromString(const std::string& text, ErrorMessageCallback* callback) {
  return xmlLoad(text, callback) ? static_cast<int>(text.size()) : 0;
}

// Overlays the selected initial values without clearing the rest; failure shows only in the
// result, with no report to a callback.
bool ScreenControl::fromXMLString(const std::string& text, bool setType, bool withName,
                                  bool withPosition, bool withSize) {
  std::unique_ptr<XmlElement> root = parseRoot(text);
  return root != nullptr && fromXML(*root, setType, withName, withPosition, withSize);
}

// Shows the current values, whereas the XML forms hold the initial ones. For index 2 on screen 1
// the text begins "ScreenControl 1.2 - ", and each entry ends with a space.
std::string ScreenControl::toString() const {
  std::string text =
      Format("ScreenControl %d.%d - %s: ", getScreenIndex(), index_, SCTypeToString(type_).c_str());
  if (!isValidSCType(type_)) return text;
  const YList<SCParam>& parameters = SCTypes[type_].parameters;
  for (int i = 0; i < parameters.getCount(); ++i) {
    const SCParam parameter = parameters[i];
    const char* name = SCParamTypes[parameter].displayName;
    const Value& value = current_[parameter];
    switch (GetSCParamValueType(parameter)) {
      // Single precision shows in large values: 16777217 prints as 16777216.0000, while 0.5 prints
      // as 0.5000.
      case SCValueNumber: text += Format("%s=%1.4f ", name, narrowToFloat(value.number)); break;
      case SCValueInteger: text += Format("%s=%d ", name, value.integer); break;
      case SCValueText: text += Format("%s='%s' ", name, value.text.c_str()); break;
      case SCValueColor: text += Format("%s=%X ", name, value.integer & SCColorMask); break;
      case SCValueBoolean: text += Format("%s=%s ", name, value.integer != 0 ? "Y" : "F"); break;
    }
  }
  return text;
}
