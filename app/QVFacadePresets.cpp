// The facade's preset operations: queries and edits by preset index, the
// preset lists the interface shows, the name-based twins, and presets as a
// whole (names, exports, clipboard lines).
#include <optional>
#include <string>

#include "app/QVFacade.h"
#include "app/QVFacadeLookups.h"
#include "app/QVFacadeTexts.h"
#include "app/QVProjectEdit.h"
#include "engine/PresetHandler.h"
#include "engine/TransList.h"

namespace {

// Reads and changes the presets of the project, addressed by index or by name. Edits open a
// TQVProjectEdit before they look the preset up, so the index still fits when the change is made.
// A preset that does not exist is dealt with in two ways: some methods leave it to PresetAt,
// PresetWithList or PresetNamed, passing an operation name along, while others test for null and
// answer with false, nullopt or an unchanged list. The info lists for one preset and for the whole
// project are built by the same helper, AddPresetInfo.
constexpr char kAlwaysActivePresetName[] = "(always active)";

}  // namespace

bool QVFacade::isPresetIndexValid(int32_t preset) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  return project.GetPreset(preset) != nullptr;
}

int32_t QVFacade::getTranslatorCount(int32_t preset) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  return PresetAt(project, preset, "getPresetCount").GetCount();
}

bool QVFacade::isEnabled(int32_t preset) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  return PresetWithList(project, preset, "isEnabled").IsActive() != 0;
}

void QVFacade::setEnabled(int32_t preset, bool active) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  PresetWithList(project, preset, "setEnabled").SetActive(active ? 1 : 0);
}

bool QVFacade::IsAlwaysActivePresetSwitchIgnore(int32_t preset) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  return PresetWithList(project, preset, "IsAlwaysActivePresetSwitchIgnore").IsAlwaysActive() != 0;
}

void QVFacade::SetAlwaysActivePresetSwitchIgnore(int32_t preset, bool on) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  PresetWithList(project, preset, "SetAlwaysActivePresetSwitchIgnore").SetAlwaysActive(on ? 1 : 0);
}

void QVFacade::renamePreset(int32_t preset, const std::string& name) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  PresetWithList(project, preset, "renamePreset").Rename(name);
}

bool QVFacade::movePreset(int32_t preset, int32_t to) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  // Called for its check alone; the returned preset is not needed. The destination is not checked
  // here but left to MovePreset, whose answer becomes the result.
  PresetWithList(project, preset, "movePreset");
  return project.MovePreset(preset, to, 1) != 0;
}

bool QVFacade::delPreset(int32_t preset) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  // Checks the index before anything is deleted. The reference is dropped at once, as it would not
  // outlast the deletion below.
  PresetAt(project, preset, "delPreset");
  return project.DelPreset(preset) != 0;
}

TStringList QVFacade::addPreset(const std::string& name) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  TStringList info;
  // Relies on AddPreset putting the new preset at the end: with 3 presets before the call the
  // count is now 4 and the info comes from index 3. If nothing was added, the list returned is
  // empty.
  if (project.AddPreset(name) != 0) AddPresetInfo(info, *project.GetPreset(project.GetCount() - 1));
  return info;
}

TStringList QVFacade::getPresetNames() {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  TStringList names;
  for (int32_t i = 0; i < project.GetCount(); ++i) {
    // The unchecked getter fits here because i stays below the count and the lock is held for the
    // whole loop.
    names.Add(project.GetPresetUnsafe(i)->GetDisplayName());
  }
  return names;
}

// Adds to the caller's list without clearing it, and leaves it as it is when the index has no
// preset.
void QVFacade::getPresetInfo(int32_t preset, TStringList& list) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  if (const TTransList* found = project.GetPreset(preset)) AddPresetInfo(list, *found);
}

// Takes no lock of its own, since getPresetInfo does. An unknown index gives an empty list.
TStringList QVFacade::getPreset(int32_t preset) {
  TStringList info;
  getPresetInfo(preset, info);
  return info;
}

// Appends the info of all presets in index order to one flat list, behind whatever the caller
// already has in it.
void QVFacade::getPresetList(TStringList& list) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  for (int32_t i = 0; i < project.GetCount(); ++i) AddPresetInfo(list, *project.GetPresetUnsafe(i));
}

// With alwaysActive set the name is ignored and the first preset carrying that flag is returned:
// with such presets at 2 and 5 the answer is 2. No match gives -1.
int32_t QVFacade::isPreset(const std::string& name, bool alwaysActive) {
  TPresetHandler& project = FacadeProject();
  if (!alwaysActive) return project.FindPreset(name);
  TProjectLockScope readLock(project.getProjectLock(), 0);
  for (int32_t i = 0; i < project.GetCount(); ++i) {
    if (project.GetPresetUnsafe(i)->IsAlwaysActive() != 0) return i;
  }
  return -1;
}

// A fixed text, not the name of a preset found in the project; isPreset with alwaysActive set
// finds an actual one.
std::string QVFacade::getAlwaysActivePresetName() const { return kAlwaysActivePresetName; }

void QVFacade::setEnabled(const std::string& presetName, bool active) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  // The name is resolved to an index and used at once in the same edit scope. The unchecked getter
  // relies on PresetNamed returning just indexes of existing presets.
  project.GetPresetUnsafe(PresetNamed(project, presetName, "setEnabled"))
      ->SetActive(active ? 1 : 0);
}

bool QVFacade::delPreset(const std::string& presetName) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  return project.DelPreset(PresetNamed(project, presetName, "delPreset")) != 0;
}

// ---- Presets as a whole

int32_t QVFacade::getPresetCount() {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  return project.GetCount();
}

// nullopt means that there is no such preset, which keeps that case apart from a preset whose
// display name is empty.
std::optional<std::string> QVFacade::getPresetName(int32_t preset) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  const TTransList* found = project.GetPreset(preset);
  if (found == nullptr) return std::nullopt;
  return found->GetDisplayName();
}

std::optional<TStringList> QVFacade::exportPresetAsText(int32_t preset) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  const TTransList* found = project.GetPreset(preset);
  if (found == nullptr) return std::nullopt;
  TStringList lines;
  // The preset's index goes along because the text export takes it as an argument; the clipboard
  // export below does without.
  found->ExportAsText(lines, preset);
  return lines;
}

std::optional<TStringList> QVFacade::getPresetClipboardData(int32_t preset) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  TTransList* found = project.GetPreset(preset);
  if (found == nullptr) return std::nullopt;
  TStringList lines;
  found->ExportToStrings(lines);
  return lines;
}

// Takes lines in the form that getPresetClipboardData produces. The position is passed on as
// given, and false means that no preset was inserted.
bool QVFacade::addPresetFromClipboardData(const TStringList& lines, int32_t position) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  return project.InsertPresetFromExportedStrings(position, lines, nullptr) != 0;
}
