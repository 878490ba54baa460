// The application object's life: construction and shutdown, the phases,
// messages, listeners and static aliases.
#include "app/TQVMaster.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "actions/KeyAction.h"
#include "app/QVMasterInstance.h"
#include "app/YeloSettingsDir.h"
#include "base/FileUtils.h"
#include "base/UString.h"
#include "engine/PresetHandler.h"
#include "engine/TimerManager.h"
#include "engine/TransEngine.h"
#include "keys/KeystrokeOutput.h"
#include "keys/MsgCaptureManager.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiManager.h"
#include "midi/YMidiFactory.h"
#include "primitives/YMutex.h"

namespace {

// The product name, from which the virtual ports' identifier base is made.
constexpr char kProductName[] = "Yelo's Ovanti";

constexpr char kNoProgramFile[] = "Error: TQVMaster must be initialized with program filename!";
constexpr char kProcessStarted[] = "Process started";
constexpr char kEnded[] = "ended.";
constexpr char kErrorPrefix[] = "ERROR:\n";

// The listener list (null until the first AddListener and after the object
// was freed) and the program file name, with their lock.
YMutex& staticsLock() {
  static YMutex lock;
  return lock;
}
std::unique_ptr<std::vector<QVMasterListener*>> listener;
std::optional<std::string> FExeFilename;

}  // namespace

TQVMaster::TQVMaster() {
  InitMidiManagerVirtualPortID(kProductName);
  engine_ = std::make_unique<TTransEngine>();
}

TQVMaster::~TQVMaster() {
  try {
    TQVMaster::Close();
  } catch (...) {
    // Nobody is left to hear of it; the shutdown below must still happen.
  }
  // Whatever Close did not get to: no device may deliver input into the
  // engine or through the thru routes while the shutdown registry deletes
  // the route table and the alias manager ahead of the MIDI manager.
  MidiManager::CloseAll(true);
  engine_.reset();
  SetGlobalErrorHandler(nullptr);
  ForgetQVMaster(this);
  ForgetStatics();
  YeloSystem::RemoveAutoDelete(this);
  YeloSystem::shutdown();
}

// ---- Phases

void TQVMaster::Create() {
  if (GetState() > hlsConstructed) return;
  phase_.store(hlsCreated);
  const std::string program = GetProgramFilename();
  if (program.empty()) {
    ErrorDlg(kNoProgramFile);
    return;
  }
  projectFile_ = ChangeFileExt(program, ".yqvp");
  const bool besideDefaultProject = FileExists(projectFile_);
  if (!besideDefaultProject) projectFile_.clear();
  settingsFile_ = ChangeFileExt(program, ".yqvs");
  if (!besideDefaultProject) {
    settingsFile_ = getYeloSettingsBaseDir() + "/" + ExtractFileName(settingsFile_);
  }
  SetGlobalErrorHandler(this);
  commandLineParams_ = createCommandLineParams();
}

void TQVMaster::Create(const std::string& programFile) {
  SetProgramFilename(programFile);
  Create();
}

void TQVMaster::Create(const std::string& programFile, const TStringList& arguments) {
  Create(programFile);
  SetCommandlineArgs(arguments);
}

void TQVMaster::Create(int argc, const char* const* argv) {
  TStringList arguments;
  std::string programFile;
  if (argv != nullptr) {
    if (argc > 0 && argv[0] != nullptr) programFile = argv[0];
    for (int i = 1; i < argc; ++i) {
      if (argv[i] != nullptr) arguments.Add(argv[i]);
    }
  }
  Create(programFile, arguments);
}

std::unique_ptr<TQVCommandLineParams> TQVMaster::createCommandLineParams() {
  return std::make_unique<TQVCommandLineParams>();
}

bool TQVMaster::Init() {
  if (GetState() > hlsCreated) return true;
  ShowMessage(kProcessStarted, imNormal);
  UpState(hlsInitialized);
  CheckLogger();
  // Outgoing keystrokes play even while the application's own window is
  // active.
  SetSuppressKeyOutWhenActive(0);
  // The capture manager is made here, so that it takes its place among the
  // singletons that go at shutdown; a project's start asks it whether to
  // warn (StartProject).
  MsgCaptureManager::instance();
  if (TPresetHandler* project = GetPresetHandler()) project->AddProjectListener(this);
  phase_.store(hlsInitialized);
  NotifyListeners([](QVMasterListener& each) { each.QVMaster_init(); });
  return true;
}

void TQVMaster::UpState(THQVHLState target) {
  if (target >= hlsClosed) {
    const THQVHLState phase = GetState();
    if (phase >= hlsSettingsLoaded && phase <= hlsProjectLoaded) SaveSettings();
    return;
  }
  if (target == hlsSettingsSaved) return;
  // Each step reads the phase again: the one before it moved it on.
  if (target >= hlsInitialized && GetState() <= hlsConstructed) Create();
  if (target >= hlsCommandLineParsed && GetState() <= hlsCreated) Init();
  if (target >= hlsSettingsLoaded && GetState() <= hlsInitialized) ParseCommandlineArgs();
  if (target >= hlsStarted && GetState() <= hlsCommandLineParsed) LoadSettings();
  if (target >= hlsProjectLoaded && GetState() <= hlsSettingsLoaded) Start();
}

void TQVMaster::Start() { Start(true); }

void TQVMaster::Start(bool resumeMidi) {
  if (HasCloseParam()) return;
  if (GetState() > hlsSettingsLoaded) return;
  UpState(hlsStarted);
  NotifyListeners([](QVMasterListener& each) { each.QVMaster_starting(); });
  if (resumeMidi) {
    MidiManager* midi = MidiManager::instance();
    // Resuming refreshes the device list and opens the devices the settings
    // named.
    if (midi->IsSuspended()) midi->SetSuspended(false);
  }
  phase_.store(hlsStarted);
  NotifyListeners([](QVMasterListener& each) { each.QVMaster_started(); });
}

void TQVMaster::Close() {
  if (GetState() > hlsSettingsSaved) return;
  UpState(hlsClosed);
  if (TTTManager::IsTransTimerManagerAllocated()) TTTManager::GetTransTimerManager()->RemoveAll();
  if (MidiManager::IsInstanceAllocated()) MidiManager::instance()->StopDetectingMIDIDeviceChanges();
  NotifyListeners([](QVMasterListener& each) { each.QVMaster_closing(); });
  ReleaseHeldKeys();
  MidiManager::CloseAll(true);
  const bool hadEngine = engine_ != nullptr;
  if (hadEngine && MidiManager::IsInstanceAllocated()) {
    // The engine does not leave the MIDI manager itself; a device opened
    // after this point must not reach the deleted engine.
    MidiManager* midi = MidiManager::instance();
    midi->SetMidiDataListener(nullptr);
    midi->SetMidiThruListener(nullptr);
  }
  engine_.reset();
  commandLineParams_.reset();
  phase_.store(hlsClosed);
  NotifyListeners([](QVMasterListener& each) { each.QVMaster_closed(); });
  if (hadEngine) ShowMessage(kEnded, imNormal);
}

int TQVMaster::OnTimer() { return 0; }

// ---- Messages

void TQVMaster::ShowMessage(const std::string& /*text*/, TImportance /*importance*/) {}

void TQVMaster::LogMessageCallback(const std::string& text) { ShowMessage(text, imNormal); }

void TQVMaster::CheckLogger() {}

void TQVMaster::SetVerbose(bool on) {
  verbose_.store(on);
  CheckLogger();
}

void TQVMaster::SetDebug(bool on) {
  debug_.store(on);
  CheckLogger();
}

void TQVMaster::HandleException(const std::exception& e) { ShowMessage(e.what(), imError); }

void TQVMaster::OnErrorMessage(void* /*sender*/, ErrorMessageType /*type*/,
                               const std::string& text) {
  ShowMessage(kErrorPrefix + text, imError);
}

// ---- Installation

void TQVMaster::Install() {}

void TQVMaster::UnInstall() {}

void TQVMaster::AddAllowedPublicKey(const std::string& /*name*/, const std::string& /*key*/,
                                    int /*flag*/) {}

// ---- Engine

TPresetHandler* TQVMaster::GetPresetHandler() const {
  return engine_ != nullptr ? engine_->GetPresetHandler() : nullptr;
}

// ---- Static aliases

void TQVMaster::addStaticAlias(TMidiAlias* alias) {
  if (alias != nullptr) staticAliases_.Add(alias);
}

void TQVMaster::removeStaticAlias(TMidiAlias* alias) {
  for (int32_t i = 0; i < staticAliases_.getCount(); ++i) {
    if (staticAliases_[i] == alias) {
      staticAliases_.remove(i);
      return;
    }
  }
}

void TQVMaster::addStaticAlias(const std::string& name, bool isInput) {
  addStaticAlias(TMidiAliasManager::instance()->GetAliasByName(
      name, isInput ? aliasMidiIn : aliasMidiOut, true));
}

void TQVMaster::removeStaticAlias(const std::string& name, bool isInput) {
  TMidiAlias* alias = TMidiAliasManager::instance()->GetAliasByName(
      name, isInput ? aliasMidiIn : aliasMidiOut, false);
  if (alias != nullptr) removeStaticAlias(alias);
}

// ---- Process-wide

void TQVMaster::AddListener(QVMasterListener* added) {
  YMutexLock hold(staticsLock());
  if (added == nullptr || wasQVMasterFreed()) return;
  if (listener == nullptr) listener = std::make_unique<std::vector<QVMasterListener*>>();
  if (std::find(listener->begin(), listener->end(), added) == listener->end()) {
    listener->push_back(added);
  }
}

void TQVMaster::RemoveListener(QVMasterListener* removed) {
  YMutexLock hold(staticsLock());
  if (listener == nullptr) return;
  const auto found = std::find(listener->begin(), listener->end(), removed);
  if (found != listener->end()) listener->erase(found);
}

std::vector<QVMasterListener*> TQVMaster::ListenerSnapshot() {
  YMutexLock hold(staticsLock());
  return listener != nullptr ? *listener : std::vector<QVMasterListener*>();
}

void TQVMaster::ForgetStatics() {
  YMutexLock hold(staticsLock());
  FExeFilename.reset();
  listener.reset();
}

std::string TQVMaster::GetProgramFilename() {
  YMutexLock hold(staticsLock());
  return FExeFilename.value_or(std::string());
}

void TQVMaster::Free() { FreeQVMaster(); }

void TQVMaster::SetProgramFilename(const std::string& path) {
  if (path.empty()) return;
  YMutexLock hold(staticsLock());
  FExeFilename = path;
}
