/*
 * Edits a preset's translators and default ports and tells the owning project of each change. The
 * edits of translators and ports hold the project lock for writing inside an inner block and send
 * their notices after it closes, so a listener is not called with that lock held by the edit. The
 * list is paired with the set listed_, which answers whether a translator is already present, and
 * the two must change together. The name has its own mutex, while flags and usage counts are
 * relaxed atomics.
 */
#include "engine/TransList.h"

#include "base/UString.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/PresetHandler.h"
#include "engine/TransMsg.h"

namespace {

bool validType(TTransType type) { return type >= 0 && type < TransTypeCount; }

bool containsAlias(const TMidiAliasList& list, const TMidiAlias* alias) {
  for (int32_t i = 0; i < list.getCount(); ++i) {
    if (list[i] == alias) return true;
  }
  return false;
}

}  // namespace

// Decides what releaseTranslator does: non-zero makes the list give up one reference for each
// translator it drops. Insertion adds no reference, so such a list takes over the caller's.
TTransList::TTransList(int ownsTranslators) : ownsTranslators_(ownsTranslators) {}

TTransList::~TTransList() { Clear(); }

TTransMsg* TTransList::GetTransMsg(int32_t index) const {
  if (index < 0 || index >= translators_.getCount()) return nullptr;
  return translators_[index];
}

int32_t TTransList::IndexOf(const TTransMsg* translator) const {
  for (int32_t i = 0; i < translators_.getCount(); ++i) {
    if (translators_[i] == translator) return i;
  }
  return -1;
}

void TTransList::Lock(int write) { presetLock_.Enter(write); }

void TTransList::Unlock(int write) { presetLock_.Leave(write); }

// Null while the preset has no owner; the scopes built on it then take no lock.
YRWLock* TTransList::projectLock() const {
  TPresetHandler* project = getOwner();
  return project != nullptr ? &project->getProjectLock() : nullptr;
}

void TTransList::markUsageDirty() const {
  if (TPresetHandler* project = getOwner()) project->setUsageDirty();
}

// ---- Translators

int32_t TTransList::insertLocked(int32_t index, TTransMsg* translator) {
  // An index equal to the count appends. On a refusal nothing has changed and the translator stays
  // the caller's, which is why Assign can delete a refused clone.
  if (index < 0 || index > translators_.getCount() || translator == nullptr ||
      translator->GetName().empty() || listed_.contains(translator)) {
    return -1;
  }
  // The set goes first and is undone if the list insertion throws, so a failed insertion leaves no
  // entry that would make later attempts look like duplicates.
  const auto listed = listed_.insert(translator).first;
  try {
    translators_.insert(index, translator);
  } catch (...) {
    listed_.erase(listed);
    throw;
  }
  // Also for a translator that only names this preset (a clone): the owner's
  // SetOwner is what counts its action types here.
  translator->SetOwner(this);
  return index;
}

int32_t TTransList::Insert(int32_t index, TTransMsg* translator) {
  int32_t result;
  {
    TProjectLockScope lock(projectLock(), 1);
    result = insertLocked(index, translator);
  }
  if (result >= 0) FireListChange();
  return result;
}

void TTransList::releaseTranslator(TTransMsg* translator) {
  // The owner is cleared before the reference is dropped, because the translator may not be
  // touched afterwards. A translator that names another preset as its owner keeps it.
  if (translator->GetOwner() == this) translator->SetOwner(nullptr);
  // RemoveRef may delete it here or later on the dispatcher thread.
  if (ownsTranslators_) translator->RemoveRef();
}

int TTransList::Delete(int32_t index, int notify) {
  {
    TProjectLockScope lock(projectLock(), 1);
    if (index < 0 || index >= translators_.getCount()) return 0;
    TTransMsg* translator = translators_[index];
    translators_.remove(index);
    listed_.erase(translator);
    releaseTranslator(translator);
  }
  if (notify) FireListChange();
  return 1;
}

int TTransList::Replace(int32_t index, TTransMsg* translator) {
  {
    TProjectLockScope lock(projectLock(), 1);
    // A translator already in the list is refused at any position, including its own, so replacing
    // an entry by itself returns 0 without a notice.
    if (index < 0 || index >= translators_.getCount() || translator == nullptr ||
        translator->GetName().empty() || listed_.contains(translator)) {
      return 0;
    }
    TTransMsg* old = translators_[index];
    listed_.insert(translator);
    translators_.setItem(index, translator);
    listed_.erase(old);
    translator->SetOwner(this);
    releaseTranslator(old);
  }
  FireListChange();
  return 1;
}

void TTransList::Move(int32_t from, int32_t to) {
  {
    TProjectLockScope lock(projectLock(), 1);
    const int32_t count = translators_.getCount();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
    const int32_t low = from < to ? from : to;
    const int32_t high = from < to ? to : from;
    TTransMsg* moving = translators_[low];
    translators_.remove(low);
    translators_.insert(high, moving);
  }
  FireListChange();
}

bool TTransList::clearLocked() {
  // Default ports count too: clearing a preset with ports but no translators still reports a
  // change.
  const bool hadAny = translators_.getCount() > 0 || defaultInPorts_.getCount() > 0 ||
                      defaultOutPorts_.getCount() > 0;
  for (int32_t i = 0; i < translators_.getCount(); ++i) releaseTranslator(translators_[i]);
  translators_.clear();
  listed_.clear();
  defaultInPorts_.clear();
  defaultOutPorts_.clear();
  // Set to 0 outright after the releases, whatever those did to the counts.
  for (auto& count : inTypeUsage_) count.store(0, std::memory_order_relaxed);
  for (auto& count : outTypeUsage_) count.store(0, std::memory_order_relaxed);
  markUsageDirty();
  return hadAny;
}

void TTransList::Clear() {
  bool hadAny;
  {
    TProjectLockScope lock(projectLock(), 1);
    hadAny = clearLocked();
  }
  if (hadAny) {
    // Called directly instead of through FireListChange, since clearLocked has already marked the
    // usage dirty. The destructor comes this way as well, so destroying a filled preset that has
    // an owner notifies the project.
    if (TPresetHandler* project = getOwner()) project->FirePresetTranslatorListChange(this);
  }
}

void TTransList::Assign(const TTransList& other) {
  // Without this check clearLocked would empty the source before it is copied.
  if (&other == this) return;
  {
    TProjectLockScope lock(projectLock(), 1);
    clearLocked();
    for (int32_t i = 0; i < other.GetCount(); ++i) {
      TTransMsg* clone = other.translators_[i]->Clone();
      // Nobody else has seen a refused clone: it goes at once.
      if (insertLocked(translators_.getCount(), clone) < 0) delete clone;
    }
    SetRawName(other.GetRawName());
    // Stored directly instead of through SetActive, so copying writes no log line and raises no
    // activation event while the write lock is held.
    active_.store(other.IsActive(), std::memory_order_relaxed);
    setTranslateParams(other.getTranslateParams());
    if (TPresetHandler* project = other.getOwner()) setOwner(project);
    defaultInPorts_.AssignFrom(other.defaultInPorts_);
    defaultOutPorts_.AssignFrom(other.defaultOutPorts_);
  }
  FireListChange();
  if (IsActive()) FireStateChange();
}

// ---- Name and flags

std::string TTransList::GetRawName() const {
  YMutexLock guard(nameLock_);
  return name_;
}

std::string TTransList::GetDisplayName() const {
  std::string name = GetRawName();
  return name.empty() ? std::string("(unnamed)") : name;
}

int TTransList::RawNameEquals(const std::string& name) const {
  YMutexLock guard(nameLock_);
  return name_ == name ? 1 : 0;
}

void TTransList::SetRawName(const std::string& name) {
  YMutexLock guard(nameLock_);
  name_ = name;
}

void TTransList::Rename(const std::string& name) {
  {
    // Released before the notice, because a listener that reads the name takes this mutex again.
    YMutexLock guard(nameLock_);
    if (name_ == name) return;
    name_ = name;
  }
  FireStateChange();
}

void TTransList::SetActive(int flag) {
  // The exchange tests and sets in one step: of two threads setting the same new flag, one goes on
  // to notify. The flag must be stored before the event below, since the engine reads IsActive to
  // fill in the event's value.
  if (active_.exchange(flag, std::memory_order_relaxed) == flag) return;
  FireStateChange();
  TGlobalTranslateParams* params = getTranslateParams();
  if (params != nullptr && params->getLogGeneral()) {
    params->Log(
        Format(flag ? "Activated preset: %s" : "Deactivated preset: %s", GetDisplayName().c_str()));
  }
  TPresetHandler* project = getOwner();
  // While the project is starting or being updated, the property notice and log line above still
  // go out, but no activation event is walked.
  if (project == nullptr || project->IsStarting() || project->GetUpdateLevel() > 0) return;
  project->FirePresetActiveChange(this, project->IndexOfPreset(this));
}

void TTransList::SetAlwaysActive(int flag) {
  if (alwaysActive_.exchange(flag, std::memory_order_relaxed) == flag) return;
  FireStateChange();
}

// ---- Default ports

bool TTransList::assignPorts(const TMidiAliasList* source, TMidiAliasList& target) {
  // Null and empty both mean no ports; that is a change only if the target had some.
  if (source == nullptr || source->getCount() == 0) {
    const bool had = target.getCount() > 0;
    target.clear();
    return had;
  }
  // Compares the aliases by pointer as sets, in both directions, ignoring order and repeats. With
  // source {A} and target {A, B} the first loop finds A, the second misses B, so the lists differ.
  // {B, A} against {A, B} counts as the same and the target keeps its order.
  bool same = true;
  for (int32_t i = 0; same && i < source->getCount(); ++i) {
    same = containsAlias(target, (*source)[i]);
  }
  for (int32_t i = 0; same && i < target.getCount(); ++i) {
    same = containsAlias(*source, target[i]);
  }
  if (same) return false;
  target.AssignFrom(*source);
  return true;
}

void TTransList::setDefaultPorts(const TMidiAliasList* ports, TMidiAliasList& target) {
  bool changed;
  {
    TProjectLockScope lock(projectLock(), 1);
    changed = assignPorts(ports, target);
  }
  if (changed) FireStateChange();
}

void TTransList::SetDefaultInPorts(const TMidiAliasList* ports) {
  setDefaultPorts(ports, defaultInPorts_);
}

void TTransList::SetDefaultOutPorts(const TMidiAliasList* ports) {
  setDefaultPorts(ports, defaultOutPorts_);
}

// ---- Usage counts

int32_t TTransList::getInActionTypeUsage(TTransType type) const {
  // The range check comes before the type is used as an array index; an unknown type reads as 0.
  return validType(type) ? inTypeUsage_[type].load(std::memory_order_relaxed) : 0;
}

int32_t TTransList::getOutActionTypeUsage(TTransType type) const {
  return validType(type) ? outTypeUsage_[type].load(std::memory_order_relaxed) : 0;
}

void TTransList::changeActionTypeUsage(int incoming, TTransType type, int32_t delta) {
  if (!validType(type)) return;
  auto& counts = incoming ? inTypeUsage_ : outTypeUsage_;
  // Atomic, so simultaneous changes add up; a negative delta takes uses away.
  counts[type].fetch_add(delta, std::memory_order_relaxed);
  markUsageDirty();
}

// Leaves the translators listed, so their uses have to be added again through
// changeActionTypeUsage.
void TTransList::clearActionTypeUsage() {
  for (auto& count : inTypeUsage_) count.store(0, std::memory_order_relaxed);
  for (auto& count : outTypeUsage_) count.store(0, std::memory_order_relaxed);
  markUsageDirty();
}

// ---- Notices

void TTransList::FireListChange() {
  // Marked before the notice, so a listener asking for usage finds it already flagged as outdated.
  markUsageDirty();
  if (TPresetHandler* project = getOwner()) project->FirePresetTranslatorListChange(this);
}

void TTransList::FireStateChange() {
  // Names, flags and ports do not affect the usage counts, so nothing is marked dirty here.
  if (TPresetHandler* project = getOwner()) project->FirePresetPropertyChange(this);
}
