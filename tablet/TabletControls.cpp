/*
 * Moves data both ways between a tablet driver and the program. Reads and writes pick their target
 * through a routing table and carry the value as raw bytes, which the helpers at the top pack and
 * check. In the other direction, the observer that makeContext registers receives notifications,
 * which tabletControlData filters and hands to the shared listener list. The order of calls
 * matters: setCurrentTablet, then makeContext, which reads the control counts, then takeControl,
 * which does nothing while the count of that kind is not positive. Taking control also reads the
 * ranges that ring and strip notices carry.
 */
#include "tablet/TabletControls.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "base/UString.h"
#include "base/YLock.h"
#include "images/ImageFile.h"
#include "primitives/ThreadAnnotations.h"

namespace {

using sys::MakeFourCharCode;

// Codes are four characters long, so the trailing space here is part of the value. The kType codes
// state the data type that goes with each read or write; most of the others name the attribute
// itself.
constexpr sys::FourCharCode kContextType = MakeFourCharCode("Pos ");
constexpr sys::FourCharCode kTypeBool = MakeFourCharCode("bool");
constexpr sys::FourCharCode kTypeMagnitude = MakeFourCharCode("magn");
constexpr sys::FourCharCode kTypeText = MakeFourCharCode("utf8");
constexpr sys::FourCharCode kTypeImage = MakeFourCharCode("RGBA");
constexpr sys::FourCharCode kControlMaximum = MakeFourCharCode("CMax");
constexpr sys::FourCharCode kControlMinimum = MakeFourCharCode("CMin");
constexpr sys::FourCharCode kFunctionAvailable = MakeFourCharCode("FunA");
constexpr sys::FourCharCode kOverrideFlag = MakeFourCharCode("OvrF");
constexpr sys::FourCharCode kOverrideIcon = MakeFourCharCode("OIcn");
constexpr sys::FourCharCode kOverrideName = MakeFourCharCode("ONme");
constexpr sys::FourCharCode kIconWidth = MakeFourCharCode("IcnW");
constexpr sys::FourCharCode kIconHeight = MakeFourCharCode("IcnH");
constexpr sys::FourCharCode kIconFormat = MakeFourCharCode("IcnF");
constexpr sys::FourCharCode kMouseMovement = MakeFourCharCode("Mvsc");
constexpr sys::FourCharCode kContextSwitching = MakeFourCharCode("SCtx");
constexpr sys::FourCharCode kPenName = MakeFourCharCode("pnam");
constexpr sys::FourCharCode kPenSerial = MakeFourCharCode("tSSN");

constexpr char kKeyName[] = "ExpressKey #%d";
constexpr char kDefaultKeyImage[] = "5001.bmp";

// Keys of the control-data notification.
constexpr char kControlType[] = "Control Type";
constexpr char kTabletNumber[] = "Tablet Number";
constexpr char kControlNumber[] = "Control Number";
constexpr char kControlValue[] = "Control Value";
constexpr char kFunctionNumber[] = "Function Number";

// The one process-wide listener list of all controllers. Re-entrant: a
// listener may add or remove listeners while it is told.
struct ListenerList {
  YLock lock;
  std::vector<TTabletControlsListener*> listeners Y_GUARDED_BY(lock);
};

ListenerList& listenerList() {
  // Built on the first call, even when several threads arrive together, so it does not depend on
  // the order in which static objects are initialized.
  static ListenerList list;
  return list;
}

// Calls every listener listed now that is still listed when its turn
// comes, holding the list's lock.
template <class Notice>
void tellListeners(Notice notice) {
  ListenerList& list = listenerList();
  ScopedYLock guard(list.lock);
  // The loop runs over a copy because a notice may add or remove listeners, which would invalidate
  // iterators into the real list. A listener added during the round is first told in the next one.
  const std::vector<TTabletControlsListener*> snapshot = list.listeners;
  for (TTabletControlsListener* listener : snapshot) {
    // Looks in the live list again, since an earlier notice may have removed this listener. With
    // A, B and C listed, if A removes B, the copy still holds B but the search fails, so only C is
    // told next.
    if (std::find(list.listeners.begin(), list.listeners.end(), listener) != list.listeners.end()) {
      notice(listener);
    }
  }
}

// The value of a notification key when it is there and a whole number
// within 32 bits; drivers may leave keys out or send other kinds.
std::optional<int32_t> readNumber(const sys::TabletUserInfo& info, const char* key) {
  auto found = info.find(key);
  if (found == info.end()) return std::nullopt;
  // Only a value held as int64_t counts as a number; get_if gives null for every other kind. The
  // range check comes before the cast so that a large value is dropped rather than cut to 32 bits.
  const int64_t* number = std::get_if<int64_t>(&found->second);
  if (number == nullptr || *number < std::numeric_limits<int32_t>::min() ||
      *number > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(*number);
}

std::vector<uint8_t> boolData(bool value) { return {static_cast<uint8_t>(value ? 1 : 0)}; }

std::vector<uint8_t> textData(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> imageData(const DecodedImage& image) {
  // Sized once and filled in place: GCC 12 at -O3 wrongly warns of an
  // out-of-bounds copy when the pixels are inserted after the two sizes.
  std::vector<uint8_t> data(2 * sizeof(int32_t) + image.rgba.size());
  // The layout is four bytes of width, four bytes of height, both in the machine's byte order,
  // then the pixels. An image with 16 bytes of pixels gives 24 bytes of data.
  std::memcpy(data.data(), &image.width, sizeof(int32_t));
  std::memcpy(data.data() + sizeof(int32_t), &image.height, sizeof(int32_t));
  std::copy(image.rgba.begin(), image.rgba.end(), data.begin() + 2 * sizeof(int32_t));
  return data;
}

bool readBool(sys::FourCharCode attribute, const sys::TabletRoutingTable& table) {
  std::vector<uint8_t> data;
  // A failed read, a size other than one byte and a stored 0 all come back as false, so callers
  // cannot tell a missing attribute from one that is off.
  return sys::TabletGetData(attribute, kTypeBool, table, &data) && data.size() == 1 && data[0] != 0;
}

std::optional<uint32_t> readMagnitude(sys::FourCharCode attribute,
                                      const sys::TabletRoutingTable& table) {
  std::vector<uint8_t> data;
  if (!sys::TabletGetData(attribute, kTypeMagnitude, table, &data) ||
      data.size() != sizeof(uint32_t)) {
    return std::nullopt;
  }
  uint32_t value = 0;
  // Copied rather than read through a cast pointer, which would break the aliasing rules. The size
  // test above guarantees that exactly four bytes are there.
  std::memcpy(&value, data.data(), sizeof value);
  return value;
}

// The decoder by the name's extension, in any case: ".png", ".bmp", else
// JPEG.
bool decodeKeyImage(const std::string& fileName, DecodedImage& image) {
  const ImageFormat format = StrEndsWith(fileName, ".png", true)   ? ImageFormat::Png
                             : StrEndsWith(fileName, ".bmp", true) ? ImageFormat::Bmp
                                                                   : ImageFormat::Jpeg;
  // An empty name would count as JPEG by the choice above, but it is refused here before the
  // decoder is called.
  return !fileName.empty() && DecodeImageFile(fileName, format, image, nullptr);
}

}  // namespace

TabletControlsController::TabletControlsController() = default;

TabletControlsController::~TabletControlsController() { destroyContext(); }

void TabletControlsController::addListener(TTabletControlsListener* listener) {
  // Null is kept out here because the notices in tabletControlData call through the pointer
  // without testing it.
  if (listener == nullptr) return;
  ListenerList& list = listenerList();
  ScopedYLock guard(list.lock);
  if (std::find(list.listeners.begin(), list.listeners.end(), listener) == list.listeners.end()) {
    list.listeners.push_back(listener);
  }
}

void TabletControlsController::removeListener(TTabletControlsListener* listener) {
  ListenerList& list = listenerList();
  ScopedYLock guard(list.lock);
  list.listeners.erase(std::remove(list.listeners.begin(), list.listeners.end(), listener),
                       list.listeners.end());
}

// ---- Context

void TabletControlsController::makeContext() {
  // Must come before the assignment to context_, which would otherwise lose the old handle and
  // leave the old observation registered.
  destroyContext();
  context_ = sys::TabletCreateContext(currentTablet_, kContextType);
  if (isContextValid()) {
    ringCount_ = sys::TabletControlCount(context_, sys::TabletControlRing);
    keyCount_ = sys::TabletControlCount(context_, sys::TabletControlExpressKeys);
    stripCount_ = sys::TabletControlCount(context_, sys::TabletControlStrip);
    observer_ = sys::TabletAddControlDataObserver(this);
  }
  // Runs even when no context could be created, so nothing remembered about the former context's
  // keys carries over. A cleared flag also lets takeControlOf give the default image again.
  std::fill(std::begin(imageSet_), std::end(imageSet_), false);
  std::fill(std::begin(keyIcons_), std::end(keyIcons_), KeyIcon{});
}

void TabletControlsController::destroyContext() {
  // Makes repeated calls harmless, for example willTerminate followed by the destructor.
  if (!isContextValid()) return;
  // The reference can be 0 although the context is valid, as when the context came from setContext
  // on a new controller. Observation ends before the context is destroyed.
  if (observer_ != 0) sys::TabletRemoveControlDataObserver(observer_);
  observer_ = 0;
  sys::TabletDestroyContext(context_);
  context_ = 0;
  controllingRing_ = false;
  controllingKeys_ = false;
  controllingStrip_ = false;
  ringCount_ = -1;
  keyCount_ = -1;
  stripCount_ = -1;
}

void TabletControlsController::willTerminate() { destroyContext(); }

void TabletControlsController::setContext(sys::TabletContext context) { context_ = context; }

sys::TabletContext TabletControlsController::context() const { return context_; }

void TabletControlsController::setIsControllingStrip(bool on) {
  controllingStrip_ = on && isContextValid();
}

// ---- Notifications

void TabletControlsController::OnTabletControlData(const sys::TabletUserInfo& userInfo) {
  tabletControlData(userInfo);
}

void TabletControlsController::tabletControlData(const sys::TabletUserInfo& userInfo) {
  const std::optional<int32_t> tablet = readNumber(userInfo, kTabletNumber);
  const std::optional<int32_t> type = readNumber(userInfo, kControlType);
  const std::optional<int32_t> control = readNumber(userInfo, kControlNumber);
  const std::optional<int32_t> value = readNumber(userInfo, kControlValue);
  // All four numbers are required, and notifications for other tablets are dropped. The
  // controlling flags are not consulted, so listeners hear of controls whether or not control was
  // taken.
  if (!tablet || !type || !control || !value || *tablet != currentTablet_) return;
  const int listenerTablet = *tablet - 1;
  if (*type == sys::TabletControlExpressKeys) {
    tellListeners([&](TTabletControlsListener* l) {
      // Only the value 1 counts as pressed; any other number is reported as a release. Key notices
      // are handled before the function number is read, so they do not need one.
      l->OnTabletExpressKey(listenerTablet, *control, *value == 1);
    });
    return;
  }
  const std::optional<int32_t> function = readNumber(userInfo, kFunctionNumber);
  if (!function) return;
  if (*type == sys::TabletControlStrip) {
    // Only strips 1 and 2 are reported, and function 0 is ignored here, unlike for the ring below.
    if ((*control == 1 || *control == 2) && *function != 0) {
      tellListeners([&](TTabletControlsListener* l) {
        l->OnTabletTouchStrip(listenerTablet, *control, strip_.maximum, strip_.minimum, *value);
      });
    }
  } else if (*type == sys::TabletControlRing && *control == 1) {
    // Function 0 is reported as 1, so listeners never see 0 for a ring: 0 and 1 both arrive as 1,
    // while 2 stays 2.
    const int ringFunction = *function != 0 ? *function : 1;
    tellListeners([&](TTabletControlsListener* l) {
      l->OnTabletTouchRing(listenerTablet, ringFunction, ring_.maximum, ring_.minimum, *value);
    });
  }
}

// ---- Taking control

void TabletControlsController::takeControl(int which) {
  switch (which) {
    case kRing: takeControlOfRing(); break;
    case kStrip: takeControlOfStrip(); break;
    case kKeys: takeControlOfKeys(); break;
    default: break;
  }
}

void TabletControlsController::takeControlOf(sys::TabletControlType type) {
  const bool keys = type == sys::TabletControlExpressKeys;
  const int count = keys ? keyCount_ : (type == sys::TabletControlRing ? ringCount_ : stripCount_);
  // A reference, so that setting it at the end changes the member flag of the chosen kind.
  bool& controlling = keys
                          ? controllingKeys_
                          : (type == sys::TabletControlRing ? controllingRing_ : controllingStrip_);
  Range& range = keys ? keys_ : (type == sys::TabletControlRing ? ring_ : strip_);
  // The count test also covers -1, the value without a context. A flag already set, even through a
  // setIsControlling method, makes this return without writing any override.
  if (!isContextValid() || currentTablet_ <= 0 || count <= 0 || controlling) return;

  // The range comes from function 0 of control 0 alone and stands for all controls of the kind. A
  // limit that cannot be read becomes 0.
  const sys::TabletRoutingTable first = sys::TabletRoutingTableForFunction(context_, 0, type, 0);
  range.maximum = readMagnitude(kControlMaximum, first).value_or(0);
  range.minimum = readMagnitude(kControlMinimum, first).value_or(0);
  for (int control = 0; control < count; ++control) {
    const int functions = sys::TabletFunctionCount(control, context_, type);
    for (int function = 0; function < functions; ++function) {
      const sys::TabletRoutingTable table =
          sys::TabletRoutingTableForFunction(context_, control, type, function);
      if (!readBool(kFunctionAvailable, table)) continue;
      sys::TabletSetData(boolData(true), kTypeBool, kOverrideFlag, table);
      if (keys) {
        const KeyIcon icon{readMagnitude(kIconWidth, table).value_or(0),
                           readMagnitude(kIconHeight, table).value_or(0),
                           readMagnitude(kIconFormat, table).value_or(0)};
        // The driver may count more keys than the array holds. Keys from kMaxExpressKeys on are
        // still overridden and named, but their icon is not remembered. If a key has several
        // available functions, the last one's icon stays.
        if (control < kMaxExpressKeys) keyIcons_[control] = icon;
        // Keys count from 0 here and from 1 in the label, so control 0 becomes "ExpressKey #1".
        sys::TabletSetData(textData(Format(kKeyName, control + 1)), kTypeText, kOverrideName,
                           table);
        // validKey must stand before imageSet_, as it keeps the index within the array. The flag
        // preserves an image set before control was taken and stops a key with several functions
        // from getting the default twice.
        if (icon.width > 0 && icon.height > 0 && validKey(control) && !imageSet_[control]) {
          setImageOfExpressKey(control, kDefaultKeyImage);
        }
      }
    }
  }
  controlling = true;
}

// ---- Express keys, mouse, pens

bool TabletControlsController::validKey(int key) const {
  // The upper bound is the size of the per-key arrays, not the tablet's own key count.
  return isContextValid() && key >= 0 && key < kMaxExpressKeys;
}

bool TabletControlsController::setTextOfExpressKey(int key, const std::string& text) {
  if (!validKey(key)) return false;
  const sys::TabletRoutingTable table =
      sys::TabletRoutingTableForFunction(context_, key, sys::TabletControlExpressKeys, 0);
  if (imageSet_[key]) {
    // Empty data of the image type takes the icon away before the text is written; this is skipped
    // for a key without a remembered image.
    sys::TabletSetData({}, kTypeImage, kOverrideIcon, table);
    imageSet_[key] = false;
  }
  return sys::TabletSetData(textData(text), kTypeText, kOverrideName, table);
}

bool TabletControlsController::setImageOfExpressKey(int key, const std::string& fileName) {
  if (!validKey(key)) return false;
  DecodedImage pixels;
  // Decoding comes before any driver call, so an unreadable file leaves the key's present icon and
  // its flag as they were.
  if (!decodeKeyImage(fileName, pixels) || pixels.empty()) return false;
  const sys::TabletRoutingTable table =
      sys::TabletRoutingTableForFunction(context_, key, sys::TabletControlExpressKeys, 0);
  if (!sys::TabletSetData(imageData(pixels), kTypeImage, kOverrideIcon, table)) return false;
  imageSet_[key] = true;
  return true;
}

bool TabletControlsController::stopMouse(bool flag) {
  // The flag is used as given, not inverted: true stores mouse-enabled and writes 1. The member
  // changes whatever the driver answers; the return value reports the write.
  mouseEnabled_ = flag;
  return sys::TabletSetData(boolData(flag), kTypeBool, kMouseMovement,
                            sys::TabletRoutingTableForContext(context_));
}

bool TabletControlsController::stopContextSwitching(bool flag) {
  // Addressed by tablet number rather than by context, so the latest setCurrentTablet decides
  // where the flag goes.
  return sys::TabletSetData(boolData(flag), kTypeBool, kContextSwitching,
                            sys::TabletRoutingTableForTablet(currentTablet_));
}

std::optional<std::string> TabletControlsController::nameOfPen(uint32_t serial) const {
  const int pens = sys::TabletTransducerCount(currentTablet_);
  for (int pen = 0; pen < pens; ++pen) {
    const sys::TabletRoutingTable table = sys::TabletRoutingTableForTransducer(currentTablet_, pen);
    // An unreadable serial is an empty optional, which differs from every number, so such a pen is
    // skipped even when 0 is sought.
    if (readMagnitude(kPenSerial, table) != serial) continue;
    std::vector<uint8_t> name;
    // The first pen with a matching serial ends the search: if its name cannot be read, the result
    // is empty and no later pen is tried.
    if (!sys::TabletGetData(kPenName, kTypeText, table, &name)) return std::nullopt;
    return std::string(name.begin(), name.end());
  }
  return std::nullopt;
}
