// The facade's translator operations: the lookups by position and by name,
// the translators' display lists, their edits, and translators as a whole
// (names, exports, clipboard lines, action types).
#include <memory>
#include <string>

#include "app/QVFacade.h"
#include "app/QVFacadeLookups.h"
#include "app/QVFacadeTexts.h"
#include "app/QVProjectEdit.h"
#include "base/Exception.h"
#include "base/UString.h"
#include "engine/PresetHandler.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"

namespace {

constexpr char kGetTransMsgFromPreset[] = "getTransMsgFromPreset";
// Shared by both addTranslator overloads, so a failure names the same operation whichever way the
// preset was given.
constexpr char kAddTranslator[] = "add Translator";

// Call it with the project lock held. The lines are returned by value, so the caller can still use
// them once the lock is gone.
TStringList displayStrings(const TTransMsg& translator) {
  TStringList lines;
  AddTranslatorDisplayStrings(lines, translator);
  return lines;
}

}  // namespace

// ---- Lookups

TTransMsg* QVFacade::getTransMsgFromPreset(int32_t preset, int32_t translator) {
  TPresetHandler& project = FacadeProject();
  // This lock ends with the function, but the returned pointer lives on. A caller that goes on to
  // use the translator must hold the project lock itself, around both the call and the use, as
  // getTranslator does. The lock is then taken twice on one thread, so it has to allow nesting.
  TProjectLockScope readLock(project.getProjectLock(), 0);
  const TTransList& found = PresetAt(project, preset, kGetTransMsgFromPreset);
  // A negative index gets its own text, before the list is asked. Translator -1 in preset 2
  // reports "Translator list for Translator with index '-1', in preset with index '2'"; other
  // indexes that find nothing end in the null check below.
  if (translator < 0) {
    throw Exception(Format(
        "internal error: Translator list for Translator with index '%d', in preset with index "
        "'%d' not found [getTransMsgFromPreset]",
        translator, preset));
  }
  TTransMsg* result = found.GetTransMsg(translator);
  if (result == nullptr) {
    throw Exception(
        Format("internal error: Translator with index '%d' not found [getTransMsgFromPreset]",
               translator));
  }
  return result;
}

TTransMsg* QVFacade::getTransMsgFromPreset(const std::string& presetName,
                                           const std::string& translatorName) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  // The position FindPreset returns is not tested here. An unknown name is noticed through the
  // null from GetPreset, so the check below must stay.
  const TTransList* preset = project.GetPreset(project.FindPreset(presetName));
  if (preset == nullptr) {
    throw Exception("internal error: preset with name '" + presetName +
                    "' not found [getTransMsgFromPreset]");
  }
  TTransMsg* result = FindTranslatorNamed(*preset, translatorName);
  if (result == nullptr) {
    throw Exception("internal error: Translator with name '" + translatorName +
                    "' not found [getTransMsgFromPreset]");
  }
  return result;
}

TTransAction* QVFacade::getAction(int32_t preset, int32_t translator, bool incoming) {
  // The two getters hold the read lock for their lookup only, so a caller that uses the action
  // must hold the project lock itself. A missing preset or translator has already thrown inside
  // them; a null here means that the translator exists but has no action on the chosen side.
  TTransAction* action =
      incoming ? getInAction(preset, translator) : getOutAction(preset, translator);
  if (action == nullptr) {
    throw Exception(Format(
        "internal error: %s not found in translator with index '%d' in preset with index '%d' "
        "[getAction]",
        incoming ? "incoming trigger" : "outgoing action", translator, preset));
  }
  return action;
}

TTransAction* QVFacade::getInAction(int32_t preset, int32_t translator) {
  // Covers the lookup and the read of the action together, so the translator cannot be deleted
  // between the two. The result may be null, which getAction turns into an exception; direct
  // callers must check it.
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  return getTransMsgFromPreset(preset, translator)->GetInAction();
}

TTransAction* QVFacade::getOutAction(int32_t preset, int32_t translator) {
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  return getTransMsgFromPreset(preset, translator)->GetOutAction();
}

// ---- Display lists

TStringList QVFacade::getTranslators(int32_t preset) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  const TTransList& found = PresetAt(project, preset, "getTranslators");
  TStringList lines;
  for (int32_t i = 0; i < found.GetCount(); ++i) {
    AddTranslatorDisplayStrings(lines, *found.GetTranslatorUnsafe(i));
  }
  return lines;
}

TStringList QVFacade::getTranslator(int32_t preset, int32_t translator) {
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  return displayStrings(*getTransMsgFromPreset(preset, translator));
}

void QVFacade::getTransMsgDisplayStrings(const TTransMsg& translator, TStringList& list) {
  // The lock covers only the reading. The caller must make sure that the translator still exists
  // when the call is made.
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  AddTranslatorDisplayStrings(list, translator);
}

TStringList QVFacade::getTranslatorGeneralInfo(int32_t preset, int32_t translator) {
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  TStringList lines;
  AddTranslatorGeneralInfo(lines, *getTransMsgFromPreset(preset, translator));
  return lines;
}

bool QVFacade::isEnabled(int32_t preset, int32_t translator) {
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  return getTransMsgFromPreset(preset, translator)->IsActive() != 0;
}

bool QVFacade::isOutputOriginal(int32_t preset, int32_t translator) {
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  return getTransMsgFromPreset(preset, translator)->GetOutputOriginal() != 0;
}

// ---- Edits

TStringList QVFacade::setEnabled(int32_t preset, int32_t translator, bool active) {
  // Opened before the lookup and closed when the function ends, so finding the translator,
  // changing it and building the returned lines all belong to one edit. The return value is
  // complete before the edit closes. The other edits follow the same pattern.
  TQVProjectEdit edit(FacadeProject());
  TTransMsg& found = *getTransMsgFromPreset(preset, translator);
  found.SetActive(active ? 1 : 0);
  return displayStrings(found);
}

TStringList QVFacade::setEnableProcessing(int32_t preset, int32_t translator, bool stop) {
  TQVProjectEdit edit(FacadeProject());
  TTransMsg& found = *getTransMsgFromPreset(preset, translator);
  // The argument goes into the stop flag as it is: true sets the flag and does not switch
  // processing on. The flag is the third line of getTranslatorGeneralInfo.
  found.SetStop(stop ? 1 : 0);
  return displayStrings(found);
}

TStringList QVFacade::renameTranslator(int32_t preset, int32_t translator,
                                       const std::string& name) {
  TQVProjectEdit edit(FacadeProject());
  TTransMsg& found = *getTransMsgFromPreset(preset, translator);
  // Checked after the lookup, so a missing translator is reported first even when the name is
  // empty too. The old name is still in place when this throws.
  if (name.empty()) throw TranslatorNameEmpty("renameTranslator");
  found.SetName(name);
  return displayStrings(found);
}

void QVFacade::setTranslatorSwallow(int32_t preset, int32_t translator, bool swallow) {
  TQVProjectEdit edit(FacadeProject());
  // Swallowing is the inverse of the flag that isOutputOriginal reports: swallow true sets 0,
  // swallow false sets 1.
  getTransMsgFromPreset(preset, translator)->SetOutputOriginal(swallow ? 0 : 1);
}

TStringList QVFacade::addTranslator(int32_t preset, const std::string& name) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  TTransList& found = PresetAt(project, preset, kAddTranslator);
  // Held here until the list has accepted it, so an exception or a refusal by Add frees the
  // translator.
  auto translator = std::make_unique<TTransMsg>();
  translator->CreateEmpty(name);
  // Add refuses only a translator without a name.
  if (found.Add(translator.get()) < 0) throw TranslatorNameEmpty(kAddTranslator);
  // The list owns the translator from here on. It is released before its lines are built, so an
  // exception while building them cannot delete an object the list still holds.
  return displayStrings(*translator.release());
}

bool QVFacade::delTranslator(int32_t preset, int32_t translator) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  TTransList& found = PresetAt(project, preset, "delTranslator");
  // A bad index leaves as an exception, so false from this method means that Delete itself
  // declined.
  RequireTranslatorIndex(found, translator, "delTranslator");
  return found.Delete(translator, 1) != 0;
}

void QVFacade::moveTranslator(int32_t preset, int32_t from, int32_t to) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  TTransList& found = PresetAt(project, preset, "moveTranslator");
  // Both positions pass the same check before Move runs, so a bad one leaves the order untouched.
  RequireTranslatorIndex(found, from, "moveTranslator");
  RequireTranslatorIndex(found, to, "moveTranslator");
  found.Move(from, to);
}

// ---- Name-based twins

TStringList QVFacade::setEnabled(const std::string& presetName, const std::string& translatorName,
                                 bool active) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  // The result is dereferenced at once: PresetNamed is relied on to throw for an unknown name
  // rather than return a position without a preset.
  const TTransList& preset = *project.GetPreset(PresetNamed(project, presetName, "setEnabled"));
  TTransMsg* found = FindTranslatorNamed(preset, translatorName);
  if (found == nullptr) throw TranslatorNamedNotFound(translatorName, "setEnabled");
  found->SetActive(active ? 1 : 0);
  return displayStrings(*found);
}

bool QVFacade::delTranslator(const std::string& presetName, const std::string& translatorName) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  TTransList& preset = *project.GetPreset(PresetNamed(project, presetName, "delTranslator"));
  const TTransMsg* found = FindTranslatorNamed(preset, translatorName);
  if (found == nullptr) throw TranslatorNamedNotFound(translatorName, "delTranslator");
  // Delete wants a position, so the pointer is turned back into one within the same edit. After
  // this, found must not be used.
  return preset.Delete(preset.IndexOf(found), 1) != 0;
}

TStringList QVFacade::addTranslator(const std::string& presetName, const std::string& name) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  // The outer edit is open before the name is resolved, so the position still fits when the other
  // overload uses it. That overload opens its own edit inside this one, so edits must nest.
  return addTranslator(PresetNamed(project, presetName, kAddTranslator), name);
}

// ---- Translators as a whole

int32_t QVFacade::countTranslators(int32_t preset) {
  TPresetHandler& project = FacadeProject();
  TProjectLockScope readLock(project.getProjectLock(), 0);
  const TTransList* found = project.GetPreset(preset);
  // An unknown preset counts as 0 instead of throwing as in getTranslators, so 0 does not prove
  // that the preset exists.
  return found == nullptr ? 0 : found->GetCount();
}

std::string QVFacade::getTranslatorName(int32_t preset, int32_t translator) {
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  return getTransMsgFromPreset(preset, translator)->GetName();
}

TStringList QVFacade::exportTranslatorAsText(int32_t preset, int32_t translator) {
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  TStringList lines;
  // ExportAsText takes the translator index first and the preset second, the reverse of the
  // facade's own order. Both are int32_t, so a swap would compile.
  getTransMsgFromPreset(preset, translator)->ExportAsText(lines, translator, preset);
  return lines;
}

TStringList QVFacade::getTranslatorClipboardData(int32_t preset, int32_t translator) {
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  TStringList lines;
  getTransMsgFromPreset(preset, translator)->ExportToStrings(lines);
  return lines;
}

bool QVFacade::addTranslatorFromClipboardData(int32_t preset, const TStringList& lines,
                                              int32_t position) {
  TPresetHandler& project = FacadeProject();
  TQVProjectEdit edit(project);
  TTransList* found = project.GetPreset(preset);
  // An unknown preset gives false, just like a refused insertion, where addTranslator would throw.
  if (found == nullptr) return false;
  return found->InsertTranslatorFromExportedStrings(position, lines, nullptr) != 0;
}

TTransType QVFacade::getActionType(int32_t preset, int32_t translator, bool incoming) {
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  const TTransMsg& found = *getTransMsgFromPreset(preset, translator);
  // Asked of the translator, not of the action object, so there is no null action to report as in
  // getAction.
  return incoming ? found.GetTransInType() : found.GetTransOutType();
}
