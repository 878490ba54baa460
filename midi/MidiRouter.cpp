/*
 * Keeps the table of MIDI thru routes and tells listeners when it changes. The router holds one
 * TMidiRoutes list that owns its TMidiRoute objects, while lookups copy matching pointers into
 * result lists that own nothing. A router change resolves alias names before taking the list lock,
 * alters the list or a route's ends under it, and calls FireRouterChangeEvent after releasing it.
 * That call reaches the listeners at once or, between BeginUpdate and EndUpdate, leaves a pending
 * mark. Removing a route clears its input alias and keeps its slot, so indexes stay stable and the
 * list holds invalid entries that searches must allow for.
 */
#include "midi/MidiRouter.h"

#include <memory>
#include <utility>
#include <vector>

#include "base/Exception.h"
#include "base/TIniFile.h"
#include "base/UString.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiSingletons.h"

namespace {

// Entry n is the pair "In"+n and "Out"+n. Loading stops at the first missing "In" key, so entries
// must be numbered from 0 without gaps.
std::string inKey(int n) { return "In" + UString::FromInt(n); }
std::string outKey(int n) { return "Out" + UString::FromInt(n); }

// Carries both resolved ends together, so that a route is changed only after both names have been
// dealt with.
struct RouteEnds {
  TMidiAlias* input = nullptr;
  TMidiAlias* output = nullptr;
};

// Name resolution of routes: the MIDI IN and MIDI OUT aliases of the two
// names (created when missing, marked used in the project) when both names
// are legal, else no ends. Throws `Exception` for a name holding CR, LF or
// NUL. Calls the alias manager, so no route lock may be held.
RouteEnds resolveByName(const std::string& inputName, const std::string& outputName) {
  // Both checks come before the first alias lookup, so a bad output name throws before an alias
  // has been created for the input name.
  CheckIniSafeMidiName(inputName, "MIDI route input name");
  CheckIniSafeMidiName(outputName, "MIDI route output name");
  RouteEnds ends;
  // One illegal name leaves both ends null, and no alias is created for the other name.
  if (IsLegalMidiAliasName(inputName) && IsLegalMidiAliasName(outputName)) {
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    ends.input = aliases->GetAliasByName(inputName, aliasMidiIn, true);
    ends.output = aliases->GetAliasByName(outputName, aliasMidiOut, true);
  }
  return ends;
}

// A loaded entry: names that cannot be INI values count as not legal.
RouteEnds resolveLoadedNames(const std::string& inputName, const std::string& outputName) {
  // Tested here because resolveByName would throw, and a single bad entry would then stop the
  // loading of those after it.
  if (!IsIniSafeMidiName(inputName) || !IsIniSafeMidiName(outputName)) {
    return RouteEnds();
  }
  return resolveByName(inputName, outputName);
}

}  // namespace

// ---- TMidiRoute

TMidiRoute::TMidiRoute(int32_t id, TMidiAlias* input, TMidiAlias* output)
    : input_(input), output_(output), id_(id) {}

// The ends start as null and are set by InitByName. If that throws, no route comes into being.
TMidiRoute::TMidiRoute(int32_t id, const std::string& inputName, const std::string& outputName)
    : input_(nullptr), output_(nullptr), id_(id) {
  InitByName(inputName, outputName);
}

// The ID and the entry number n are independent: n just selects the keys to read.
TMidiRoute::TMidiRoute(int32_t id, const TIniFile& ini, int n)
    : input_(nullptr), output_(nullptr), id_(id) {
  LoadFromIni(ini, n);
}

TMidiRoute::~TMidiRoute() = default;

// The two ends are loaded one after the other, so without the list lock another thread may change
// one in between. The router changes ends under that lock, which is why its searches test them
// while holding it.
bool TMidiRoute::IsValid() const { return input_.load() != nullptr && output_.load() != nullptr; }

int32_t TMidiRoute::GetInputAliasUserID() const {
  // Loaded once into a local, so the pointer tested for null is the one used below, even if the
  // route is invalidated meanwhile.
  TMidiAlias* input = input_.load();
  if (input == nullptr || output_.load() == nullptr) return -1;
  return input->UserID;
}

int32_t TMidiRoute::GetOutputAliasUserID() const {
  TMidiAlias* output = output_.load();
  if (output == nullptr || input_.load() == nullptr) return -1;
  return output->UserID;
}

std::string TMidiRoute::GetInputName() const {
  TMidiAlias* input = input_.load();
  return input != nullptr ? input->Name.Get() : std::string();
}

// Looks at its own end alone. An invalidated route therefore still gives its output name, while
// its input name is empty.
std::string TMidiRoute::GetOutputName() const {
  TMidiAlias* output = output_.load();
  return output != nullptr ? output->Name.Get() : std::string();
}

void TMidiRoute::InitByName(const std::string& inputName, const std::string& outputName) {
  // Resolved into a local first, so an exception leaves the old ends in place.
  const RouteEnds ends = resolveByName(inputName, outputName);
  SetEnds(ends.input, ends.output);
}

// Writes the route whether or not it is valid; the router's SaveToIni does its own writing because
// it skips invalid routes and renumbers the rest.
void TMidiRoute::SaveToIni(TIniFile& ini, int n) const {
  ini.WriteString(SECTION_MIDI_ROUTES, inKey(n), GetInputName());
  ini.WriteString(SECTION_MIDI_ROUTES, outKey(n), GetOutputName());
}

void TMidiRoute::LoadFromIni(const TIniFile& ini, int n) {
  const RouteEnds ends = resolveLoadedNames(ini.ReadString(SECTION_MIDI_ROUTES, inKey(n), ""),
                                            ini.ReadString(SECTION_MIDI_ROUTES, outKey(n), ""));
  SetEnds(ends.input, ends.output);
}

// These are two separate stores, not one step. The router calls this under its list lock so that
// its searches do not meet a new input paired with an old output.
void TMidiRoute::SetEnds(TMidiAlias* input, TMidiAlias* output) {
  input_.store(input);
  output_.store(output);
}

// ---- TMidiRoutes

TMidiRoutes::~TMidiRoutes() { clearLocked(); }

int32_t TMidiRoutes::GetCount() const {
  YMutexLock guard(lock_);
  return routes_.getCount();
}

// The lock covers the lookup, not the later use of the pointer. For the router's list that use
// relies on routes being invalidated rather than deleted.
TMidiRoute* TMidiRoutes::GetRoute(int32_t index) const {
  YMutexLock guard(lock_);
  if (index < 0 || index >= routes_.getCount()) return nullptr;
  return routes_[index];
}

TMidiRoute* TMidiRoutes::GetRouteFast(int32_t index) const {
  YMutexLock guard(lock_);
  return routes_[index];
}

// May be lower than GetCount, as removed routes keep their slots: after one of three routes is
// removed, GetCount is still 3 and this gives 2.
int32_t TMidiRoutes::GetCountOfValid() const {
  YMutexLock guard(lock_);
  int32_t count = 0;
  for (int32_t i = 0; i < routes_.getCount(); ++i) {
    if (routes_[i]->IsValid()) ++count;
  }
  return count;
}

// Compares pointers and does not read through the one passed in.
int32_t TMidiRoutes::IndexOf(const TMidiRoute* route) const {
  YMutexLock guard(lock_);
  for (int32_t i = 0; i < routes_.getCount(); ++i) {
    if (routes_[i] == route) return i;
  }
  return -1;
}

bool TMidiRoutes::Exists(const TMidiRoute* route) const { return IndexOf(route) >= 0; }

int32_t TMidiRoutes::indexOfLocked(const TMidiAlias* input, const TMidiAlias* output) const {
  // Invalidated routes have a null input, so without this test a search for a null input could
  // match a removed route.
  if (input == nullptr || output == nullptr) return -1;
  for (int32_t i = 0; i < routes_.getCount(); ++i) {
    const TMidiRoute* route = routes_[i];
    if (route->GetInputAlias() == input && route->GetOutputAlias() == output) {
      return i;
    }
  }
  return -1;
}

// Takes the lock for outside callers. Code that already holds it uses indexOfLocked, so that its
// search and the change that follows form one step.
int32_t TMidiRoutes::IndexOf(const TMidiAlias* input, const TMidiAlias* output) const {
  YMutexLock guard(lock_);
  return indexOfLocked(input, output);
}

bool TMidiRoutes::Exists(const TMidiAlias* input, const TMidiAlias* output) const {
  return IndexOf(input, output) >= 0;
}

bool TMidiRoutes::ContainsInUserID(int32_t index) const {
  // An invalid route reports -1 as its input slot, so a negative index would match it.
  if (index < 0) return false;
  YMutexLock guard(lock_);
  for (int32_t i = 0; i < routes_.getCount(); ++i) {
    if (routes_[i]->GetInputAliasUserID() == index) return true;
  }
  return false;
}

void TMidiRoutes::GetOutAliasesByInUserID(int32_t index, TMidiAliasList& list) const {
  list.clear();
  if (index < 0) return;
  YMutexLock guard(lock_);
  for (int32_t i = 0; i < routes_.getCount(); ++i) {
    const TMidiRoute* route = routes_[i];
    // Each end is loaded once, so the output that is tested is also the one added.
    TMidiAlias* input = route->GetInputAlias();
    TMidiAlias* output = route->GetOutputAlias();
    if (input != nullptr && output != nullptr && input->UserID == index) {
      list.Add(output);
    }
  }
}

void TMidiRoutes::GetRoutesByInUserID(int32_t index, TMidiRouteList& list) const {
  list.Clear();
  if (index < 0) return;
  YMutexLock guard(lock_);
  for (int32_t i = 0; i < routes_.getCount(); ++i) {
    if (routes_[i]->GetInputAliasUserID() == index) {
      // Runs with this list's lock held and takes the result list's own lock. The result list has
      // no owner, so no change notice goes out from here.
      list.Routes.AddRouteImpl(routes_[i]);
    }
  }
}

void TMidiRoutes::GetRoutesByInputAlias(const TMidiAlias* alias, TMidiRouteList& list) const {
  list.Clear();
  YMutexLock guard(lock_);
  for (int32_t i = 0; i < routes_.getCount(); ++i) {
    TMidiRoute* route = routes_[i];
    // The validity test keeps a null alias from matching invalidated routes, whose input is null.
    if (route->IsValid() && route->GetInputAlias() == alias) {
      list.Routes.AddRouteImpl(route);
    }
  }
}

void TMidiRoutes::GetRoutesByInputName(const std::string& name, TMidiRouteList& list) const {
  list.Clear();
  YMutexLock guard(lock_);
  for (int32_t i = 0; i < routes_.getCount(); ++i) {
    TMidiRoute* route = routes_[i];
    if (route->IsValid() && CompareText(route->GetInputName(), name) == 0) {
      list.Routes.AddRouteImpl(route);
    }
  }
}

int32_t TMidiRoutes::AddRouteImpl(TMidiRoute* route) {
  if (route == nullptr) return -1;
  int32_t index;
  {
    // The index is read under the same lock as the append, so another thread's append cannot shift
    // it.
    YMutexLock guard(lock_);
    routes_.add(route);
    index = routes_.getCount() - 1;
  }
  // Sent after the lock is released, since a listener may read this list and would need the same
  // lock.
  if (owner_ != nullptr) owner_->FireRouterChangeEvent();
  return index;
}

// Decides what later clearing, deleting and destruction do, also for routes already in the list.
// The router sets it before it adds a route.
void TMidiRoutes::SetOwnsRoutes(bool owns) {
  YMutexLock guard(lock_);
  ownsRoutes_ = owns;
}

// Sends no notice. On an owning list it deletes the routes, so pointers handed out earlier must no
// longer be used.
void TMidiRoutes::ClearImpl() {
  YMutexLock guard(lock_);
  clearLocked();
}

void TMidiRoutes::clearLocked() {
  if (ownsRoutes_) {
    for (int32_t i = 0; i < routes_.getCount(); ++i) delete routes_[i];
  }
  routes_.clear();
}

// ---- TMidiRouteList

void TMidiRouteList::Clear() { Routes.ClearImpl(); }

void TMidiRouteList::Delete(int32_t index) {
  TMidiRoute* route = nullptr;
  {
    YMutexLock guard(Routes.lock_);
    if (index < 0 || index >= Routes.routes_.getCount()) return;
    route = Routes.routes_[index];
    Routes.routes_.remove(index);
    // A list that does not own its routes just drops the entry; the delete below then gets null
    // and does nothing.
    if (!Routes.ownsRoutes_) route = nullptr;
  }
  delete route;
}

// ---- TMidiRouter

constinit YSingleton<TMidiRouter> TMidiRouter::singleton_{&MidiSingletonCreationLock,
                                                          "Cannot re-instanciate TMidiRouter!"};

TMidiRouter* TMidiRouter::instance() { return singleton_.Get(&MidiSingletons::Create); }

bool TMidiRouter::IsInstanceAllocated() { return singleton_.IsAllocated(); }

TMidiRouter::TMidiRouter() {
  routes_.SetOwnsRoutes(true);
  // With the owner set, a route appended directly through GetRoutes() also sends the router's
  // notice.
  routes_.owner_ = this;
}

// From here on the alias manager may call OnMidiAliasListChanged, so this must run on a fully
// constructed router.
void TMidiRouter::SetUp() { TMidiAliasManager::instance()->AddAliasChangeListener(this); }

TMidiRouter::~TMidiRouter() {
  singleton_.Retire(this);
  // Checked first so that shutdown does not ask instance() for a manager that no longer exists.
  if (TMidiAliasManager::IsInstanceAllocated()) {
    TMidiAliasManager::instance()->RemoveAliasChangeListener(this);
  }
  routes_.owner_ = nullptr;
}

void TMidiRouter::OnMidiAliasListChanged() {
  bool invalidated = false;
  {
    YMutexLock guard(routes_.lock_);
    for (int32_t i = 0; i < routes_.routes_.getCount(); ++i) {
      TMidiRoute* route = routes_.routes_[i];
      TMidiAlias* input = route->GetInputAlias();
      TMidiAlias* output = route->GetOutputAlias();
      // Routes that are already invalid are skipped, so they do not cause another notice.
      if (input == nullptr || output == nullptr) continue;
      if (input->Type == aliasNone || output->Type == aliasNone) {
        route->Invalidate();
        invalidated = true;
      }
    }
  }
  // One notice covers all routes invalidated in this pass, and it goes out after the list lock is
  // released.
  if (invalidated) FireRouterChangeEvent();
}

int32_t TMidiRouter::GetValidCount() const { return routes_.GetCountOfValid(); }

int32_t TMidiRouter::IndexOf(const TMidiAlias* input, const TMidiAlias* output) const {
  return routes_.IndexOf(input, output);
}

bool TMidiRouter::Exists(const TMidiAlias* input, const TMidiAlias* output) const {
  return routes_.Exists(input, output);
}

bool TMidiRouter::IsAliasUsed(const TMidiAlias* alias) const {
  // A removed route has a null input and would otherwise match null. Its output stays set: after
  // the route A to B is removed, A no longer counts as used through it, but B still does.
  if (alias == nullptr) return false;
  YMutexLock guard(routes_.lock_);
  for (int32_t i = 0; i < routes_.routes_.getCount(); ++i) {
    const TMidiRoute* route = routes_.routes_[i];
    if (route->GetInputAlias() == alias || route->GetOutputAlias() == alias) {
      return true;
    }
  }
  return false;
}

// Checks neither for duplicates nor for null ends. A route with null ends is appended as an
// invalid one and takes up an index.
int32_t TMidiRouter::appendRoute(TMidiAlias* input, TMidiAlias* output) {
  int32_t index;
  {
    YMutexLock guard(routes_.lock_);
    index = routes_.routes_.getCount();
    // The unique_ptr holds the route until the list has taken it, so it is freed if the append
    // throws; release() then leaves it to the list.
    auto route = std::make_unique<TMidiRoute>(index, input, output);
    routes_.routes_.add(route.get());
    route.release();
  }
  FireRouterChangeEvent();
  return index;
}

int32_t TMidiRouter::AddRoute(TMidiAlias* input, TMidiAlias* output) {
  if (input == nullptr || output == nullptr) return -1;
  // Rejects just the two opposite types; an alias of another type is accepted at either end.
  if (input->Type == aliasMidiOut || output->Type == aliasMidiIn) return -1;
  int32_t index;
  {
    YMutexLock guard(routes_.lock_);
    // Search and append share one locked section, so two threads adding the same pair cannot both
    // append it. Removed routes do not match: if route 0 was A to B and has been removed, adding A
    // to B again appends a new entry.
    index = routes_.indexOfLocked(input, output);
    if (index >= 0) return index;
    index = routes_.routes_.getCount();
    auto route = std::make_unique<TMidiRoute>(index, input, output);
    routes_.routes_.add(route.get());
    route.release();
  }
  FireRouterChangeEvent();
  return index;
}

int32_t TMidiRouter::AddRouteImpl(const std::string& inputName, const std::string& outputName) {
  // Done before the list lock is taken, because it calls the alias manager. There is no search for
  // an existing pair, so the same names added twice give two routes.
  const RouteEnds ends = resolveByName(inputName, outputName);
  return appendRoute(ends.input, ends.output);
}

int32_t TMidiRouter::ModifyRoute(TMidiRoute* route, TMidiAlias* input, TMidiAlias* output) {
  if (route == nullptr) {
    return AddRouteImpl(input != nullptr ? input->Name.Get() : std::string(),
                        output != nullptr ? output->Name.Get() : std::string());
  }
  int32_t index = -1;
  {
    YMutexLock guard(routes_.lock_);
    // The route is looked up by pointer before it is written to, so one from another list is left
    // alone. Its new ends are not checked: a null end makes it invalid, and two set ends make a
    // removed route valid again.
    for (int32_t i = 0; i < routes_.routes_.getCount(); ++i) {
      if (routes_.routes_[i] == route) index = i;
    }
    if (index < 0) return -1;
    // Both ends are applied, also when both change at once.
    route->SetEnds(input, output);
  }
  FireRouterChangeEvent();
  return index;
}

int TMidiRouter::RemoveRoute(int32_t index) {
  {
    YMutexLock guard(routes_.lock_);
    if (index < 0 || index >= routes_.routes_.getCount()) return 0;
    TMidiRoute* route = routes_.routes_[index];
    // A second removal of the same index returns 0 and sends no notice. The slot stays, so later
    // routes keep their indexes.
    if (!route->IsValid()) return 0;
    route->Invalidate();
  }
  FireRouterChangeEvent();
  return 1;
}

int TMidiRouter::RemoveRoute(const TMidiAlias* input, const TMidiAlias* output) {
  {
    YMutexLock guard(routes_.lock_);
    const int32_t index = routes_.indexOfLocked(input, output);
    if (index < 0) return 0;
    routes_.routes_[index]->Invalidate();
  }
  FireRouterChangeEvent();
  return 1;
}

// Sends no notice itself. The lock is released on return, and the callers then decide whether to
// notify.
bool TMidiRouter::invalidateAll() {
  bool any = false;
  YMutexLock guard(routes_.lock_);
  for (int32_t i = 0; i < routes_.routes_.getCount(); ++i) {
    TMidiRoute* route = routes_.routes_[i];
    if (route->IsValid()) {
      route->Invalidate();
      any = true;
    }
  }
  return any;
}

void TMidiRouter::RemoveAll() {
  if (invalidateAll()) FireRouterChangeEvent();
}

void TMidiRouter::BeginUpdate() {
  // Calls may nest. Changes made meanwhile are merged into one notice, sent by the outermost
  // EndUpdate.
  YMutexLock guard(stateLock_);
  ++updateDepth_;
}

void TMidiRouter::EndUpdate() {
  {
    YMutexLock guard(stateLock_);
    // An EndUpdate without BeginUpdate is ignored, so it cannot switch the
    // batching of later updates off.
    if (updateDepth_ <= 0) return;
    // With two nested updates and three changes, the first EndUpdate lowers the depth from 2 to 1
    // and returns; the second reaches 0 and sends a single notice. Without a change in between
    // nothing is sent.
    if (--updateDepth_ > 0 || !changePending_) return;
    changePending_ = false;
  }
  // Called after stateLock_ is released, since a listener may itself start an update or change a
  // route, which takes that lock.
  listeners_.ForEach(
      [](TMidiRouteChangeListener* listener) { listener->OnMidiRouteListChanged(); });
}

void TMidiRouter::FireRouterChangeEvent() {
  {
    YMutexLock guard(stateLock_);
    if (updateDepth_ > 0) {
      changePending_ = true;
      return;
    }
  }
  listeners_.ForEach(
      [](TMidiRouteChangeListener* listener) { listener->OnMidiRouteListChanged(); });
}

void TMidiRouter::AddRouteChangeListener(TMidiRouteChangeListener* listener) {
  listeners_.Add(listener);
}

void TMidiRouter::RemoveRouteChangeListener(TMidiRouteChangeListener* listener) {
  listeners_.Remove(listener);
}

void TMidiRouter::SaveToIni(TIniFile& ini) const {
  std::vector<std::pair<std::string, std::string>> entries;
  {
    // The names are copied under the lock and written afterwards, so the lock is not held during
    // the INI work.
    YMutexLock guard(routes_.lock_);
    for (int32_t i = 0; i < routes_.routes_.getCount(); ++i) {
      const TMidiRoute* route = routes_.routes_[i];
      TMidiAlias* input = route->GetInputAlias();
      TMidiAlias* output = route->GetOutputAlias();
      if (input == nullptr || output == nullptr) continue;
      entries.emplace_back(input->Name.Get(), output->Name.Get());
    }
  }
  // Numbers are given anew, without the invalid routes: if route 1 of 0 to 2 is invalid, the other
  // two become entries 0 and 1.
  int n = 0;
  for (const auto& [input, output] : entries) {
    ini.WriteString(SECTION_MIDI_ROUTES, inKey(n), input);
    ini.WriteString(SECTION_MIDI_ROUTES, outKey(n), output);
    ++n;
  }
  // Leftovers of a longer earlier table would be loaded as routes again. The loop ends at the
  // first missing "In" key, just as loading does.
  for (; ini.ValueExists(SECTION_MIDI_ROUTES, inKey(n)); ++n) {
    ini.DeleteKey(SECTION_MIDI_ROUTES, inKey(n));
    ini.DeleteKey(SECTION_MIDI_ROUTES, outKey(n));
  }
}

void TMidiRouter::LoadFromIni(const TIniFile& ini) {
  // Old routes stay in the list as invalid entries, so with three of them present the first loaded
  // entry gets index 3.
  if (invalidateAll()) FireRouterChangeEvent();
  for (int n = 0; ini.ValueExists(SECTION_MIDI_ROUTES, inKey(n)); ++n) {
    const RouteEnds ends = resolveLoadedNames(ini.ReadString(SECTION_MIDI_ROUTES, inKey(n), ""),
                                              ini.ReadString(SECTION_MIDI_ROUTES, outKey(n), ""));
    // An entry whose names do not resolve is still appended, as an invalid route, and the loop
    // carries on.
    appendRoute(ends.input, ends.output);
  }
  // Tells listeners that loading is done, even when the section held no entry. Inside an update
  // batch it merges with the notices sent above.
  FireRouterChangeEvent();
}
