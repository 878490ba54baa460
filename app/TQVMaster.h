// TQVMaster, the application object: the one process-wide object that owns
// the translation engine and walks the library through its life in phases
// (THQVHLState): creation from the program file's path, initialisation, the
// command line, the settings file, start, project work, saving the settings
// and closing. It also loads, starts and follows the project, assigns MIDI
// aliases without a device to the device of their name, and tells its
// listeners (app/QVMasterListener.h). QVHighLevel (app/QVHighLevel.h) is the
// concrete class, with the interface's event feed; app/QVMasterInstance.h
// creates and frees the one object.
//
// Each of Init, ParseCommandlineArgs, LoadSettings, Start and LoadProject
// first runs those earlier steps that have not run yet (UpState), so a
// caller may skip steps. SaveSettings runs no earlier step and writes nothing
// before the settings were loaded; Close saves them only in phases 4 to 6.
// While the close switch is on the command line, no project is started, Start
// does not resume MIDI and no settings file is written.
//
// Sources: app/TQVMaster.cpp (life, phases, messages, listeners),
// app/QVCommandLine.cpp, app/QVSettingsFile.cpp, app/QVProjectHandling.cpp.
//
// Ownership: the object owns the engine (made by the constructor, deleted by
// Close), the command-line arguments and results; the static aliases belong
// to the alias manager and the listeners to themselves. It is the first
// object of the shutdown registry, and its destructor shuts down every other
// process-wide object, after every MIDI device has been closed.
//
// Threads: no thread of its own. The lifecycle operations (Create to Start,
// SaveSettings, Close, destruction) run on the interface's threads one at a
// time, not concurrently with other calls; the file names and the static
// aliases are theirs. The phase, the switches and the modes are atomic, since
// the project reports its closing on the thread that closes it and messages
// come from any thread. The listener list and the program file name have a
// lock of their own, never held while a listener runs.
//
// Errors: the constructor throws what creating the engine or the process-wide
// objects throws (also their refusal to be made again after shutdown).
// Otherwise problems become messages (ShowMessage, ErrorDlg) and a false
// result: LoadSettings, SaveSettings and LoadProject let no Exception out.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/QVCommandLineArgs.h"
#include "app/QVMasterListener.h"
#include "base/AutoDelete.h"
#include "base/TStringList.h"
#include "base/TTimer.h"
#include "base/YLock.h"
#include "engine/ErrorMessage.h"
#include "engine/ProjectListener.h"
#include "midi/MidiAlias.h"

class TIniFile;
class TPresetHandler;
class TTransEngine;

enum THQVHLState : int32_t {
  hlsConstructed = 0,
  hlsCreated = 1,
  hlsInitialized = 2,
  hlsCommandLineParsed = 3,
  hlsSettingsLoaded = 4,
  hlsStarted = 5,
  hlsProjectLoaded = 6,
  hlsSettingsSaved = 7,
  hlsClosed = 8,
};

// The importance of a message: a detail is shown only in verbose mode; an
// error also becomes an error record of the interface.
enum TImportance : int32_t {
  imNormal = 0,
  imDetail = 1,
  imError = 2,
};

// The largest number of the library's own virtual MIDI ports.
inline constexpr int kMaxVirtualMidiPortCount = 5;

// The files named on the command line, taken over by the next settings load
// and project load.
struct TQVCommandLineParams {
  std::string projectFile;
  std::string settingsFile;
};

class TQVMaster : public AutoDelete,
                  public TTimerListener,
                  public ErrorMessageCallback,
                  public TProjectRawListener {
 public:
  // Registers with the shutdown registry, derives the virtual ports' identifier
  // base from the product name (making the virtual-port factory) and builds
  // the engine, which brings up the project, the route table, the alias
  // manager, the suspended MIDI manager, the dispatcher and the timer manager.
  TQVMaster();
  TQVMaster(const TQVMaster&) = delete;
  TQVMaster& operator=(const TQVMaster&) = delete;
  // Close, then shuts down every other registered process-wide object.
  ~TQVMaster() override;

  // ---- Phases
  THQVHLState GetState() const { return phase_.load(); }
  // Phase 1. Derives the default project (the program file as ".yqvp", when
  // it exists) and the settings file (the program file as ".yqvs" beside
  // that project, else under the per-user settings folder) and becomes the
  // global error handler. Without a program file only the phase moves and
  // ErrorDlg hears why. Nothing after the first call.
  virtual void Create();
  // The path becomes the program file (when not empty), then Create().
  virtual void Create(const std::string& programFile);
  // Then the arguments become a copy of the list.
  virtual void Create(const std::string& programFile, const TStringList& arguments);
  // The first argument is the program file, the rest the arguments.
  virtual void Create(int argc, const char* const* argv);
  // Phase 2; true, also when it ran before.
  virtual bool Init();
  // Start(true).
  virtual void Start();
  // Phase 5, after the earlier steps; resumes a suspended MIDI manager when
  // resumeMidi is set. Nothing with the close switch or after phase 4.
  virtual void Start(bool resumeMidi);
  // Phase 8: saves the settings in phases 4 to 6, removes all timers, stops
  // device-change detection, releases every key a key action holds down,
  // closes every MIDI device and deletes the engine.
  // Nothing after the first call.
  virtual void Close();
  // Runs the steps before the target phase that have not run (target 8:
  // saving the settings in phases 4 to 6; target 7: nothing).
  void UpState(THQVHLState target);

  // ---- Command line (app/QVCommandLine.cpp)
  void SetCommandlineArgs(const TStringList& list) { arguments_.Set(list); }
  // Splits one command-line text into the arguments (TQVCommandLineArgs).
  void SetCommandlineArgs(const std::string& text);
  const TStringList& GetCommandlineArgs() const { return arguments_.Get(); }
  // Phase 3, after the earlier steps: the options of a copy of the
  // arguments, what no option took reported as unknown. The result of
  // ParseCommands, 0 without arguments.
  int ParseCommandlineArgs();
  // Executes the options in args, removing each option and its argument;
  // 1 when an install-type option was met, else 0.
  virtual int ParseCommands(TStringList& args);
  // Removes the option at index and reads the decimal number that follows;
  // false with the number message when there is none. The number stays in
  // args.
  bool ReadIntParamImpl(const std::string& option, TStringList& args, int index, int& value);
  bool HasCloseParam() { return arguments_.HasClose(); }
  bool HasSilentParam() { return arguments_.HasSilent(); }
  bool HasYMIDIParam() { return arguments_.HasYMIDI(); }
  bool AreCommandLineParamsExecuted() const { return commandsExecuted_.load(); }
  // True for 0 to kMaxVirtualMidiPortCount; otherwise reports "Requested
  // number of virtual MIDI ports %d out of range." as an error and is false.
  bool CheckVirtualMidiPortCount(int count);

  // ---- Settings file (app/QVSettingsFile.cpp)
  // The command line's settings file while one waits, else the settings file.
  virtual std::string GetSettingsFilenameForReading() const;
  virtual std::string GetSettingsFilenameForWriting() const;
  std::string GetSettingsFile() const { return settingsFile_; }
  // Phase 4, after the earlier steps; reads the settings file (a file that
  // cannot be read leaves every default). False after a reported Exception.
  virtual bool LoadSettings();
  // Takes the settings out of a read INI object; counts as loading them.
  virtual void LoadSettingsFromIni(const TIniFile& ini);
  // Writes the settings into the settings file, keeping what else it holds.
  // False, writing nothing, before the settings were loaded and with the
  // close switch; false after a reported failure ("Error writing settings
  // file.", after an error message with its cause: the file's name and the
  // system's error text), which leaves the old file as it was. A file that
  // exists but cannot be read is such a failure: nothing is written over it.
  // "Settings saved successfully to %s." is shown only when it was written.
  virtual bool SaveSettings();
  virtual void SaveSettingsToIni(TIniFile& ini);
  // Load from or save to another file, in any phase; the settings file's
  // name stays. Failures are reported as errors; an export, too, never
  // writes over a file that exists but cannot be read.
  virtual void ImportSettings(const std::string& file);
  virtual void ExportSettings(const std::string& file);
  int GetConfirmProjectDocs() const { return confirmProjectDocs_.load(); }

  // ---- Project (app/QVProjectHandling.cpp)
  std::string GetProjectFile() const { return projectFile_; }
  void SetProjectFile(const std::string& file) { projectFile_ = file; }
  // Phase 6, after the earlier steps: loads the project file (the command
  // line's when one waits), replacing the project or adding to it, assigns
  // aliases and starts it when start is set. False for no file, a missing
  // file (ErrorDlg) and a failed load (ErrorDlg with the reason); a file that
  // cannot be read or is refused costs the open project nothing.
  virtual bool LoadProject(bool add, bool showDocuments, bool start);
  virtual bool IsProjectNotEmpty();
  // StartProject(false, false).
  virtual bool ResetProject();
  // Starts the project translating and tells the listeners (unless quiet).
  // False, doing nothing, with the close switch or outside phase 6.
  bool StartProject(bool showDocuments, bool quiet);
  void CloseProject();
  // Every used alias (FillUsedAliases and the static aliases) without a
  // device gets the device whose name is its name, when one exists; with
  // report, the listeners hear which had none.
  virtual void HandleAliasAssignments(bool report);
  // The aliases the project uses, without repeats: the project's default
  // ports, each preset's, its translators' MIDI ports, the valid routes'
  // ends. The project is read without its lock.
  virtual void FillUsedAliases(TMidiAliasList& list);
  // Opens the devices of the used aliases and closes every other open
  // device, asking first when ask is set; false when nothing was to do or
  // the answer was no.
  virtual bool openCloseDevsAccordingToUsedAliases(bool ask);
  // Opens the project's companion documents that exist, each after a
  // confirmation when ask is set.
  virtual void ShowProjectDocuments(bool ask);
  virtual bool hasProjectDocuments();
  virtual void FillProjectDocExtensions(TStringList& list);

  // ---- Static aliases: kept in use whatever the project holds.
  void addStaticAlias(TMidiAlias* alias);
  void removeStaticAlias(TMidiAlias* alias);
  // Looked up by name (MIDI IN or MIDI OUT), created when missing. Throws
  // Exception for a name holding CR, LF or NUL.
  void addStaticAlias(const std::string& name, bool isInput);
  // Looked up by name without creating; a missing alias changes nothing.
  void removeStaticAlias(const std::string& name, bool isInput);

  // ---- Messages
  // The base shows nothing: this library has no console.
  virtual void ShowMessage(const std::string& text, TImportance importance);
  // ShowMessage with importance normal.
  virtual void LogMessageCallback(const std::string& text);
  void HandleException(const std::exception& e);
  // Questions and notes for the user; Confirm answers non-zero for yes.
  virtual int Confirm(const std::string& text) = 0;
  virtual void FYI(const std::string& text) = 0;
  virtual void ErrorDlg(const std::string& text) = 0;
  bool IsVerbose() const { return verbose_.load(); }
  bool IsDebug() const { return debug_.load(); }
  bool HasTimeStamps() const { return timeStamps_.load(); }
  // Each sets the mode, then CheckLogger.
  void SetVerbose(bool on);
  void SetDebug(bool on);
  // Called after every change of a mode (verbose, debug, time stamps); the
  // base has no logger of its own to adjust and does nothing.
  virtual void CheckLogger();

  // ---- Installation: nothing to install on this platform; each does
  // nothing.
  void Install();
  void UnInstall();
  void AddAllowedPublicKey(const std::string& name, const std::string& key, int flag);

  // ---- TTimerListener: the object is no timer's listener; 0 would stop
  // the timer.
  int OnTimer() override;

  // ---- ErrorMessageCallback: on the reporting thread. "ERROR:\n" + text as
  // an error message.
  void OnErrorMessage(void* sender, ErrorMessageType type, const std::string& text) override;

  // ---- TProjectRawListener: on the thread that changed the project.
  void OnProjectLoaded(TPresetHandler*) override {}
  // Phase 5, alias assignment (deferred to the load's own while this
  // object's load replaces the project) and the listeners' notice.
  void OnProjectClosed(TPresetHandler* project) override;
  void OnProjectPropertyChange(TPresetHandler*) override {}
  void OnProjectPresetListChange(TPresetHandler*) override {}
  void OnPresetActiveChange(TPresetHandler*, TTransList*, int32_t) override {}
  void OnPresetPropertyChange(TPresetHandler*, TTransList*) override {}
  void OnPresetTranslatorListChange(TPresetHandler*, TTransList*) override {}
  void OnTranslatorActionChange(TPresetHandler*, TTransList*, TTransMsg*) override {}

  // ---- Engine; null once Close has deleted it.
  TTransEngine* GetEngine() const { return engine_.get(); }
  TPresetHandler* GetPresetHandler() const;

  // ---- Process-wide
  // Appends the listener unless it is null, listed, or the application
  // object was freed already.
  static void AddListener(QVMasterListener* listener);
  static void RemoveListener(QVMasterListener* listener);
  // Empty while none was set.
  static std::string GetProgramFilename();
  // Nothing for an empty path.
  static void SetProgramFilename(const std::string& path);
  // FreeQVMaster (app/QVMasterInstance.h).
  static void Free();

 protected:
  // The command-line results record that Create makes: both files empty.
  virtual std::unique_ptr<TQVCommandLineParams> createCommandLineParams();

  // Calls the function with every listener, in list order, from a copy of
  // the list taken first.
  template <typename Call>
  static void NotifyListeners(Call&& call) {
    for (QVMasterListener* each : ListenerSnapshot()) call(*each);
  }

 private:
  static std::vector<QVMasterListener*> ListenerSnapshot();
  // The listener list and the program file name; deleted by the destructor.
  static void ForgetStatics();
  // The steps of pass 2 of ParseCommands that take an argument; each
  // removes the option at index and what it consumed.
  void ParseSettingsOption(TStringList& args, int index);
  void ParseProjectOption(TStringList& args, int index, bool isOption, bool add);
  void ParseMidiDeviceOption(TStringList& args, int index, bool isInput);
  void ParseVirtualPortOption(TStringList& args, int index, bool atLeast);
  void SetVirtualPortCount(int count, bool atLeast);
  // Creates the per-user settings folder when the file is to lie in it.
  static void PrepareSettingsFolder(const std::string& file);
  // The used aliases and the static aliases.
  void FillAliasesInUse(TMidiAliasList& list);

  TQVCommandLineArgs arguments_;
  std::unique_ptr<TQVCommandLineParams> commandLineParams_;
  std::atomic<bool> commandsExecuted_{false};
  std::atomic<THQVHLState> phase_{hlsConstructed};
  std::string projectFile_;
  YLock lock_;  // held by openCloseDevsAccordingToUsedAliases
  std::atomic<bool> debug_{false};
  std::atomic<bool> verbose_{false};
  std::atomic<bool> timeStamps_{false};
  std::atomic<int> confirmProjectDocs_{1};
  std::unique_ptr<TTransEngine> engine_;
  TMidiAliasList staticAliases_;
  std::string settingsFile_;
  // The thread whose LoadProject replaces the project now.
  std::atomic<YThreadID> loadingThread_{0};
};
