// Routes (MIDI thru from an input alias to an output alias) and
// TMidiRouter, the process-wide route table of the open project. The table
// invalidates routes whose aliases are removed, tells route-change listeners
// (the MIDI manager, which rebuilds its per-input thru lists, and the
// project), and reads and writes the project-file section "MIDI.routes".
//
// Ownership: the router owns its routes and deletes them only in its own
// destructor; removal, alias removal and loading only invalidate a route
// (clear its input alias), so route pointers stay valid while the router
// lives. Aliases are owned by the alias manager.
//
// Start-up: created with the alias manager and the MIDI manager on first
// use of any of their accessors (midi/MidiSingletons.h); its set-up
// registers with the alias manager. After the shutdown registry deleted it,
// instance() throws.
//
// Threads: routes are changed on Java threads while refresh threads read
// them. A TMidiRoutes guards its list with its own lock, held only for the
// list work itself (never while calling out), and route ends are atomics;
// a lookup that fills a result list sees one consistent state. Notices go
// out on the changing thread with no router lock held; once
// RemoveRouteChangeListener has returned, no notice to the removed listener
// runs on another thread (the remover must not hold a lock that the
// listener takes). The MIDI receive path
// does not read the route table; it reads the MIDI manager's thru lists.
//
// Errors: instance() after destruction throws `Exception`. Adding a route
// by names, or building one by names, throws `Exception` when a name holds
// CR, LF or NUL; loading such an entry gives an invalid route instead.
// Everything else reports through its result.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/AutoDelete.h"
#include "base/ProcessSingleton.h"
#include "base/RcuDomain.h"
#include "base/YList.h"
#include "midi/MidiAlias.h"
#include "primitives/YMutex.h"

class TIniFile;
class TMidiRouter;
class TMidiRouteList;

// The project-file section of the route table.
inline constexpr char SECTION_MIDI_ROUTES[] = "MIDI.routes";

class TMidiRoute {
 public:
  TMidiRoute(int32_t id, TMidiAlias* input, TMidiAlias* output);
  // Name resolution (InitByName).
  TMidiRoute(int32_t id, const std::string& inputName, const std::string& outputName);
  // LoadFromIni (ini, n).
  TMidiRoute(int32_t id, const TIniFile& ini, int n);
  TMidiRoute(const TMidiRoute&) = delete;
  TMidiRoute& operator=(const TMidiRoute&) = delete;
  virtual ~TMidiRoute();

  // Both ends set.
  bool IsValid() const;
  // The end's resolved slot index for a valid route, -1 otherwise.
  int32_t GetInputAliasUserID() const;
  int32_t GetOutputAliasUserID() const;
  // The end's alias name, empty when the end is null.
  std::string GetInputName() const;
  std::string GetOutputName() const;

  TMidiAlias* GetInputAlias() const { return input_.load(); }
  TMidiAlias* GetOutputAlias() const { return output_.load(); }
  // The route's position in the router's list when it was created.
  int32_t GetRouteID() const { return id_; }

  // When both names are legal alias names (IsLegalMidiAliasName) the ends
  // become the MIDI IN alias and the MIDI OUT alias of those names (created
  // when missing, marked used in the project); otherwise both ends are null.
  // Throws `Exception` when a name holds CR, LF or NUL (nothing changes).
  void InitByName(const std::string& inputName, const std::string& outputName);
  // Writes "In"+n and "Out"+n of "MIDI.routes": the two alias names (empty
  // for a null end).
  void SaveToIni(TIniFile& ini, int n) const;
  // Reads "In"+n and "Out"+n (default empty) and resolves them by name; a
  // name holding CR, LF or NUL counts as not legal.
  void LoadFromIni(const TIniFile& ini, int n);

 private:
  friend class TMidiRouter;

  void SetEnds(TMidiAlias* input, TMidiAlias* output);
  // Clears the input alias; the output alias stays.
  void Invalidate() { input_.store(nullptr); }

  std::atomic<TMidiAlias*> input_;
  std::atomic<TMidiAlias*> output_;
  const int32_t id_;
};

// A list of routes with its own lock. The router's list owns its routes and
// has the router as owner (every route added sends the router's notice); a
// result list (TMidiRouteList) does neither.
class TMidiRoutes {
 public:
  TMidiRoutes() = default;
  TMidiRoutes(const TMidiRoutes&) = delete;
  TMidiRoutes& operator=(const TMidiRoutes&) = delete;
  virtual ~TMidiRoutes();

  // Invalid routes included.
  int32_t GetCount() const;
  // Null out of range.
  TMidiRoute* GetRoute(int32_t index) const;
  // The index must be in range (asserted; throws `Exception` otherwise).
  TMidiRoute* GetRouteFast(int32_t index) const;
  int32_t GetCountOfValid() const;
  int32_t IndexOf(const TMidiRoute* route) const;
  bool Exists(const TMidiRoute* route) const;
  // The first route with exactly these two ends; null ends never match.
  int32_t IndexOf(const TMidiAlias* input, const TMidiAlias* output) const;
  bool Exists(const TMidiAlias* input, const TMidiAlias* output) const;
  // A valid route whose input alias resolves to the slot index; false for a
  // negative index.
  bool ContainsInUserID(int32_t index) const;

  // The thru list of an input slot: clears the list; for index >= 0 adds, in
  // route order and without duplicates, the output alias of every valid
  // route whose input alias resolves to the index.
  void GetOutAliasesByInUserID(int32_t index, TMidiAliasList& list) const;
  // Each clears the result list and appends the valid routes that qualify,
  // in route order.
  void GetRoutesByInUserID(int32_t index, TMidiRouteList& list) const;
  void GetRoutesByInputAlias(const TMidiAlias* alias, TMidiRouteList& list) const;
  // Input alias name equal ignoring ASCII case.
  void GetRoutesByInputName(const std::string& name, TMidiRouteList& list) const;

  // Appends the route (null is ignored, -1) and returns its index; with an
  // owner, the owner's change notice follows (no lock held).
  int32_t AddRouteImpl(TMidiRoute* route);
  void SetOwnsRoutes(bool owns);
  // Empties the list, deleting the routes when it owns them.
  void ClearImpl();

 private:
  friend class TMidiRouter;
  friend class TMidiRouteList;

  int32_t indexOfLocked(const TMidiAlias* input, const TMidiAlias* output) const Y_REQUIRES(lock_);
  void clearLocked() Y_REQUIRES(lock_);

  mutable YMutex lock_;
  YList<TMidiRoute*> routes_ Y_GUARDED_BY(lock_);
  bool ownsRoutes_ Y_GUARDED_BY(lock_) = false;
  TMidiRouter* owner_ = nullptr;
};

// The result list of the lookups: one TMidiRoutes that neither owns its
// routes nor has an owner.
class TMidiRouteList {
 public:
  TMidiRouteList() = default;
  TMidiRouteList(const TMidiRouteList&) = delete;
  TMidiRouteList& operator=(const TMidiRouteList&) = delete;

  void Clear();
  // Removes the entry and closes the gap (deleting the route when owned);
  // an index out of range does nothing.
  void Delete(int32_t index);

  TMidiRoutes Routes;
};

// Told that routes were added, changed, invalidated or loaded. Called on the
// thread that made the change, with no router lock held, in registration
// order. Implemented by the MIDI manager and the project; never deleted
// through this interface.
class TMidiRouteChangeListener {
 public:
  virtual void OnMidiRouteListChanged() = 0;

 protected:
  ~TMidiRouteChangeListener() = default;
};

class TMidiRouter : public TMidiAliasChangeListener, public AutoDelete {
 public:
  // The router, created on first use. Throws `Exception`
  // "Cannot re-instanciate TMidiRouter!" after its destruction.
  static TMidiRouter* instance();
  // Whether it exists now (also while the group is set up); never creates it.
  static bool IsInstanceAllocated();

  // Alias-change listener: invalidates every valid route with an end of
  // type aliasNone; one notice when any was. Called by the alias manager on
  // the changing thread.
  void OnMidiAliasListChanged() override;
  TMidiRouter(const TMidiRouter&) = delete;
  TMidiRouter& operator=(const TMidiRouter&) = delete;
  // Unregisters from the alias manager when that exists, deletes all routes
  // and marks the singleton destroyed.
  ~TMidiRouter() override;

  // The route list, read directly by the Java bridge and the MIDI manager.
  TMidiRoutes& GetRoutes() { return routes_; }
  const TMidiRoutes& GetRoutes() const { return routes_; }

  int32_t GetValidCount() const;
  int32_t IndexOf(const TMidiAlias* input, const TMidiAlias* output) const;
  bool Exists(const TMidiAlias* input, const TMidiAlias* output) const;
  // Any route, valid or not, with the alias at either end; false for null.
  bool IsAliasUsed(const TMidiAlias* alias) const;

  // -1 when an alias is null, the input is a MIDI OUT alias or the output a
  // MIDI IN alias; the index of an existing route with exactly these ends;
  // otherwise appends a route (change notice) and returns its index.
  int32_t AddRoute(TMidiAlias* input, TMidiAlias* output);
  // Appends a route built by name resolution (invalid when a name is not
  // legal), with a change notice; returns its index. Throws `Exception` when
  // a name holds CR, LF or NUL (nothing appended).
  int32_t AddRouteImpl(const std::string& inputName, const std::string& outputName);
  // Without a route: AddRouteImpl with the two aliases' names (empty for a
  // null alias). With a route of this table: both ends become the given
  // aliases, a change notice goes out and the route's index is returned;
  // -1 for a route not in this table.
  int32_t ModifyRoute(TMidiRoute* route, TMidiAlias* input, TMidiAlias* output);
  // 0 for an index out of range or an invalid route; otherwise invalidates
  // it (change notice) and returns 1.
  int RemoveRoute(int32_t index);
  // The same for the first route with exactly these ends; 0 for null.
  int RemoveRoute(const TMidiAlias* input, const TMidiAlias* output);
  // Invalidates every valid route; one notice when any was valid.
  void RemoveAll();

  void BeginUpdate();
  void EndUpdate();
  // Add unless present; remove if present.
  void AddRouteChangeListener(TMidiRouteChangeListener* listener);
  void RemoveRouteChangeListener(TMidiRouteChangeListener* listener);
  // The change-notice step on its own: marks a notice pending inside an
  // update batch, otherwise tells every listener in order.
  void FireRouterChangeEvent();

  // The "MIDI.routes" section: every valid route as In+n / Out+n from 0,
  // leftover higher entries deleted.
  void SaveToIni(TIniFile& ini) const;
  // Invalidates every route (one notice when any was valid), then appends a
  // route per entry 0, 1, ... while "In"+n exists (each with its notice),
  // then one more notice.
  void LoadFromIni(const TIniFile& ini);

 private:
  friend class MidiSingletons;
  TMidiRouter();
  // Registers with the alias manager.
  void SetUp();

  // Invalidates every valid route; true when any was.
  bool invalidateAll();
  // Appends a route with these ends (id = its index) and sends the notice.
  int32_t appendRoute(TMidiAlias* input, TMidiAlias* output);

  static YSingleton<TMidiRouter> singleton_;

  TMidiRoutes routes_;
  mutable YMutex stateLock_;
  int32_t updateDepth_ Y_GUARDED_BY(stateLock_) = 0;
  bool changePending_ Y_GUARDED_BY(stateLock_) = false;
  // Removal waits until no notice to the removed listener is running on
  // another thread.
  YRcuDomain listenerDomain_;
  YListenerList<TMidiRouteChangeListener> listeners_{listenerDomain_};
};
