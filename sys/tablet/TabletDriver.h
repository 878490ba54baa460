// Tablet driver: the graphics-tablet driver's interface as the tablet
// controls (tablet/TabletControls.h) use it: contexts that take over a
// tablet's controls, the number of controls and functions, attributes read
// and written on routing tables, and the driver's notifications of control
// data (express keys, touch rings and strips). No tablet driver exists on
// this platform: the only back end is in-process, driven by tests through
// sys/testing/TabletDriverControl.h.
//
// Counting: tablets from 1; controls, functions and transducers from 0.
// Attribute values are bytes by type: 'bool' one byte 0 or 1, 'magn' a
// 32-bit unsigned number in host order, 'utf8' the text's bytes, 'RGBA' an
// image: 32-bit width, 32-bit height (host order), then the rows of RGBA
// pixels from the top.
//
// Notifications carry user information, a dictionary of named values that
// the driver fills; a reader must expect any key to be missing or to hold
// a value of another kind.
//
// Threads: every function may be called from any thread. Observers are
// called on the thread that posts the notification, with no lock of the
// driver held; TabletRemoveControlDataObserver returns only once no call to
// that observer is in progress on another thread.
// Errors: operations return 0, -1 or false when the tablet, context or
// attribute is unknown; nothing throws.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "sys/EventLoop.h"

namespace sys {

// A driver context; 0 is none.
using TabletContext = uint32_t;

enum TabletControlType : int32_t {
  TabletControlRing = 0,
  TabletControlStrip = 1,
  TabletControlExpressKeys = 2,
};

// What an attribute applies to: a tablet, a context, one control, one
// function of a control, or a transducer (pen) of a tablet.
struct TabletRoutingTable {
  enum class Kind : int32_t { Tablet, Context, Control, Function, Transducer };
  Kind kind = Kind::Tablet;
  int32_t tablet = 0;
  TabletContext context = 0;
  int32_t controlType = 0;
  int32_t control = 0;
  int32_t function = 0;
  int32_t transducer = 0;

  auto operator<=>(const TabletRoutingTable&) const = default;
};

TabletRoutingTable TabletRoutingTableForTablet(int32_t tablet);
TabletRoutingTable TabletRoutingTableForContext(TabletContext context);
TabletRoutingTable TabletRoutingTableForControl(TabletContext context, int32_t control,
                                                TabletControlType type);
TabletRoutingTable TabletRoutingTableForFunction(TabletContext context, int32_t control,
                                                 TabletControlType type, int32_t function);
TabletRoutingTable TabletRoutingTableForTransducer(int32_t tablet, int32_t transducer);

// A context of the type for the tablet; 0 when the tablet is unknown.
TabletContext TabletCreateContext(int32_t tablet, FourCharCode type);
void TabletDestroyContext(TabletContext context);
// Counts of the context's tablet; 0 for an unknown context or control.
int32_t TabletControlCount(TabletContext context, TabletControlType type);
int32_t TabletFunctionCount(int32_t control, TabletContext context, TabletControlType type);
int32_t TabletTransducerCount(int32_t tablet);

// The attribute's bytes; false when it is not set there or has another type.
bool TabletGetData(FourCharCode attribute, FourCharCode type, const TabletRoutingTable& table,
                   std::vector<uint8_t>* data);
// False for a routing table of an unknown tablet or context.
bool TabletSetData(const std::vector<uint8_t>& data, FourCharCode type, FourCharCode attribute,
                   const TabletRoutingTable& table);

using TabletInfoValue = std::variant<int64_t, double, std::string>;
using TabletUserInfo = std::map<std::string, TabletInfoValue>;

class TabletControlDataObserver {
 public:
  virtual void OnTabletControlData(const TabletUserInfo& userInfo) = 0;

 protected:
  ~TabletControlDataObserver() = default;
};

// Identifies an observer's registration; 0 is never given out.
using TabletObserverRef = uint64_t;

TabletObserverRef TabletAddControlDataObserver(TabletControlDataObserver* observer);
void TabletRemoveControlDataObserver(TabletObserverRef ref);

}  // namespace sys
