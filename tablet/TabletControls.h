// TabletControlsController: takes over the express keys, touch rings and
// touch strips of a graphics tablet through the tablet driver
// (sys/tablet/TabletDriver.h) and reports their use to the listeners of one
// process-wide list (TTabletControlsListener). It can also label express
// keys with a text or an image, stop the pen from moving the mouse, stop
// the driver's context switching, and name a pen. Nothing in the system
// creates a controller yet.
//
// Counting: the current tablet is the driver's number (from 1); listeners
// hear the tablet counted from 0; express keys are counted from 0 and
// named "ExpressKey #1" and so on.
//
// Images of express keys are PNG, BMP or JPEG files, told apart by the
// name's extension (".png", ".bmp", any other JPEG). Taking over the keys
// gives each key with an icon area (the driver's icon width and height both
// above 0) that has no image yet the default image "5001.bmp", looked up in
// the working directory as the library's other resource file,
// "Language.ini", is; without that file such keys keep their name alone.
//
// Ownership: a controller owns its driver context and destroys it (and
// stops observing the driver) in destroyContext, willTerminate and its
// destructor. Listeners are not owned.
//
// Threads: a controller is used by one thread, which is also the one the
// driver posts its notifications on. The listener list may be changed from
// any thread; listeners are called with the list's lock held (a listener
// may add or remove listeners), so removeListener returns only once no
// other thread is calling the listener.
// Errors: nothing throws. Operations without a valid context do nothing
// and return false where they return anything; notifications whose
// information is missing or of the wrong kind are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sys/tablet/TabletDriver.h"

class TTabletControlsListener {
 public:
  virtual void OnTabletExpressKey(int tablet, int key, bool down) = 0;
  virtual void OnTabletTouchRing(int tablet, int function, uint32_t maximum, uint32_t minimum,
                                 int value) = 0;
  virtual void OnTabletTouchStrip(int tablet, int strip, uint32_t maximum, uint32_t minimum,
                                  int value) = 0;

 protected:
  ~TTabletControlsListener() = default;
};

class TabletControlsController : private sys::TabletControlDataObserver {
 public:
  // Express keys whose image the controller remembers.
  static constexpr int kMaxExpressKeys = 30;
  // The kinds takeControl takes.
  static constexpr int kRing = 0;
  static constexpr int kStrip = 1;
  static constexpr int kKeys = 2;

  TabletControlsController();
  TabletControlsController(const TabletControlsController&) = delete;
  TabletControlsController& operator=(const TabletControlsController&) = delete;
  // Destroys a valid context, so that no notification reaches a gone
  // controller.
  ~TabletControlsController();

  // The process-wide listener list: a listener is appended once.
  static void addListener(TTabletControlsListener* listener);
  static void removeListener(TTabletControlsListener* listener);

  void setCurrentTablet(int tablet) { currentTablet_ = tablet; }
  // The context becomes the controller's own, which destroyContext
  // destroys; the control counts and the observation stay as makeContext
  // left them, and a context held before is not destroyed.
  void setContext(sys::TabletContext context);
  sys::TabletContext context() const;
  bool isContextValid() const { return context_ != 0; }
  bool isMouseEnabled() const { return mouseEnabled_; }
  bool isControllingRing() const { return controllingRing_; }
  bool isControllingKeys() const { return controllingKeys_; }
  bool isControllingStrip() const { return controllingStrip_; }
  // Each stores the flag while the context is valid, else false.
  void setIsControllingRing(bool on) { controllingRing_ = on && isContextValid(); }
  void setIsControllingKeys(bool on) { controllingKeys_ = on && isContextValid(); }
  void setIsControllingStrip(bool on);
  // The value ranges the driver gave when control was taken.
  struct Range {
    uint32_t maximum = 0;
    uint32_t minimum = 0;
  };
  Range ringRange() const { return ring_; }
  Range stripRange() const { return strip_; }
  // What the driver said of a key's icon area when control of the keys
  // was taken: width and height in pixels and the driver's format number;
  // all 0 before, for a key without icon area and for a key number
  // outside 0 to kMaxExpressKeys - 1.
  struct KeyIcon {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
  };
  KeyIcon keyIcon(int key) const {
    return key >= 0 && key < kMaxExpressKeys ? keyIcons_[key] : KeyIcon{};
  }
  // -1 without context.
  int ringCount() const { return ringCount_; }
  int keyCount() const { return keyCount_; }
  int stripCount() const { return stripCount_; }

  // Replaces any context by a new one for the current tablet, reads the
  // control counts and observes the driver's control data; no key has an
  // image or a known icon area afterwards.
  void makeContext();
  // With a valid context: stops observing, destroys it, clears the
  // controlling flags and sets the counts to -1.
  void destroyContext();
  // The application ends: destroys a valid context.
  void willTerminate();

  // The driver's control-data notification.
  void tabletControlData(const sys::TabletUserInfo& userInfo);

  // kRing, kStrip or kKeys; other values do nothing. Taking control (with
  // a valid context, a positive tablet number, controls of that kind, and
  // not controlling them yet) reads their value range and overrides every
  // available function; for keys it also reads each key's icon area, names
  // the key and gives it the default image (see above).
  void takeControl(int which);
  void takeControlOfRing() { takeControlOf(sys::TabletControlRing); }
  void takeControlOfKeys() { takeControlOf(sys::TabletControlExpressKeys); }
  void takeControlOfStrip() { takeControlOf(sys::TabletControlStrip); }

  // Stores the flag as mouse-enabled and writes it as the context's mouse
  // movement ('Mvsc').
  bool stopMouse(bool flag);
  // Writes the flag as the tablet's context switching ('SCtx').
  bool stopContextSwitching(bool flag);
  // Removes an image set earlier for the key and names it with the text.
  bool setTextOfExpressKey(int key, const std::string& text);
  // The image file as the key's icon (marking the key as having an image);
  // false when it cannot be read or is empty.
  bool setImageOfExpressKey(int key, const std::string& fileName);
  // The name of the current tablet's pen with that serial number.
  std::optional<std::string> nameOfPen(uint32_t serial) const;

 private:
  void OnTabletControlData(const sys::TabletUserInfo& userInfo) override;
  void takeControlOf(sys::TabletControlType type);
  bool validKey(int key) const;

  int currentTablet_ = 0;
  sys::TabletContext context_ = 0;
  sys::TabletObserverRef observer_ = 0;
  int ringCount_ = -1;
  bool controllingRing_ = false;
  Range ring_;
  int keyCount_ = -1;
  bool controllingKeys_ = false;
  Range keys_;
  int stripCount_ = -1;
  bool controllingStrip_ = false;
  Range strip_;
  bool mouseEnabled_ = false;
  bool imageSet_[kMaxExpressKeys] = {};
  KeyIcon keyIcons_[kMaxExpressKeys] = {};
};
