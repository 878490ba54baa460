/*
 * Keeps a project's list of presets with its texts, default ports and usage totals, switches
 * presets on and off, and tells listeners about changes. The list is guarded by projectLock_ and
 * the texts by textLock_, which is taken inside the project lock where both are needed. Methods
 * hold the project lock again while calling one another, so it has to be re-entrant. Most edits
 * change the list under the write lock and send their notice after leaving it. Notices go through
 * notify, which drops many of them during an update; the outermost EndUpdate then sends two
 * general ones in their place.
 */
#include "engine/PresetHandler.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/UString.h"
#include "base/YThread.h"
#include "engine/MidiNoticeBatch.h"
#include "engine/PresetChangeAction.h"
#include "engine/TimerAction.h"
#include "engine/TransMsg.h"
#include "engine/Variables.h"
#include "midi/MidiAliasManager.h"

TPresetHandler::TPresetHandler(TGlobalTranslateParams* params, TProjectRawListener* rawListener)
    : params_(params) {
  listeners_.Add(rawListener);
  TMidiRouter::instance()->AddRouteChangeListener(this);
  // Set after the registration, so that leaveRouteTable knows there is something to take back.
  routeListenerRegistered_.store(true);
}

TPresetHandler::~TPresetHandler() {
  // The order matters: the listeners must still be in the list to hear of the destruction. They
  // are cleared next, so the notices from Close reach just the global listeners.
  FireInstanceDestroyed();
  listeners_.Clear();
  leaveRouteTable();
  Close();
}

void TPresetHandler::leaveRouteTable() {
  // The exchange lets one caller through, so Kill followed by the destructor removes the listener
  // once. The router is used only if it exists already.
  if (routeListenerRegistered_.exchange(false) && TMidiRouter::IsInstanceAllocated()) {
    TMidiRouter::instance()->RemoveRouteChangeListener(this);
  }
}

// Does the destructor's work without the notice of destruction; the object stays and may be
// destroyed later, as each step can be repeated.
void TPresetHandler::Kill() {
  listeners_.Clear();
  leaveRouteTable();
  Close();
}

// Works in stages: take the presets out under the lock, deactivate and delete them without it,
// clear the other data under the lock again, then send the notices.
void TPresetHandler::Close() {
  bool wasNotEmpty;
  std::vector<std::unique_ptr<TTransList>> removed;
  {
    TProjectLockScope lock(projectLock_, 1);
    // Read before anything is removed, because it decides at the end whether listeners hear of a
    // closed project. The call takes the read lock inside the write lock held here.
    wasNotEmpty = IsProjectNotEmpty() != 0;
    if (presets_.getCount() > 0) {
      // Space is set aside first, so that adding a stolen preset cannot fail for lack of memory
      // while nobody owns it.
      removed.reserve(presets_.getCount());
      while (presets_.getCount() > 0) removed.emplace_back(presets_.steal(0));
      {
        YMutexLock guard(textLock_);
        filename_.clear();
      }
      FireProjectPropertyChange();
    }
  }

  // The presets are no longer in the list, so they are switched off and deleted without holding up
  // threads that wait for the lock.
  for (const auto& preset : removed) preset->SetActive(0);
  removed.clear();

  TMidiNoticeBatch midiNotices;
  {
    TProjectLockScope lock(projectLock_, 1);
    for (const auto& section : security_.GetSections()) security_.EraseSection(section.first);
    if (TMidiRouter::IsInstanceAllocated()) TMidiRouter::instance()->RemoveAll();
    if (TMidiAliasManager::IsInstanceAllocated()) TMidiAliasManager::instance()->ClearProjectUse();
    {
      YMutexLock guard(textLock_);
      authorName_.clear();
      authorContact_.clear();
      comments_.clear();
      authorWWW_.clear();
      authorCopyright_.clear();
    }
    defaultInPorts_.clear();
    defaultOutPorts_.clear();
    hasSecurity_.store(0);
    signed_.store(0);
    // An empty project starts again with the same default version and with neither security nor
    // signature set.
    version_.store(2);
    setUsageDirty();
  }
  // The route table's notice of the removal goes out here, after the lock
  // (inside a load, when the load's batch ends); Close reports the change
  // itself.
  closingThread_.store(YThread::getCurrentThreadID());
  // While the thread's id is stored, OnMidiRouteListChanged ignores notices on this thread but
  // still reports those on other threads. The id is reset on both ways out, since a leftover one
  // would silence later route changes.
  try {
    midiNotices.End();
  } catch (...) {
    closingThread_.store(0);
    throw;
  }
  closingThread_.store(0);

  // Closing a project that was empty already sends none of these three notices.
  if (wasNotEmpty) {
    FireProjectPropertyChange();
    FireProjectPresetListChanged();
    FireProjectClosed();
  }
}

// ---- Presets

int32_t TPresetHandler::findPresetLocked(const std::string& name) const {
  // The caller must hold the project lock, for the position is valid just as long as the list
  // cannot change. With equal names the first one wins.
  for (int32_t i = 0; i < presets_.getCount(); ++i) {
    if (presets_[i]->RawNameEquals(name)) return i;
  }
  return -1;
}

int32_t TPresetHandler::FindPreset(const std::string& name) {
  TProjectLockScope lock(projectLock_, 0);
  return findPresetLocked(name);
}

int32_t TPresetHandler::IndexOfPreset(const TTransList* preset) {
  TProjectLockScope lock(projectLock_, 0);
  // Compares pointers and never follows the one passed in, so a preset already deleted simply
  // gives -1 unless its address is in use again.
  for (int32_t i = 0; i < presets_.getCount(); ++i) {
    if (presets_[i] == preset) return i;
  }
  return -1;
}

TTransList* TPresetHandler::FindPresetByTransMsg(const TTransMsg* translator) {
  TProjectLockScope lock(projectLock_, 0);
  for (int32_t i = 0; i < presets_.getCount(); ++i) {
    if (presets_[i]->IndexOf(translator) >= 0) return presets_[i];
  }
  return nullptr;
}

// Adds an unnamed preset and sends no list notice; InsertPreset adds both. The list owns the
// result, and the caller gets a borrowed pointer.
TTransList* TPresetHandler::CreatePreset(int32_t index) {
  TProjectLockScope lock(projectLock_, 1);
  auto* preset = new TTransList(1);
  preset->setTranslateParams(params_);
  preset->setOwner(this);
  // A negative index means the front; the upper end is not adjusted here.
  const int32_t at = index < 0 ? 0 : index;
  try {
    // The list takes ownership when the insert succeeds; if it throws, the preset still belongs to
    // this function and is deleted.
    presets_.insert(at, preset);
  } catch (...) {
    delete preset;
    throw;
  }
  return preset;
}

int TPresetHandler::InsertPreset(int32_t index, const std::string& name) {
  {
    // One write lock covers the search, the creation and the naming, so two threads cannot both
    // find a name free and add it.
    TProjectLockScope lock(projectLock_, 1);
    if (findPresetLocked(name) >= 0) return 0;
    CreatePreset(index)->SetRawName(name);
  }
  FireProjectPresetListChanged();
  return 1;
}

int TPresetHandler::DelPreset(int32_t index) {
  TTransList* removed = nullptr;
  {
    TProjectLockScope lock(projectLock_, 1);
    // An index outside the list leaves the pointer null, which deleteRemovedPreset answers with 0.
    if (index >= 0 && index < presets_.getCount()) removed = presets_.steal(index);
  }
  return deleteRemovedPreset(removed);
}

int TPresetHandler::DelPreset(TTransList* preset) {
  TTransList* removed = nullptr;
  {
    TProjectLockScope lock(projectLock_, 1);
    for (int32_t i = 0; i < presets_.getCount() && removed == nullptr; ++i) {
      if (presets_[i] == preset) removed = presets_.steal(i);
    }
    // A preset that is not in the list gives -1, where the overload with an index gives 0.
    if (removed == nullptr) return -1;
  }
  return deleteRemovedPreset(removed);
}

int TPresetHandler::deleteRemovedPreset(TTransList* removed) {
  // The totals are marked for a recount even if no preset was found; that costs one more count and
  // nothing else.
  setUsageDirty();
  if (removed == nullptr) return 0;
  // Out of the list, no walk can reach it: its translators are released
  // and its own notice goes out without the lock.
  delete removed;
  FireProjectPresetListChanged();
  return 1;
}

int TPresetHandler::MovePreset(int32_t from, int32_t to, int notify) {
  {
    TProjectLockScope lock(projectLock_, 1);
    const int32_t count = presets_.getCount();
    // Has to come before the clamping, which needs an upper limit that is not below 0.
    if (count == 0) return 0;
    from = std::clamp(from, 0, count - 1);
    to = std::clamp(to, 0, count - 1);
    if (from == to) return 0;
    const int32_t low = std::min(from, to);
    const int32_t high = std::max(from, to);
    TTransList* moving = presets_.steal(low);
    presets_.insert(high, moving);
  }
  if (notify) FireProjectPresetListChanged();
  return 1;
}

void TPresetHandler::SortPresets() {
  {
    TProjectLockScope lock(projectLock_, 1);
    // Keyed by name and then position, so that equal names keep their order.
    struct Entry {
      std::string name;
      int32_t position;
      TTransList* preset;
    };
    std::vector<Entry> sorted;
    sorted.reserve(presets_.getCount());
    for (int32_t i = 0; i < presets_.getCount(); ++i) {
      sorted.push_back({presets_[i]->GetDisplayName(), i, presets_[i]});
    }
    // Sorts by character code, so "Zoo" comes before "apple". Two presets called "A" at positions
    // 1 and 4 stay in that order.
    std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
      return a.name != b.name ? a.name < b.name : a.position < b.position;
    });
    while (presets_.getCount() > 0) presets_.steal(presets_.getCount() - 1);
    // The pointers go back into a list that was emptied by stealing, so no preset is deleted or
    // copied and pointers held elsewhere stay valid.
    for (const Entry& entry : sorted) presets_.add(entry.preset);
  }
  FireProjectPresetListChanged();
}

TTransList* TPresetHandler::ClonePreset(const TTransList* preset) {
  if (preset == nullptr) return nullptr;
  // The clone goes to the end of the list and gets its translators and settings from Assign. A
  // name it shares with the source can be changed with MakeUniqueName.
  TTransList* clone = CreatePreset(GetCount());
  clone->Assign(*preset);
  return clone;
}

// ---- Activation

int TPresetHandler::ChangePresetIndex(int32_t index, ErrorMessageCallback* callback) {
  // The read lock keeps the presets alive when the switch runs on the
  // dispatcher thread while the interface edits the project.
  TProjectLockScope lock(projectLock_, 0);
  bool matched = false;
  for (int32_t i = 0; i < presets_.getCount(); ++i) {
    TTransList* preset = presets_[i];
    if (i == index) {
      matched = true;
      // Stored before the activation, so that whoever reacts to it by asking for the first active
      // preset gets an always active one that was selected.
      selectedAlwaysActive_.store(preset->IsAlwaysActive());
      preset->SetActive(1);
      if (preset->IsAlwaysActive()) FirePresetPropertyChange(preset);
    } else if (!preset->IsAlwaysActive()) {
      // Presets that are always active are left out here, so selecting another preset does not
      // switch them off.
      preset->SetActive(0);
    }
  }
  // -1 selects nothing: the loop has switched off the ordinary presets, and a selected always
  // active one loses its mark. The notice carries a null preset.
  if (index == -1) {
    if (selectedAlwaysActive_.exchange(0)) FirePresetPropertyChange(nullptr);
    return 1;
  }
  // By now the ordinary presets are off even though the index was not found; DoPresetActiveChange
  // therefore tests it with IsIndexValid before coming here.
  if (!matched) {
    if (callback != nullptr) {
      callback->OnErrorMessage(this, 0, Format("Preset index %d out of bounds.", index));
    }
    return 0;
  }
  return 1;
}

int TPresetHandler::ChangePreset(const std::string& name, ErrorMessageCallback* callback) {
  // Held over the search and the switch, so the position found still belongs to the same preset.
  TProjectLockScope lock(projectLock_, 0);
  const int32_t index = findPresetLocked(name);
  if (index >= 0) return ChangePresetIndex(index, callback);
  if (callback != nullptr) {
    callback->OnErrorMessage(this, 1, Format("Preset '%s' not found.", name.c_str()));
  }
  return 0;
}

void TPresetHandler::switchCyclic(bool forward) {
  TProjectLockScope lock(projectLock_, 0);
  const int32_t count = presets_.getCount();
  if (count == 0) return;
  int32_t fallback = -1;
  int32_t start = -1;
  int32_t target = -1;
  // Two rounds are enough to find the active preset and the next one behind it. With three
  // ordinary presets and the last active, going forward sets start to 2 at step 2 and target to 0
  // at step 3. A single active preset becomes its own target.
  for (int32_t step = 0; step < 2 * count && target < 0; ++step) {
    // Backwards with three presets the positions run 2, 1, 0, 2, 1, 0.
    const int32_t i = forward ? step % count : count - 1 - step % count;
    TTransList* preset = presets_[i];
    if (preset->IsAlwaysActive()) continue;
    if (fallback < 0) fallback = i;
    if (start < 0) {
      if (preset->IsActive()) start = i;
    } else {
      target = i;
    }
  }
  // With no ordinary preset active, the first one met is taken: the lowest position going forward,
  // the highest going back. If all are always active, fallback is -1 too and nothing changes.
  if (target < 0) target = fallback;
  if (target >= 0) ChangePresetIndex(target, nullptr);
}

void TPresetHandler::NextPreset() { switchCyclic(true); }

void TPresetHandler::PreviousPreset() { switchCyclic(false); }

int TPresetHandler::IsPresetValid(int32_t& index, const std::string& name) {
  // The caller's index is overwritten in both cases and is -1 after a failure.
  index = FindPreset(name);
  if (index >= 0) return 1;
  if (params_ != nullptr && params_->getLogGeneral()) {
    params_->Log(Format("Cannot find preset named '%s'", name.c_str()));
  }
  return 0;
}

int TPresetHandler::IsIndexValid(int32_t index) {
  if (index >= 0 && index < GetCount()) return 1;
  if (params_ != nullptr && params_->getLogGeneral()) {
    params_->Log(Format("Cannot find preset with index %d", index));
  }
  return 0;
}

void TPresetHandler::DoPresetActiveChange(TTransAction* /*sender*/, TPresetChangeType type,
                                          const std::string& name, int32_t number) {
  // The lock spans the check and the access by index, so a preset cannot be removed between the
  // two.
  TProjectLockScope lock(projectLock_, 0);
  int32_t index = -1;
  switch (type) {
    case PresetChangeActivateOnlyNext: NextPreset(); break;
    case PresetChangeActivateOnlyPrevious: PreviousPreset(); break;
    case PresetChangeActivateOnlyNamed:
      if (IsPresetValid(index, name)) ChangePreset(name, nullptr);
      break;
    case PresetChangeActivateOnlyNumbered:
      if (IsIndexValid(number)) ChangePresetIndex(number, nullptr);
      break;
    case PresetChangeActivateNamed:
      // Calls SetActive on this one preset, without ChangePresetIndex, so the others keep their
      // state.
      if (IsPresetValid(index, name)) presets_[index]->SetActive(1);
      break;
    case PresetChangeActivateNumbered:
      if (IsIndexValid(number)) presets_[number]->SetActive(1);
      break;
    case PresetChangeDeactivateNamed:
      if (IsPresetValid(index, name)) presets_[index]->SetActive(0);
      break;
    case PresetChangeDeactivateNumbered:
      if (IsIndexValid(number)) presets_[number]->SetActive(0);
      break;
    case PresetChangeThisActivated:
    case PresetChangeThisDeactivated:
      // Kinds for triggers only: as an outgoing action (a project file may
      // hold one) they change nothing.
      break;
    default: break;
  }
}

void TPresetHandler::StartProject() {
  // Comes before the activation, so that whatever the presets set in motion starts from cleared
  // global variables.
  if (params_ != nullptr) ClearGlobalVars(&params_->globalVars);
  {
    TProjectLockScope lock(projectLock_, 0);
    // Marks the activations below as part of the start; the mark is taken back before listeners
    // hear that the project is loaded.
    SetStarting(1);
    for (int32_t i = 0; i < presets_.getCount(); ++i) {
      presets_[i]->SetActive(presets_[i]->GetStoredActive());
    }
    SetStarting(0);
  }
  FireProjectLoaded();
  TProjectLockScope lock(projectLock_, 0);
  for (int32_t i = 0; i < presets_.getCount(); ++i) {
    // Active presets are announced after the loaded notice, so listeners know the project before
    // they hear of its presets.
    if (presets_[i]->IsActive()) FirePresetActiveChange(presets_[i], i);
  }
}

int32_t TPresetHandler::getFirstActivePresetIndex() {
  TProjectLockScope lock(projectLock_, 0);
  for (int32_t i = 0; i < presets_.getCount(); ++i) {
    TTransList* preset = presets_[i];
    // An always active preset counts only if it was selected on purpose; otherwise it would hide
    // the ordinary preset further down that is selected.
    if (preset->IsActive() && (!preset->IsAlwaysActive() || selectedAlwaysActive_.load())) {
      return i;
    }
  }
  return -1;
}

// ---- Texts and ports

std::string TPresetHandler::getText(std::string TPresetHandler::*field) const {
  YMutexLock guard(textLock_);
  // The copy is made while the lock is held, so the caller's text does not change with a later
  // setText.
  return this->*field;
}

void TPresetHandler::setText(std::string TPresetHandler::*field, const std::string& text) {
  {
    YMutexLock guard(textLock_);
    // Setting the same text again sends no notice. For a real change the notice follows after the
    // lock, where listeners can read the texts.
    if (this->*field == text) return;
    this->*field = text;
  }
  FireProjectPropertyChange();
}

std::string TPresetHandler::GetAuthorName() const { return getText(&TPresetHandler::authorName_); }
std::string TPresetHandler::GetAuthorContact() const {
  return getText(&TPresetHandler::authorContact_);
}
std::string TPresetHandler::GetComments() const { return getText(&TPresetHandler::comments_); }
std::string TPresetHandler::GetAuthorWWW() const { return getText(&TPresetHandler::authorWWW_); }
std::string TPresetHandler::GetAuthorCopyright() const {
  return getText(&TPresetHandler::authorCopyright_);
}
std::string TPresetHandler::GetFilename() const { return getText(&TPresetHandler::filename_); }

void TPresetHandler::SetAuthorName(const std::string& text) {
  setText(&TPresetHandler::authorName_, text);
}
void TPresetHandler::SetAuthorContact(const std::string& text) {
  setText(&TPresetHandler::authorContact_, text);
}
void TPresetHandler::SetComments(const std::string& text) {
  setText(&TPresetHandler::comments_, text);
}
void TPresetHandler::SetAuthorWWW(const std::string& text) {
  setText(&TPresetHandler::authorWWW_, text);
}
void TPresetHandler::SetAuthorCopyright(const std::string& text) {
  setText(&TPresetHandler::authorCopyright_, text);
}

void TPresetHandler::SetFilename(const std::string& name) {
  {
    YMutexLock guard(textLock_);
    filename_ = name;
  }
  // Sent even if the name is the same as before, unlike in setText.
  FireProjectPropertyChange();
}

void TPresetHandler::setDefaultPorts(const TMidiAliasList* ports, TMidiAliasList& target) {
  bool changed;
  {
    TProjectLockScope lock(projectLock_, 1);
    // assignPorts reports whether the ports differ from before, so setting equal ports stays
    // silent.
    changed = TTransList::assignPorts(ports, target);
  }
  if (changed) FireProjectPropertyChange();
}

void TPresetHandler::SetDefaultInPorts(const TMidiAliasList* ports) {
  setDefaultPorts(ports, defaultInPorts_);
}

void TPresetHandler::SetDefaultOutPorts(const TMidiAliasList* ports) {
  setDefaultPorts(ports, defaultOutPorts_);
}

int TPresetHandler::HasDefaultAliasesSet() {
  TProjectLockScope lock(projectLock_, 0);
  // Project defaults help only if both directions are set. If the project has inputs alone, each
  // preset must have inputs and outputs of its own. Without presets the loop finds nothing lacking
  // and the result is 1.
  if (defaultInPorts_.getCount() > 0 && defaultOutPorts_.getCount() > 0) return 1;
  for (int32_t i = 0; i < presets_.getCount(); ++i) {
    if (presets_[i]->GetDefaultInPorts().getCount() == 0 ||
        presets_[i]->GetDefaultOutPorts().getCount() == 0) {
      return 0;
    }
  }
  return 1;
}

int TPresetHandler::IsProjectNotEmpty() {
  TProjectLockScope lock(projectLock_, 0);
  if (presets_.getCount() > 0) return 1;
  for (const auto& section : security_.GetSections()) {
    if (section.second.GetCount() > 0) return 1;
  }
  if (TMidiRouter::IsInstanceAllocated() && TMidiRouter::instance()->GetValidCount() > 0) {
    return 1;
  }
  if (defaultInPorts_.getCount() > 0 || defaultOutPorts_.getCount() > 0) return 1;
  // Reached when nothing else was found, with the text lock inside the project lock as in Close.
  // The file name does not count as content.
  YMutexLock guard(textLock_);
  const bool anyText = !authorName_.empty() || !authorContact_.empty() || !comments_.empty() ||
                       !authorWWW_.empty() || !authorCopyright_.empty();
  return anyText ? 1 : 0;
}

namespace {

void addTimerName(const TTransAction* action, TStringList& list) {
  // The cast gives null for other kinds of action and for a missing one, so callers can pass
  // either side of a translator unchecked.
  const auto* timer = dynamic_cast<const TTransTimerAction*>(action);
  if (timer != nullptr && !timer->GetName().empty()) list.AddIfNotExists(timer->GetName(), false);
}

}  // namespace

void TPresetHandler::GetTimerNames(TStringList& list) {
  TProjectLockScope lock(projectLock_, 0);
  for (int32_t i = 0; i < presets_.getCount(); ++i) {
    const TTransList& preset = *presets_[i];
    for (int32_t t = 0; t < preset.GetCount(); ++t) {
      // The read lock and the loop's limit keep the position within the preset while the reference
      // is in use.
      const TTransMsg& translator = *preset.GetTranslatorUnsafe(t);
      addTimerName(translator.GetInAction(), list);
      addTimerName(translator.GetOutAction(), list);
    }
  }
}

// ---- Usage

void TPresetHandler::updateActionTypeUsage() {
  // Cleared first: a change made while counting marks the totals again.
  if (!usageDirty_.exchange(0, std::memory_order_acq_rel)) return;
  // Counted in local arrays and published at the end, so other threads read an old or a new total
  // and no half-added one.
  std::array<int32_t, TransTypeCount> in{};
  std::array<int32_t, TransTypeCount> out{};
  {
    TProjectLockScope lock(projectLock_, 0);
    for (int32_t i = 0; i < presets_.getCount(); ++i) {
      for (int type = 0; type < TransTypeCount; ++type) {
        in[type] += presets_[i]->getInActionTypeUsage(static_cast<TTransType>(type));
        out[type] += presets_[i]->getOutActionTypeUsage(static_cast<TTransType>(type));
      }
    }
  }
  for (int type = 0; type < TransTypeCount; ++type) {
    inTypeUsage_[type].store(in[type], std::memory_order_relaxed);
    outTypeUsage_[type].store(out[type], std::memory_order_relaxed);
  }
}

int32_t TPresetHandler::getInActionTypeUsage(TTransType type) {
  updateActionTypeUsage();
  // The totals are brought up to date first; a type outside the arrays then gives 0 instead of an
  // access beyond their end.
  if (type < 0 || type >= TransTypeCount) return 0;
  return inTypeUsage_[type].load(std::memory_order_relaxed);
}

int32_t TPresetHandler::getOutActionTypeUsage(TTransType type) {
  updateActionTypeUsage();
  if (type < 0 || type >= TransTypeCount) return 0;
  return outTypeUsage_[type].load(std::memory_order_relaxed);
}

// ---- Names

std::string NameUnifier_removeIndex(const std::string& name, int32_t& number) {
  // "Lead (12)" is read from the right: 2, then 10 more, up to the bracket, which gives number 12
  // and the name "Lead". The number stays 0 wherever the text is returned with its ending.
  const std::string trimmed = Trim(name);
  number = 0;
  const int32_t length = static_cast<int32_t>(trimmed.size());
  if (length <= 2 || trimmed.back() != ')') return trimmed;
  int64_t value = 0;
  int64_t place = 1;
  int32_t pos = length - 2;
  while (pos >= 0 && trimmed[pos] >= '0' && trimmed[pos] <= '9') {
    // Too many digits for a number: not an index of ours.
    if (place > INT32_MAX) return trimmed;
    // 64 bits are needed here: a tenth digit of 9 adds 9,000,000,000. The largest index accepted
    // is 2147483647; one more and the ending counts as part of the name.
    value += (trimmed[pos] - '0') * place;
    if (value > INT32_MAX) return trimmed;
    place *= 10;
    --pos;
  }
  // Nothing is required between the brackets, so "Lead ()" gives "Lead" with number 0, while "Lead
  // 12)" is kept whole.
  if (pos < 0 || trimmed[pos] != '(') return trimmed;
  number = static_cast<int32_t>(value);
  // The blank before "(" goes too.
  return Trim(trimmed.substr(0, pos));
}

int TPresetHandler::MakeUniqueName(TTransList* preset) {
  if (preset == nullptr) return 0;
  TProjectLockScope lock(projectLock_, 0);
  const auto takenByOther = [&](const std::string& name) {
    for (int32_t i = 0; i < presets_.getCount(); ++i) {
      // The preset itself is skipped, or its own name would always count as taken once it is in
      // the list.
      if (presets_[i] != preset && presets_[i]->RawNameEquals(name)) return true;
    }
    return false;
  };
  const std::string name = preset->GetRawName();
  if (!takenByOther(name)) return 0;
  int32_t number = 0;
  const std::string base = NameUnifier_removeIndex(name, number);
  // Counts on from the index in the name: a second "Lead (2)" tries "Lead (3)" first, a second
  // "Lead" tries "Lead (1)". The counter has 64 bits, so going past the largest index does not
  // overflow. The list is finite, so a free name turns up.
  for (int64_t n = int64_t{number} + 1;; ++n) {
    std::string candidate = base + " (" + std::to_string(n) + ")";
    if (!takenByOther(candidate)) {
      preset->Rename(candidate);
      return 1;
    }
  }
}

// ---- Updates and notices

void TPresetHandler::BeginUpdate() { updateLevel_.fetch_add(1, std::memory_order_acq_rel); }

void TPresetHandler::EndUpdate() {
  int level = updateLevel_.load(std::memory_order_acquire);
  do {
    // A call without a matching BeginUpdate leaves the level at 0 and sends nothing. If another
    // thread changes the level meanwhile, the exchange fails, reloads it and this test runs again.
    if (level <= 0) return;
  } while (!updateLevel_.compare_exchange_weak(level, level - 1, std::memory_order_acq_rel));
  if (level - 1 != 0) return;
  FireProjectPropertyChange();
  // A listener or another thread may have begun a new update during the first notice; its own
  // EndUpdate then sends the list notice.
  if (GetUpdateLevel() == 0) FireProjectPresetListChanged();
}

template <typename Send>
void TPresetHandler::notify(bool heldBackInUpdate, Send&& send) {
  // The notice is dropped and not queued, so a preset's change of state during an update is not
  // reported singly afterwards.
  if (heldBackInUpdate && GetUpdateLevel() > 0) return;
  // Both lists as they are when the notice starts; listeners may change
  // them meanwhile.
  TProjectListenerSnapshot own;
  TProjectListenerSnapshot global;
  listeners_.TakeSnapshot(own);
  SnapshotGlobalPresetChangeListeners(global);
  // The project's own listeners are called before the global ones.
  for (int32_t i = 0; i < own.GetCount(); ++i) send(own[i]);
  for (int32_t i = 0; i < global.GetCount(); ++i) send(global[i]);
}

void TPresetHandler::FireProjectLoaded() {
  notify(true, [this](TProjectRawListener* l) { l->OnProjectLoaded(this); });
}

void TPresetHandler::FireProjectClosed() {
  // Not held back, so a project closed in the middle of an update is still reported as closed.
  notify(false, [this](TProjectRawListener* l) { l->OnProjectClosed(this); });
}

void TPresetHandler::FireProjectPropertyChange() {
  notify(true, [this](TProjectRawListener* l) { l->OnProjectPropertyChange(this); });
}

void TPresetHandler::FireProjectPresetListChanged() {
  notify(true, [this](TProjectRawListener* l) { l->OnProjectPresetListChange(this); });
}

void TPresetHandler::FirePresetPropertyChange(TTransList* preset) {
  notify(true, [this, preset](TProjectRawListener* l) { l->OnPresetPropertyChange(this, preset); });
}

void TPresetHandler::FirePresetActiveChange(TTransList* preset, int32_t index) {
  notify(true, [this, preset, index](TProjectRawListener* l) {
    l->OnPresetActiveChange(this, preset, index);
  });
}

void TPresetHandler::FirePresetTranslatorListChange(TTransList* preset) {
  notify(true,
         [this, preset](TProjectRawListener* l) { l->OnPresetTranslatorListChange(this, preset); });
}

void TPresetHandler::FireTranslatorActionChange(TTransList* preset, TTransMsg* translator) {
  notify(true, [this, preset, translator](TProjectRawListener* l) {
    l->OnTranslatorActionChange(this, preset, translator);
  });
}

void TPresetHandler::FireInstanceDestroyed() {
  notify(false, [this](TProjectRawListener* l) { l->OnProjectInstanceDestroyed(this); });
}

void TPresetHandler::OnMidiRouteListChanged() {
  // Route changes made by Close on this thread are covered by the notices it sends itself.
  if (closingThread_.load() == YThread::getCurrentThreadID()) return;
  FireProjectPropertyChange();
}

TTransEngine* TPresetHandler::GetParentEngine() const {
  return params_ != nullptr ? params_->GetEngine() : nullptr;
}

// This lock is separate from projectLock_, so holding it does not stop the methods here from
// changing the list; it works between callers that both use it.
void TPresetHandler::Lock(int write) { publicLock_.Enter(write); }

void TPresetHandler::Unlock(int write) { publicLock_.Leave(write); }
