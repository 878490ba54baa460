// The in-process tablet driver: simulated tablets and an attribute store
// that tests fill and read (sys/testing/TabletDriverControl.h).
#include <algorithm>
#include <condition_variable>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "primitives/YMutex.h"
#include "sys/tablet/TabletDriver.h"
#include "sys/testing/TabletDriverControl.h"

namespace sys {
namespace {

// Describes one control type of a tablet: valid controls run from 0 to count - 1, and all of them
// have the same number of functions.
struct ControlSet {
  int32_t count = 0;
  int32_t functionsPerControl = 0;
};

struct Tablet {
  std::map<int32_t, ControlSet> controls;  // by TabletControlType
  int32_t transducers = 0;
};

// An attribute value together with the type it was written as; get() compares that type and
// converts nothing.
struct Stored {
  FourCharCode type = 0;
  std::vector<uint8_t> data;
};

using Key = std::pair<TabletRoutingTable, FourCharCode>;

// One mutex guards all state. A context is just a number standing for a tablet, and attributes
// live in store_ under a whole routing table plus the attribute code, so two tables must agree in
// every field to reach the same value. Tests name places by tablet through store() and stored(),
// the driver's users mostly by context through get() and set(); normalise() makes both arrive at
// one key.
class InProcessDriver {
 public:
  void addTablet(int32_t tablet) {
    YMutexLock lock(mutex_);
    // Creates the tablet if missing; one that exists keeps its controls and transducers.
    tablets_[tablet];
  }

  void setControls(int32_t tablet, TabletControlType type, int32_t count, int32_t functions) {
    YMutexLock lock(mutex_);
    // Also creates a tablet that was never added. A second call for the same type replaces both
    // numbers.
    tablets_[tablet].controls[type] = ControlSet{count, functions};
  }

  void setTransducers(int32_t tablet, int32_t count) {
    YMutexLock lock(mutex_);
    tablets_[tablet].transducers = count;
  }

  TabletContext createContext(int32_t tablet) {
    YMutexLock lock(mutex_);
    if (tablets_.count(tablet) == 0) return 0;
    const TabletContext context = nextContext_++;
    contexts_[context] = tablet;
    return context;
  }

  void destroyContext(TabletContext context) {
    YMutexLock lock(mutex_);
    // Only the handle goes. Attributes set through it are stored under the tablet and stay
    // readable through its other contexts.
    contexts_.erase(context);
  }

  int32_t controlCount(TabletContext context, TabletControlType type) {
    YMutexLock lock(mutex_);
    const ControlSet* set = controlsOf(context, type);
    return set != nullptr ? set->count : 0;
  }

  int32_t functionCount(int32_t control, TabletContext context, TabletControlType type) {
    YMutexLock lock(mutex_);
    const ControlSet* set = controlsOf(context, type);
    // With count 2, controls 0 and 1 report functionsPerControl, while -1 and 2 report 0.
    return set != nullptr && control >= 0 && control < set->count ? set->functionsPerControl : 0;
  }

  int32_t transducerCount(int32_t tablet) {
    YMutexLock lock(mutex_);
    auto found = tablets_.find(tablet);
    return found != tablets_.end() ? found->second.transducers : 0;
  }

  bool get(FourCharCode attribute, FourCharCode type, const TabletRoutingTable& table,
           std::vector<uint8_t>* data) {
    YMutexLock lock(mutex_);
    TabletRoutingTable place;
    if (!normalise(table, &place)) return false;
    auto found = store_.find(Key{place, attribute});
    // A value of another type counts as not set. On every false return *data keeps its old
    // content.
    if (found == store_.end() || found->second.type != type) return false;
    if (data != nullptr) *data = found->second.data;
    return true;
  }

  bool set(const std::vector<uint8_t>& data, FourCharCode type, FourCharCode attribute,
           const TabletRoutingTable& table) {
    YMutexLock lock(mutex_);
    TabletRoutingTable place;
    if (!normalise(table, &place)) return false;
    // Type and bytes are replaced together, so a later get() asking for the former type fails.
    // Only the tablet or context was checked: a control number beyond the tablet's count is stored
    // too.
    store_[Key{place, attribute}] = Stored{type, data};
    return true;
  }

  // Uses the place as the key without checking its tablet, so a test may fill attributes before
  // AddTablet; get() finds them once the tablet is known.
  void store(const TabletRoutingTable& place, FourCharCode attribute, FourCharCode type,
             const std::vector<uint8_t>& data) {
    YMutexLock lock(mutex_);
    store_[Key{place, attribute}] = Stored{type, data};
  }

  // Reports the stored type instead of demanding one. The place must already be in the tablet form
  // that normalise() produces, as ControlPlace and its siblings build it.
  bool stored(const TabletRoutingTable& place, FourCharCode attribute, FourCharCode* type,
              std::vector<uint8_t>* data) {
    YMutexLock lock(mutex_);
    auto found = store_.find(Key{place, attribute});
    if (found == store_.end()) return false;
    if (type != nullptr) *type = found->second.type;
    if (data != nullptr) *data = found->second.data;
    return true;
  }

  TabletObserverRef addObserver(TabletControlDataObserver* observer) {
    YMutexLock lock(mutex_);
    const TabletObserverRef ref = nextObserver_++;
    // Registration order is the order in which post() calls. An observer added twice gets two refs
    // and is called twice.
    observers_.emplace_back(ref, observer);
    return ref;
  }

  void removeObserver(TabletObserverRef ref) {
    YMutexLock lock(mutex_);
    // Erasing comes before waiting: post() looks the ref up again before each call, so from here
    // on no new call to it can begin and only those already in calls_ remain.
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [&](const auto& entry) { return entry.first == ref; }),
                     observers_.end());
    while (std::any_of(calls_.begin(), calls_.end(), [&](const auto& call) {
      // Calls on this same thread are left out, so an observer can remove itself from within
      // OnTabletControlData without waiting for its own return.
      return call.first == ref && call.second != std::this_thread::get_id();
    }))
      callEnded_.wait(lock);
  }

  void post(const TabletUserInfo& userInfo) {
    std::vector<std::pair<TabletObserverRef, TabletControlDataObserver*>> targets;
    {
      YMutexLock lock(mutex_);
      // Works on a copy so that observers run without the mutex and may call back into the driver.
      // One added during this post is first called by the next.
      targets = observers_;
    }
    for (const auto& target : targets) {
      const TabletObserverRef ref = target.first;
      TabletControlDataObserver* observer = target.second;
      {
        YMutexLock lock(mutex_);
        // The copy may be out of date: an observer removed since then may no longer exist and must
        // not be called.
        if (std::none_of(observers_.begin(), observers_.end(),
                         [&](const auto& entry) { return entry.first == ref; })) {
          continue;
        }
        // Entered under the same lock as the check above. With a gap between them, removeObserver
        // could see no call in progress and return just before this one starts.
        calls_.emplace_back(ref, std::this_thread::get_id());
      }
      try {
        observer->OnTabletControlData(userInfo);
      } catch (...) {
        // Without this, a throwing observer would leave its entry behind, and removing it from
        // another thread would wait forever.
        callEnded(ref);
        throw;
      }
      callEnded(ref);
    }
  }

  void callEnded(TabletObserverRef ref) {
    YMutexLock lock(mutex_);
    // Erases a single entry, since a nested post on this thread can have entered the same pair
    // twice and the outer call is still running. post() enters the pair beforehand, so find() has
    // a match.
    calls_.erase(
        std::find(calls_.begin(), calls_.end(), std::make_pair(ref, std::this_thread::get_id())));
    callEnded_.notify_all();
  }

  int contextCount() {
    YMutexLock lock(mutex_);
    return static_cast<int>(contexts_.size());
  }

  int observerCount() {
    YMutexLock lock(mutex_);
    return static_cast<int>(observers_.size());
  }

 private:
  // The pointer leads into tablets_, so it is to be used only while the caller still holds the
  // mutex.
  const ControlSet* controlsOf(TabletContext context, TabletControlType type) const
      Y_REQUIRES(mutex_) {
    auto tablet = contexts_.find(context);
    if (tablet == contexts_.end()) return nullptr;
    // at() finds the tablet because createContext accepts only known ones and nothing erases from
    // tablets_.
    const Tablet& record = tablets_.at(tablet->second);
    auto found = record.controls.find(type);
    return found != record.controls.end() ? &found->second : nullptr;
  }

  // A context's routing table is stored under its tablet; false for an
  // unknown tablet or context.
  bool normalise(const TabletRoutingTable& table, TabletRoutingTable* place) const
      Y_REQUIRES(mutex_) {
    *place = table;
    if (table.kind == TabletRoutingTable::Kind::Tablet ||
        table.kind == TabletRoutingTable::Kind::Transducer) {
      return tablets_.count(table.tablet) != 0;
    }
    auto tablet = contexts_.find(table.context);
    if (tablet == contexts_.end()) return false;
    // If context 5 belongs to tablet 1, a Control table with tablet 0, context 5, type 0, control
    // 2 becomes tablet 1, context 0, type 0, control 2: the key ControlPlace(1, TabletControlRing,
    // 2) builds.
    place->tablet = tablet->second;
    place->context = 0;
    return true;
  }

  YMutex mutex_;
  std::condition_variable_any callEnded_;
  std::map<int32_t, Tablet> tablets_ Y_GUARDED_BY(mutex_);
  std::map<TabletContext, int32_t> contexts_ Y_GUARDED_BY(mutex_);
  std::map<Key, Stored> store_ Y_GUARDED_BY(mutex_);
  std::vector<std::pair<TabletObserverRef, TabletControlDataObserver*>> observers_
      Y_GUARDED_BY(mutex_);
  // One entry for each observer call in progress, with the thread it runs on.
  std::vector<std::pair<TabletObserverRef, std::thread::id>> calls_ Y_GUARDED_BY(mutex_);
  TabletContext nextContext_ Y_GUARDED_BY(mutex_) = 1;
  TabletObserverRef nextObserver_ Y_GUARDED_BY(mutex_) = 1;
};

// Never destroyed, as every back end of sys/ (sys/ServiceBackend.h).
InProcessDriver& driver() {
  static InProcessDriver* const instance = new InProcessDriver;
  return *instance;
}

// Arguments follow the field order of TabletRoutingTable. Five of the seven are int32_t, so
// swapped ones would still compile.
TabletRoutingTable table(TabletRoutingTable::Kind kind, int32_t tablet, TabletContext context,
                         int32_t type, int32_t control, int32_t function, int32_t transducer) {
  return TabletRoutingTable{kind, tablet, context, type, control, function, transducer};
}

}  // namespace

using Kind = TabletRoutingTable::Kind;

TabletRoutingTable TabletRoutingTableForTablet(int32_t tablet) {
  return table(Kind::Tablet, tablet, 0, 0, 0, 0, 0);
}
TabletRoutingTable TabletRoutingTableForContext(TabletContext context) {
  // The tablet stays 0 here; normalise() fills it in from the context on each access.
  return table(Kind::Context, 0, context, 0, 0, 0, 0);
}
TabletRoutingTable TabletRoutingTableForControl(TabletContext context, int32_t control,
                                                TabletControlType type) {
  return table(Kind::Control, 0, context, type, control, 0, 0);
}
TabletRoutingTable TabletRoutingTableForFunction(TabletContext context, int32_t control,
                                                 TabletControlType type, int32_t function) {
  return table(Kind::Function, 0, context, type, control, function, 0);
}
TabletRoutingTable TabletRoutingTableForTransducer(int32_t tablet, int32_t transducer) {
  return table(Kind::Transducer, tablet, 0, 0, 0, 0, transducer);
}

// The type is ignored: all contexts of a tablet show the same controls and attributes.
TabletContext TabletCreateContext(int32_t tablet, FourCharCode) {
  return driver().createContext(tablet);
}
void TabletDestroyContext(TabletContext context) { driver().destroyContext(context); }
int32_t TabletControlCount(TabletContext context, TabletControlType type) {
  return driver().controlCount(context, type);
}
int32_t TabletFunctionCount(int32_t control, TabletContext context, TabletControlType type) {
  return driver().functionCount(control, context, type);
}
int32_t TabletTransducerCount(int32_t tablet) { return driver().transducerCount(tablet); }

bool TabletGetData(FourCharCode attribute, FourCharCode type, const TabletRoutingTable& table,
                   std::vector<uint8_t>* data) {
  return driver().get(attribute, type, table, data);
}
bool TabletSetData(const std::vector<uint8_t>& data, FourCharCode type, FourCharCode attribute,
                   const TabletRoutingTable& table) {
  return driver().set(data, type, attribute, table);
}

TabletObserverRef TabletAddControlDataObserver(TabletControlDataObserver* observer) {
  return driver().addObserver(observer);
}
void TabletRemoveControlDataObserver(TabletObserverRef ref) { driver().removeObserver(ref); }

}  // namespace sys

namespace sys::testing {

void AddTablet(int32_t tablet) { driver().addTablet(tablet); }
void SetTabletControls(int32_t tablet, TabletControlType type, int32_t count,
                       int32_t functionsPerControl) {
  driver().setControls(tablet, type, count, functionsPerControl);
}
void SetTabletTransducers(int32_t tablet, int32_t count) { driver().setTransducers(tablet, count); }

TabletRoutingTable TabletPlace(int32_t tablet) {
  return table(Kind::Tablet, tablet, 0, 0, 0, 0, 0);
}
// Takes a tablet where TabletRoutingTableForContext takes a context, so a value put here is seen
// through every context of that tablet.
TabletRoutingTable ContextPlace(int32_t tablet) {
  return table(Kind::Context, tablet, 0, 0, 0, 0, 0);
}
TabletRoutingTable ControlPlace(int32_t tablet, TabletControlType type, int32_t control) {
  return table(Kind::Control, tablet, 0, type, control, 0, 0);
}
TabletRoutingTable FunctionPlace(int32_t tablet, TabletControlType type, int32_t control,
                                 int32_t function) {
  return table(Kind::Function, tablet, 0, type, control, function, 0);
}
TabletRoutingTable TransducerPlace(int32_t tablet, int32_t transducer) {
  return table(Kind::Transducer, tablet, 0, 0, 0, 0, transducer);
}

void SetTabletAttribute(const TabletRoutingTable& place, FourCharCode attribute, FourCharCode type,
                        const std::vector<uint8_t>& data) {
  driver().store(place, attribute, type, data);
}
bool GetTabletAttribute(const TabletRoutingTable& place, FourCharCode attribute, FourCharCode* type,
                        std::vector<uint8_t>* data) {
  return driver().stored(place, attribute, type, data);
}

// Returns after the observers have run on this thread. An exception from one reaches the caller,
// and those after it are not called.
void PostTabletControlData(const TabletUserInfo& userInfo) { driver().post(userInfo); }

int LiveTabletContextCount() { return driver().contextCount(); }
int TabletObserverCount() { return driver().observerCount(); }

}  // namespace sys::testing
