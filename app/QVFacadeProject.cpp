// The facade's project operations: the author fields, opening, starting,
// closing, saving with optional signing, the readable text exports and the
// timer names.
#include <memory>
#include <string>

#include "app/QVFacade.h"
#include "app/QVProjectEdit.h"
#include "app/QVSigningSettings.h"
#include "app/TQVMaster.h"
#include "base/Exception.h"
#include "base/TStringList.h"
#include "engine/PresetHandler.h"
#include "engine/ProjectFile.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"

namespace {

// The key name under which the facade signs saved projects.
constexpr char kSigningKeyName[] = "[Cglxse Dnq Fwixcjff]";

// Turns a failed write into an exception that names the file. Both text exports call it after
// their lock scope has ended, so the project is not locked while the disk is written.
void saveTextFile(const TStringList& lines, const std::string& file) {
  if (!lines.SaveToFile(file)) throw Exception("Error: cannot save file " + file);
}

}  // namespace

std::string QVFacade::getAuthorName() const { return FacadeProject().GetAuthorName(); }
std::string QVFacade::getAuthorContact() const { return FacadeProject().GetAuthorContact(); }
std::string QVFacade::getAuthorComments() const { return FacadeProject().GetComments(); }
std::string QVFacade::getAuthorWWW() const { return FacadeProject().GetAuthorWWW(); }
std::string QVFacade::getAuthorCopyright() const { return FacadeProject().GetAuthorCopyright(); }

// The edit scope is opened on the same project that is changed and lasts until the field is
// stored. The four setters below work the same way.
void QVFacade::setAuthorName(const std::string& text) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  project.SetAuthorName(text);
}

void QVFacade::setAuthorContact(const std::string& text) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  project.SetAuthorContact(text);
}

void QVFacade::setAuthorComments(const std::string& text) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  project.SetComments(text);
}

void QVFacade::setAuthorWWW(const std::string& text) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  project.SetAuthorWWW(text);
}

void QVFacade::setAuthorCopyright(const std::string& text) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  project.SetAuthorCopyright(text);
}

TStringList QVFacade::openProject(const std::string& file, bool start) {
  // LoadProject takes no file name, so the name has to be set first. If the load fails, nothing
  // here puts the former name back.
  application_.SetProjectFile(file);
  if (!application_.LoadProject(false, false, start)) throw Exception("Error loading project");
  TStringList presets;
  // Read after the load, so the list describes the new project. getPresetList takes the project
  // lock itself.
  getPresetList(presets);
  return presets;
}

bool QVFacade::startProject() { return application_.StartProject(false, false); }

bool QVFacade::restartProject() { return application_.ResetProject(); }

void QVFacade::closeProject() { FacadeProject().Close(); }

// Reads the key, saves, then reports. Without a signer name no key is read and the save is plain.
// With a name and a non-empty key the save is signed. With a name but a key that cannot be read,
// the file is saved plain and the exception follows.
bool QVFacade::saveProject(const std::string& file) {
  TPresetHandler& project = FacadeProject();
  const std::string signerName = signing_.GetSignerName();
  std::unique_ptr<TWipedText> key;
  std::string keyFailure;
  if (!signerName.empty()) {
    try {
      key = std::make_unique<TWipedText>(signing_.ReadKey());
    } catch (const Exception& e) {
      // The failure is kept back as text instead of leaving the method, because the project is
      // still to be saved.
      keyFailure = e.what();
    }
  }
  int saved;
  {
    // The lock is taken only now, so reading the key does not hold it.
    TProjectLockScope readLock(project.getProjectLock(), 0);
    // Signed in memory, so that the file is replaced once. The save clears
    // the signed flag; only a signing that succeeded sets it.
    saved = key != nullptr && !key->Get().empty()
                ? project.SaveSigned(file, &application_, key->Get(), kSigningKeyName, signerName)
                : project.Save(file, &application_);
  }
  // A key that could not be read is reported once the project is saved plain.
  if (!keyFailure.empty()) throw Exception(keyFailure);
  // A save that returns 0 is reported as false and not as an exception.
  return saved != 0;
}

void QVFacade::saveProjectAsTextFile(const std::string& file) {
  TPresetHandler& project = FacadeProject();
  TStringList lines;
  {
    TProjectLockScope readLock(project.getProjectLock(), 0);
    // The lines are gathered under the lock and are local from then on, so the file can be written
    // without it.
    project.ExportAsText(lines);
  }
  saveTextFile(lines, file);
}

void QVFacade::savePresetAsTextFile(const std::string& file, int32_t preset) {
  TPresetHandler& project = FacadeProject();
  TStringList lines;
  {
    TProjectLockScope readLock(project.getProjectLock(), 0);
    const TTransList* found = project.GetPreset(preset);
    // An unknown preset ends the call quietly: no file is written and no exception is thrown.
    if (found == nullptr) return;
    lines.Add("--------------- Preset " + found->GetDisplayName());
    lines.Add("\n");
    for (int32_t i = 0; i < found->GetCount(); ++i) {
      // getClipboardString takes the project lock again while this scope holds it, so the lock has
      // to allow nested read scopes on one thread.
      lines.Add(getClipboardString(found->GetTranslatorUnsafe(i), i));
    }
  }
  saveTextFile(lines, file);
}

std::string QVFacade::getClipboardString(const TTransMsg* translator, int32_t index) {
  if (translator == nullptr) {
    throw Exception("internal error: translator not found [getClipboardString]");
  }
  TStringList lines;
  {
    TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
    translator->ExportAsText(lines, index, -1);
  }
  return lines.GetText();
}

void QVFacade::getTimerNames(TStringList& list) { FacadeProject().GetTimerNames(list); }

// Asks the application directly because FacadeProject() returns a reference and cannot say that
// there is no project. In that case the result equals getSupportedProjectFileVersion().
int32_t QVFacade::getLoadedProjectFileVersion() const {
  const TPresetHandler* project = application_.GetPresetHandler();
  return project != nullptr ? project->GetVersion() : ProjectFileVersion;
}

int32_t QVFacade::getSupportedProjectFileVersion() { return ProjectFileVersion; }
