// ScreenManager: the on-screen control panels of a project, an ordered
// list of screens (screens/Screen.h), stored in XML as a "Screens"
// element holding one "Screen" element per screen, or in INI form as one
// section "Screen.<index>" per screen. Changes can be batched into updates
// (beginUpdate, endUpdate); while an update runs, the manager's screen
// listeners and global control listeners are not told of changes. Nothing
// in the system creates a manager yet.
//
// Ownership: the manager owns its screens; the listeners in its four lists
// are not owned and are added to and removed from the lists directly.
// Notices go from the last listener of a list to the first, except window
// listeners, which are told from the first to the last.
//
// Threads: the model is meant for one thread; no locks.
// Errors: nothing throws; loading reads what it can (see Screen).
#pragma once

#include <string>

#include "base/YList.h"
#include "screens/Persistent.h"
#include "screens/Screen.h"

class ScreenManager;
class TIniFile;
class TPresetHandler;
class TStringList;

class ScreenManagerListener {
 public:
  // The update depth went from 0 to 1.
  virtual void OnBeginUpdate(ScreenManager* manager) = 0;
  // The update depth went back to 0.
  virtual void OnEndUpdate(ScreenManager* manager) = 0;

 protected:
  ~ScreenManagerListener() = default;
};

class ScreenWindowListener {
 public:
  virtual void OnShowScreenOnWindow(Screen* screen, const std::string& windowName) = 0;
  virtual void OnHideScreenWindow(const std::string& windowName) = 0;

 protected:
  ~ScreenWindowListener() = default;
};

class ScreenManager : public Persistent {
 public:
  ScreenManager() = default;
  ScreenManager(const ScreenManager&) = delete;
  ScreenManager& operator=(const ScreenManager&) = delete;
  // Deletes the screens and their controls, without screen or manager
  // notices.
  ~ScreenManager() override = default;

  void beginUpdate();
  void endUpdate();
  int getUpdateDepth() const { return updateDepth_; }

  // Within one update each: a new screen appended (its index the old
  // count); a screen deleted (false, and no update, outside the list or
  // when it is not here); all screens deleted.
  Screen* add();
  bool remove(int index);
  bool remove(Screen* screen);
  void clear();
  void reset(bool notify);

  int getScreenCount() const { return screens_.getCount(); }
  // Null outside the list.
  Screen* getScreen(int index) const;
  int getScreenIndexByID(int id) const;
  Screen* getScreenByID(int id) const;
  // The first screen whose name equals the name byte for byte; -1 / null.
  int getScreenIndexByName(const std::string& name) const;
  Screen* getScreenByName(const std::string& name) const;
  ScreenControl* getScreenControl(int screenIndex, int controlIndex) const;
  ScreenControl* getScreenControl(const std::string& screenName,
                                  const std::string& controlName) const;

  // OnHideScreenWindow to each window listener.
  void hideScreenWindow(const std::string& windowName);
  // Appends "Screen <n>: <name>" per screen, n counted from 1.
  void exportAsText(TStringList& list) const;
  // Would add a screen per preset with the preset's regions; presets hold
  // none, so the manager stays as it was.
  void legacyLoadRegionsFromProject(TPresetHandler* project);

  // Reads the "Screens" element: within one update, clears and reads each
  // "Screen" child. True.
  bool xmlLoad(const XmlElement& element, ErrorMessageCallback* callback) override;
  // Appends a "Screens" element. True.
  bool xmlSave(XmlElement& parent) const override;
  // Within one update: clears, then reads the sections "Screen.0",
  // "Screen.1", ... up to the first that is missing. True.
  bool LoadFromIni(const TIniFile& file, ErrorMessageCallback* callback);
  // Writes each screen's section and removes the sections of screens that
  // no longer exist, so that a deleted screen does not come back.
  void SaveToIni(TIniFile& file) const;

  YList<ScreenManagerListener*>& getManagerListeners() { return managerListeners_; }
  YList<ScreenListener*>& getScreenListeners() { return screenListeners_; }
  YList<GlobalScreenControlListener*>& getGlobalControlListeners() {
    return globalControlListeners_;
  }
  YList<ScreenWindowListener*>& getWindowListeners() { return windowListeners_; }

 private:
  void renumberFrom(int position);

  int updateDepth_ = 0;
  YOwnedList<Screen*> screens_;
  YList<ScreenManagerListener*> managerListeners_;
  YList<ScreenListener*> screenListeners_;
  YList<GlobalScreenControlListener*> globalControlListeners_;
  YList<ScreenWindowListener*> windowListeners_;
};
