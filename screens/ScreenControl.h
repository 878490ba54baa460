// ScreenControl: one control of an on-screen control panel (a label,
// button, slider, knob, ...; screens/Screen.h holds the panels). A control
// has a type (screens/ScreenTypes.h) and eighteen typed parameters, each
// held twice: the current value and the initial value, which is the one
// stored. Its XML form is
//
//   <ScreenControl Type="Slider"><InitialValues X="0" Y="0" Width="0"
//       Height="0" Visible="N" Disabled="N" Value="0" MinValue="0"
//       MaxValue="0" Horizontal="N"/></ScreenControl>
//
// with one attribute per parameter of the type, in the type's order (texts
// only when not empty, colours only when not 0, as "0x" and six hexadecimal
// digits); the string form is that element on one line.
//
// Ownership: a screen owns its controls (Screen::createControl and its
// loaders make them); the screen and manager pointers are not owned, nor
// are the listeners. Listener lists are reached directly; notices go from
// the last listener of a list to the first. The manager's global listeners
// hear of current-value changes only while the manager is not inside an
// update.
//
// Threads: the model is meant for one thread; no locks. Listeners are
// called on that thread.
// Errors: nothing throws; a control that cannot be read reports "Error
// reading Screen Control definition." to the callback (sender: the
// control) and is left cleared.
#pragma once

#include <cstdint>
#include <string>

#include "base/YList.h"
#include "screens/Persistent.h"
#include "screens/ScreenTypes.h"

class Screen;
class ScreenControl;
class ScreenManager;

class ScreenControlListener {
 public:
  virtual void OnDoubleValueChange(ScreenControl* control, SCParam parameter, double value) = 0;
  // An integer, boolean or colour value.
  virtual void OnIntValueChange(ScreenControl* control, SCParam parameter, int value) = 0;
  virtual void OnStringValueChange(ScreenControl* control, SCParam parameter,
                                   const std::string& value) = 0;
  virtual void OnAllValuesChange(ScreenControl* control) = 0;
  // From the control's destructor.
  virtual void OnControlDestroyed(ScreenControl* control) = 0;

 protected:
  ~ScreenControlListener() = default;
};

// Held by the screen manager; hears of current values only.
class GlobalScreenControlListener {
 public:
  virtual void OnControlValueChange(ScreenControl* control, int value) = 0;
  virtual void OnControlValue2Change(ScreenControl* control, int value) = 0;
  // Any other current value, or all of them.
  virtual void OnControlChange(ScreenControl* control) = 0;

 protected:
  ~GlobalScreenControlListener() = default;
};

class ScreenControl : public Persistent {
 public:
  using Listeners = YList<ScreenControlListener*>;

  // A control of type 0 with empty texts and zero numbers, belonging to the
  // screen (may be null) and its manager, with the next control ID.
  explicit ScreenControl(Screen* screen);
  ScreenControl(const ScreenControl&) = delete;
  ScreenControl& operator=(const ScreenControl&) = delete;
  // OnControlDestroyed to the current-value listeners, then to the
  // initial-value listeners.
  ~ScreenControl() override;

  // ---- Table lookups
  static std::string SCTypeToString(SCType type);
  static std::string SCTypeToXMLName(SCType type);
  static std::string SCParamToString(SCParam parameter);
  static std::string SCParamToXMLName(SCParam parameter);
  // SCValueNumber for a parameter outside the table.
  static SCValueKind GetSCParamValueType(SCParam parameter);
  // The row whose XML name equals the text, letter case ignored; -1.
  static SCType XMLNameToSCType(const std::string& text);
  static SCParam XMLNameToSCParam(const std::string& text);

  // ---- Identity
  int getIndex() const { return index_; }
  void setIndex(int index) { index_ = index; }
  int getID() const { return id_; }
  Screen* getScreen() const { return screen_; }
  ScreenManager* getManager() const { return manager_; }
  SCType getType() const { return type_; }
  void setType(SCType type) { type_ = type; }
  // The screen's index and name; 0 and empty without screen.
  int getScreenIndex() const;
  std::string getScreenName() const;

  // ---- Values; initial selects the initial value. The parameter must be
  // of the accessor's kind (others read as empty or 0).
  std::string getStringValue(SCParam parameter, bool initial) const;
  int getIntValue(SCParam parameter, bool initial) const;
  double getDoubleValue(SCParam parameter, bool initial) const;
  bool getBooleanValue(SCParam parameter, bool initial) const;
  int getColorValue(SCParam parameter, bool initial) const;
  // The initial Name.
  std::string getName() const { return getStringValue(SCParamName, true); }
  // The current X, Y, Width and Height.
  double getX() const { return getDoubleValue(SCParamX, false); }
  double getY() const;
  double getWidth() const;
  double getHeight() const { return getDoubleValue(SCParamHeight, false); }

  // Stores the value and, with notify, tells the listeners of that side:
  // the initial-value listeners, or the current-value listeners and then
  // the manager's global listeners. An initial Name is stored trimmed; a
  // colour is masked to 24 bits.
  void setValue(SCParam parameter, const std::string& value, bool notify, bool initial);
  void setValue(SCParam parameter, double value, bool notify, bool initial);
  void setValue(SCParam parameter, int value, bool notify, bool initial);
  // The current X, Y, Width and Height, as setValue; setPosition and
  // setDimension set two of them, with a notice for each.
  void setX(double value, bool notify);
  void setY(double value, bool notify);
  void setWidth(double value, bool notify);
  void setHeight(double value, bool notify);
  void setPosition(double x, double y, bool notify);
  void setDimension(double width, double height, bool notify);
  void setBounds(double x, double y, double width, double height, bool notify, bool initial);

  // Type and all current and initial values of the other; no notice.
  void assign(const ScreenControl& other);
  // Current values := initial values; with notify, fireAllValueChange(false).
  void reset(bool notify);
  // Type 0 and every number 0; texts stay. With notify, all-values notices
  // to both sides.
  void clear(bool notify);
  // OnAllValuesChange to the initial-value listeners, or to the
  // current-value listeners and then OnControlChange to the global ones.
  void fireAllValueChange(bool initial);
  void fireGlobalListener();

  Listeners& getCurrentValueListeners() { return currentListeners_; }
  Listeners& getInitialValueListeners() { return initialListeners_; }

  // ---- XML and string forms
  // Reads the control's own element: the type, then the initial values; on
  // success the current values follow them. See the header comment.
  bool xmlLoad(const XmlElement& element, ErrorMessageCallback* callback) override;
  // Appends a "ScreenControl" element to the parent.
  bool xmlSave(XmlElement& parent) const override { return xmlSave(parent, false); }
  // With noNewElement, writes into the element itself.
  bool xmlSave(XmlElement& element, bool noNewElement) const;
  // Reads the type and the initial values of the element, the Name, X and
  // Y, Width and Height only when asked. False for an unknown type; true
  // without "InitialValues" (nothing read then). A missing attribute sets
  // the default (0, empty, false).
  bool fromXML(const XmlElement& element, bool setType, bool withName, bool withPosition,
               bool withSize);
  // The element on one line.
  std::string ExportToString() const;
  std::string toXMLString() const { return ExportToString(); }
  // The string form read as the root element "ScreenControl" (any case).
  bool xmlLoad(const std::string& text, ErrorMessageCallback* callback);
  // The text's length when it was read, else 0.
  int ImportFromString(const std::string& text, ErrorMessageCallback* callback);
  // fromXML on the string form's root element.
  bool fromXMLString(const std::string& text, bool setType, bool withName, bool withPosition,
                     bool withSize);
  // "ScreenControl <screen>.<index> - <type>: " and the current values.
  std::string toString() const;

 private:
  struct Value {
    std::string text;
    double number = 0;
    int32_t integer = 0;
    void clearNumber() {
      number = 0;
      integer = 0;
    }
  };

  Value* valueOf(SCParam parameter, bool initial);
  const Value* valueOf(SCParam parameter, bool initial) const;
  void clearNumbers();
  void reportUnreadable(ErrorMessageCallback* callback);
  // Whether the manager's global listeners are told now.
  bool globalListenersHear() const;
  template <class Notice>
  void tellListeners(const Listeners& listeners, Notice notice);
  template <class Notice>
  void tellGlobalListeners(Notice notice);

  int index_ = 0;
  int id_ = 0;
  Screen* screen_ = nullptr;
  ScreenManager* manager_ = nullptr;
  SCType type_ = 0;
  Value current_[SCParamNumber];
  Value initial_[SCParamNumber];
  Listeners currentListeners_;
  Listeners initialListeners_;
};
