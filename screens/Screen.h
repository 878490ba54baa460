// Screen: one on-screen control panel of a screen manager
// (screens/ScreenManager.h): a named page with an optional background
// image and an ordered list of controls (screens/ScreenControl.h). Its XML
// form is a "Screen" element with the attributes "Name" and, when set,
// "BackgroundImage", holding one "ScreenControl" element per control; its
// INI form is the section "Screen.<index>" with the keys "Name",
// "BackgroundImage" and "Control0", "Control1", ... holding the controls'
// string forms.
//
// Ownership: the screen owns its controls and deletes them; the manager
// and the listeners are not owned. The index is the screen's position in
// its manager, kept up to date by the manager. Notices go to the screen's
// listeners from the last to the first, then to the manager's screen
// listeners while the manager is not inside an update.
//
// Threads: the model is meant for one thread; no locks.
// Errors: nothing throws. Controls that cannot be read are dropped and
// reported to the callback by the control.
#pragma once

#include <cstdint>
#include <string>

#include "base/YList.h"
#include "screens/Persistent.h"
#include "screens/ScreenControl.h"

class Screen;
class ScreenManager;
class TIniFile;
class TTransList;

class ScreenListener {
 public:
  // Controls added, removed or moved, the background image set, or the
  // screen read.
  virtual void OnScreenChange(Screen* screen) = 0;
  // The name set, or the screen read.
  virtual void OnScreenNameChange(Screen* screen) = 0;

 protected:
  ~ScreenListener() = default;
};

class Screen : public Persistent {
 public:
  using Listeners = YList<ScreenListener*>;

  // An empty screen with the next screen ID; the manager may be null.
  Screen(ScreenManager* manager, int index);
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  ~Screen() override = default;

  ScreenManager* getManager() const { return manager_; }
  int getID() const { return id_; }
  int getIndex() const { return index_; }
  void setIndex(int index) { index_ = index; }
  const std::string& getName() const { return name_; }
  const std::string& getBackgroundImage() const { return backgroundImage_; }
  Listeners& getListeners() { return listeners_; }

  // ---- Controls
  // A new control of the type belonging to this screen; not in the list.
  virtual ScreenControl* createControl(SCType type);
  // A new control of the type, appended.
  virtual ScreenControl* addControl(SCType type, bool notify);
  // A new control read from its string form and appended; null, with the
  // control's report to the callback, when it cannot be read.
  virtual ScreenControl* addControl(const std::string& xmlText, bool notify,
                                    ErrorMessageCallback* callback);
  // A copy (type and every value) of the control at the index, appended;
  // null outside the list.
  virtual ScreenControl* duplicateControl(int index, bool notify);
  // Takes the control (made by createControl): at a position 0 to count - 1
  // it is inserted there, else appended; positions are renumbered. Returns
  // the new count - 1.
  int addControl(ScreenControl* control, int position, bool notify);
  // Deletes the control; false outside the list or when it is not here.
  bool removeControl(int index, bool notify);
  bool removeControl(ScreenControl* control, bool notify);
  // The control at the smaller position moves to the larger one, the ones
  // between move one towards the front. True at once for equal positions;
  // false when either is outside the list.
  bool moveControl(int first, int second, bool notify);
  void clear(bool notify);
  // Every control's current values := its initial values.
  void reset(bool notify);
  int getControlCount() const { return controls_.getCount(); }
  // Null outside the list.
  ScreenControl* getControl(int index) const;
  // The position of the first control whose current Name equals the name
  // byte for byte; -1.
  int getControlIndex(const std::string& name) const;
  ScreenControl* getControl(const std::string& name) const;

  // ---- Name and background; both stored trimmed. A value that differs
  // from the present one is stored and, with notify, announced.
  void setName(const std::string& name, bool notify);
  void setBackgroundImage(const std::string& fileName, bool notify);

  void fireScreenChange();
  void fireScreenNameChange();
  // OnShowScreenOnWindow to each window listener of the manager.
  void showScreenOnWindow(const std::string& windowName);
  // Clears the screen without notice; presets hold no regions to read.
  void legacyLoadRegionsFromPreset(TTransList* preset);

  // ---- Stored forms
  bool xmlLoad(const XmlElement& element, ErrorMessageCallback* callback) override;
  bool xmlSave(XmlElement& parent) const override;
  // False (the screen cleared) when the section is missing.
  bool LoadFromIni(const TIniFile& file, ErrorMessageCallback* callback);
  // Replaces the section.
  void SaveToIni(TIniFile& file) const;
  // "Screen.<index>".
  static std::string SectionName(int index);

 private:
  template <class Notice>
  void tellListeners(Notice notice);
  void renumberFrom(int position);

  ScreenManager* manager_;
  std::string name_;
  int id_;
  int index_;
  YOwnedList<ScreenControl*> controls_;
  Listeners listeners_;
  std::string backgroundImage_;
};
