// The application object's project handling: loading, starting and
// following the project, alias assignment, the devices of the used aliases
// and the project's companion documents.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "actions/KeyNumberReport.h"
#include "app/TQVMaster.h"
#include "base/Exception.h"
#include "base/FileUtils.h"
#include "base/TIniFile.h"
#include "base/UString.h"
#include "base/YLock.h"
#include "base/YThread.h"
#include "engine/MidiAction.h"
#include "engine/PresetHandler.h"
#include "engine/ProjectFile.h"
#include "engine/TransEngine.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "keys/MsgCaptureManagerMac.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiManager.h"
#include "midi/MidiRouter.h"

namespace {

const std::string SLoadedProject = UString::ResourceString("Loaded Project file.");
const std::string SFProjectFileDoesNotExist =
    UString::ResourceString("ERROR: Project file does not exist: \n%s");
const std::string SFProjectFileIsFolder =
    UString::ResourceString("ERROR: Project file is a folder, not a file: \n%s");
const std::string SProjectDocs = UString::ResourceString(
    "The project has associated documentation in %s format.\nDo you want to open it now?");
const std::string SProjectWebsite =
    UString::ResourceString("The project has an associated web page.\nDo you want to see it now?");

constexpr char kOpenUsedPortsQuestion[] =
    "Do you want to open the MIDI ports used in this preset now?";
constexpr char kDeviceMissing[] =
    "Error: MIDI device '%s' does not exist\nPlease plug it in or assign a new device to this "
    "alias.";
constexpr char kDeviceUnusable[] = "Error: MIDI device '%s' cannot be used:\n%s";

// Also the order in which ShowProjectDocuments offers what it finds.
constexpr const char* kProjectDocExtensions[] = {".txt", ".pdf", ".html", ".htm",
                                                 ".rtf", ".ppt", ".doc",  ".url"};

// Serial ports count as input; an alias of any type but these two is looked up among the output
// devices.
bool isInputAlias(const TMidiAlias& alias) {
  return alias.Type == aliasMidiIn || alias.Type == aliasSerialPort;
}

// The cast gives null for a null action as well as for one of another kind, so callers may pass an
// empty action.
void addMidiActionAliases(const TTransAction* action, TMidiAliasList& list) {
  if (const auto* midi = dynamic_cast<const TTransMidiAction*>(action)) {
    list.Add(midi->GetAliasList());
  }
}

// Marks the calling thread as the one whose load replaces the project.
class TLoadingThreadScope {
 public:
  explicit TLoadingThreadScope(std::atomic<YThreadID>& thread) : thread_(thread) {
    thread_.store(YThread::getCurrentThreadID());
  }
  TLoadingThreadScope(const TLoadingThreadScope&) = delete;
  TLoadingThreadScope& operator=(const TLoadingThreadScope&) = delete;
  // Zero means that no load is running. The reset also happens when the load throws; otherwise a
  // later close on this thread would skip its alias assignment.
  ~TLoadingThreadScope() { thread_.store(0); }

 private:
  std::atomic<YThreadID>& thread_;
};

}  // namespace

// UpState first runs the phases that are still due. False means no file name, no project object, a
// missing file, or an Exception from reading, loading or starting. A StartProject that merely
// declines leaves the result true.
bool TQVMaster::LoadProject(bool add, bool showDocuments, bool start) {
  UpState(hlsProjectLoaded);
  if (commandLineParams_ != nullptr && !commandLineParams_->projectFile.empty()) {
    projectFile_ = commandLineParams_->projectFile;
    // The command line's file is taken once; later loads use what projectFile_ holds by then.
    commandLineParams_->projectFile.clear();
  }
  TPresetHandler* project = GetPresetHandler();
  if (projectFile_.empty() || project == nullptr) return false;
  // The copy makes all notices of this load name the same file, even if projectFile_ changes
  // meanwhile.
  const std::string file = projectFile_;
  if (!FileExists(file)) {
    // A path that names something other than a regular file is refused by
    // the reader, which says so.
    ErrorDlg(UString::FormatS1(DirExists(file) ? SFProjectFileIsFolder : SFProjectFileDoesNotExist,
                               file));
    return false;
  }
  NotifyListeners([&](QVMasterListener& each) { each.QVMaster_projectLoading(file); });
  // Set once QVMaster_projectLoaded has gone out, so that a failure in StartProject does not send
  // that notice again, while a failed read or load still sends it from the handler.
  bool starting = false;
  try {
    // The file is read and checked to its end before the engine is reset or
    // the open project closed, so a file that cannot be loaded costs nothing.
    TIniFile ini = ReadProjectFile(file, this);
    GetEngine()->reset();
    {
      TLoadingThreadScope loading(loadingThread_);
      // With add, the report skips the presets that were there before: if the project held 3, it
      // starts at index 3. Without add it starts at 0.
      const int32_t firstLoaded = add ? project->GetCount() : 0;
      project->LoadFromIni(ini, file, this, add, 0);
      ReportKeyNumbersThatNameNoKey(*project, firstLoaded, *this);
    }
    ShowMessage(SLoadedProject, imNormal);
    // Must come before StartProject, which refuses any other phase. It also follows the load,
    // because closing the old project sets the phase back to hlsStarted.
    phase_.store(hlsProjectLoaded);
    HandleAliasAssignments(true);
    NotifyListeners([&](QVMasterListener& each) { each.QVMaster_projectLoaded(file); });
    if (start) {
      starting = true;
      StartProject(showDocuments, false);
    }
    return true;
  } catch (const Exception& e) {
    ErrorDlg(e.what());
    if (!starting) {
      NotifyListeners([&](QVMasterListener& each) { each.QVMaster_projectLoaded(file); });
    }
    return false;
  }
}

bool TQVMaster::IsProjectNotEmpty() {
  TPresetHandler* project = GetPresetHandler();
  return project != nullptr && project->IsProjectNotEmpty() != 0;
}

// Starts the loaded project again, with the notices but without its documents; false when
// StartProject declines.
bool TQVMaster::ResetProject() { return StartProject(false, false); }

// quiet leaves out the started notice and the key capture warning only; the documents depend on
// showDocuments alone.
bool TQVMaster::StartProject(bool showDocuments, bool quiet) {
  if (HasCloseParam() || GetState() != hlsProjectLoaded) return false;
  GetPresetHandler()->StartProject();
  if (!quiet) {
    const std::string file = projectFile_;
    NotifyListeners([&](QVMasterListener& each) { each.QVMaster_projectStarted(file); });
    if (std::optional<std::string> warning = MsgCaptureManagerMac::KeyCaptureWarning())
      ShowMessage(*warning, imError);
  }
  if (showDocuments) ShowProjectDocuments(GetConfirmProjectDocs() != 0);
  return true;
}

void TQVMaster::CloseProject() {
  // The phase is not changed here but in OnProjectClosed, which the project calls because Init
  // registered this object as its listener.
  if (TPresetHandler* project = GetPresetHandler()) project->Close();
}

void TQVMaster::OnProjectClosed(TPresetHandler* /*project*/) {
  // Set before the listeners are told, so StartProject declines from here on until a load sets
  // hlsProjectLoaded again.
  phase_.store(hlsStarted);
  // A load of ours closes the old project with the project's write lock
  // held; the alias assignment asks for the MIDI manager's lock, whose holder
  // may wait for input that waits for the project lock. The load assigns
  // the aliases itself once the lock is released.
  if (loadingThread_.load() != YThread::getCurrentThreadID()) HandleAliasAssignments(false);
  NotifyListeners([](QVMasterListener& each) { each.QVMaster_projectClosed(); });
}

// Walks the default ports of the project, then for each preset its default ports and the MIDI
// actions of its translators, and last the routes. What the list held before is lost.
void TQVMaster::FillUsedAliases(TMidiAliasList& list) {
  list.clear();
  TPresetHandler* project = GetPresetHandler();
  if (project != nullptr) {
    list.Add(project->GetDefaultInPorts());
    list.Add(project->GetDefaultOutPorts());
    for (int32_t p = 0; p < project->GetCount(); ++p) {
      const TTransList* preset = project->GetPreset(p);
      if (preset == nullptr) continue;
      list.Add(preset->GetDefaultInPorts());
      list.Add(preset->GetDefaultOutPorts());
      for (int32_t t = 0; t < preset->GetCount(); ++t) {
        const TTransMsg* translator = preset->GetTransMsg(t);
        if (translator == nullptr) continue;
        addMidiActionAliases(translator->GetInAction(), list);
        addMidiActionAliases(translator->GetOutAction(), list);
      }
    }
  }
  // Routes are kept by the router, not by the project, so their aliases count even when there is
  // no project.
  const TMidiRoutes& routes = TMidiRouter::instance()->GetRoutes();
  for (int32_t r = 0; r < routes.GetCount(); ++r) {
    const TMidiRoute* route = routes.GetRoute(r);
    if (route == nullptr || !route->IsValid()) continue;
    list.Add(route->GetInputAlias());
    list.Add(route->GetOutputAlias());
  }
}

void TQVMaster::FillAliasesInUse(TMidiAliasList& list) {
  // Must come first: it clears the list, and static aliases added before it would be lost.
  FillUsedAliases(list);
  list.Add(staticAliases_);
}

// Gives each used alias without a device the device that bears the alias's own name. An input
// alias "Pads" with no device gets the input device "Pads" if there is one; otherwise it goes into
// undetected when report is set.
void TQVMaster::HandleAliasAssignments(bool report) {
  TMidiAliasList used;
  FillAliasesInUse(used);
  MidiManager* midi = MidiManager::instance();
  TMidiAliasManager* aliases = TMidiAliasManager::instance();
  TMidiAliasList undetected;
  for (int32_t i = 0; i < used.getCount(); ++i) {
    TMidiAlias* alias = used[i];
    // An assignment made earlier is kept, even if its device is not present now.
    if (!alias->DeviceName.empty()) continue;
    const bool isInput = isInputAlias(*alias);
    const std::string name = alias->Name.Get();
    const int index = midi->GetDevIndex(name, isInput);
    const MidiManagerDev* slot = index >= 0 ? midi->GetDevDescriptor(index, isInput) : nullptr;
    if (slot != nullptr) {
      // Name and type are passed back as they are, so only the device is new.
      aliases->ModifyAlias(name, alias->Type, name, slot->GetName(), true);
    } else if (report) {
      undetected.Add(alias);
    }
  }
  // Listeners are told even when undetected is empty, which lets them drop an earlier display;
  // they hear nothing when no alias is in use.
  if (report && used.getCount() > 0) {
    NotifyListeners(
        [&](QVMasterListener& each) { each.QVMaster_showUndetectedMidiAliases(undetected); });
  }
}

// Brings the open devices in line with the aliases in use. Both lists are complete before the
// question, so a refusal leaves every device's open state as it was. True means that opening or
// closing was tried, not that each device opened.
bool TQVMaster::openCloseDevsAccordingToUsedAliases(bool ask) {
  ScopedYLock hold(lock_);
  TMidiAliasList used;
  FillAliasesInUse(used);
  MidiManager* midi = MidiManager::instance();
  using Slot = std::pair<int, bool>;  // index, isInput
  // Indexes are counted separately for each direction, so input 2 and output 2 are different
  // slots. Two aliases on input 2 give one entry, and the device is opened once.
  std::vector<Slot> usedSlots;
  std::vector<Slot> toOpen;
  for (int32_t i = 0; i < used.getCount(); ++i) {
    const TMidiAlias* alias = used[i];
    const std::string device = alias->DeviceName.Get();
    if (device.empty()) continue;
    const bool isInput = isInputAlias(*alias);
    int index = midi->GetDevIndex(device, isInput);
    if (index < 0) index = midi->GetDevIndex(device, isInput, kMidiTypeCoreMidi, true);
    if (index < 0) continue;
    const Slot slot{index, isInput};
    if (std::find(usedSlots.begin(), usedSlots.end(), slot) != usedSlots.end()) continue;
    // Recorded before the open test, so a device that is already open counts as used and the
    // closing pass spares it.
    usedSlots.push_back(slot);
    const MidiManagerDev* dev = midi->GetDevDescriptor(index, isInput);
    if (dev != nullptr && !dev->IsOpen() && !dev->IsPending()) toOpen.push_back(slot);
  }
  std::vector<Slot> toClose;
  // Only open devices are collected; a pending one that no alias uses stays pending.
  for (const bool isInput : {false, true}) {
    for (int index = 0; index < midi->GetDevCount(isInput); ++index) {
      const MidiManagerDev* dev = midi->GetDevDescriptor(index, isInput);
      const Slot slot{index, isInput};
      if (dev != nullptr && dev->IsOpen() &&
          std::find(usedSlots.begin(), usedSlots.end(), slot) == usedSlots.end()) {
        toClose.push_back(slot);
      }
    }
  }
  if (toOpen.empty() && toClose.empty()) return false;
  if (ask && Confirm(kOpenUsedPortsQuestion) == 0) return false;
  for (const auto& [index, isInput] : toOpen) {
    midi->Open(index, isInput, false);
    // The outcome is read from the descriptor. Pending and not existing is reported as missing,
    // neither pending nor open as unusable with the last error; pending but existing gives no
    // message.
    const MidiManagerDev* dev = midi->GetDevDescriptor(index, isInput);
    if (dev == nullptr) continue;
    if (dev->IsPending() && !dev->Exists()) {
      ShowMessage(UString::FormatS1(kDeviceMissing, dev->GetName()), imError);
    } else if (!dev->IsPending() && !dev->IsOpen()) {
      ShowMessage(UString::FormatS2(kDeviceUnusable, dev->GetName(), dev->GetLastError()), imError);
    }
  }
  for (const auto& [index, isInput] : toClose) midi->Close(index, isInput, false, false);
  return true;
}

void TQVMaster::FillProjectDocExtensions(TStringList& list) {
  for (const char* extension : kProjectDocExtensions) list.Add(extension);
}

// A companion document has the project's path with another extension: for "Set.yqvp" these are
// "Set.txt", "Set.pdf" and so on. Each one found gets its own question, so several may open;
// without ask they open at once.
void TQVMaster::ShowProjectDocuments(bool ask) {
  TStringList extensions;
  FillProjectDocExtensions(extensions);
  for (int i = 0; i < extensions.GetCount(); ++i) {
    const std::string& extension = extensions.GetString(i);
    const std::string document = ChangeFileExt(projectFile_, extension);
    if (!FileExists(document)) continue;
    const std::string question = CompareText(extension, ".url") == 0
                                     ? SProjectWebsite
                                     : UString::FormatS1(SProjectDocs, extension);
    if (!ask || Confirm(question) != 0) ExecuteFile(document);
  }
}

bool TQVMaster::hasProjectDocuments() {
  // Create may put a default project's path into projectFile_ before anything is loaded; the
  // documents of such a file must not count.
  if (GetState() != hlsProjectLoaded) return false;
  TStringList extensions;
  FillProjectDocExtensions(extensions);
  for (int i = 0; i < extensions.GetCount(); ++i) {
    if (FileExists(ChangeFileExt(projectFile_, extensions.GetString(i)))) return true;
  }
  return false;
}
