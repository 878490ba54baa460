// QVMasterListener: how other parts of the library follow the application
// object's phases (app/TQVMaster.h). Listeners register with the static
// TQVMaster::AddListener and are told in registration order.
//
// Ownership: the application object's list does not own its listeners; a
// listener removes itself (TQVMaster::RemoveListener) before it goes.
//
// Threads: every notice runs on the thread of the operation that sends it
// (the interface's threads for the phases and the settings, the thread that
// closes the project for QVMaster_projectClosed), with no lock of the
// application object held. QVMaster_projectClosed during a project load
// comes with the project's write lock held: it must not ask for the MIDI
// manager's or the project's locks.
//
// Errors: what a listener throws passes to the operation that told it.
#pragma once

#include <string>

class TIniFile;
class TMidiAliasList;
class TStringList;

class QVMasterListener {
 public:
  // At the end of Init, in phase 2.
  virtual void QVMaster_init() {}
  // Between the two passes of the command-line parser, with the arguments
  // not taken yet; a listener may remove the ones it handles.
  virtual void QVMaster_parseCommandLineParams(TStringList& /*arguments*/) {}
  // Before the MIDI sections of the settings are read.
  virtual void QVMaster_loadSettings(const TIniFile& /*ini*/) {}
  virtual void QVMaster_settingsLoaded() {}
  // In Start, before MIDI input is resumed.
  virtual void QVMaster_starting() {}
  // At the end of Start, in phase 5.
  virtual void QVMaster_started() {}
  // Before the engine is reset for a project load.
  virtual void QVMaster_projectLoading(const std::string& /*file*/) {}
  // After a project load, also one that failed.
  virtual void QVMaster_projectLoaded(const std::string& /*file*/) {}
  virtual void QVMaster_projectStarted(const std::string& /*file*/) {}
  virtual void QVMaster_projectClosed() {}
  // After a project load: the used aliases that have no device and match
  // none by name (possibly none).
  virtual void QVMaster_showUndetectedMidiAliases(const TMidiAliasList& /*aliases*/) {}
  // After the MIDI sections are written and before section "Current".
  virtual void QVMaster_saveSettings(TIniFile& /*ini*/) {}
  virtual void QVMaster_settingsSaved() {}
  // In Close, after timers and device-change detection have stopped and
  // before the MIDI devices close.
  virtual void QVMaster_closing() {}
  // At the end of Close, after the engine was deleted.
  virtual void QVMaster_closed() {}

 protected:
  // Listeners are never deleted through this interface.
  ~QVMasterListener() = default;
};
