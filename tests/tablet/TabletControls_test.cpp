/*
 * Tests the controller for a tablet's rings, strips and express keys against a simulated driver. A
 * test prepares the driver's attributes, lets the controller make a context and take control, and
 * then reads back what the controller wrote to the driver. In the other direction it posts
 * notifications as the driver would and looks at what the registered listeners heard, which is
 * complete when the post returns. The listener list is shared by all controllers, whereas a
 * context, its flags and the observing of the driver belong to one controller.
 */
#include "tablet/TabletControls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sys/testing/TabletDriverControl.h"
#include "tests/support/ImageFileWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkingDirectory.h"

namespace {

using sys::MakeFourCharCode;
using sys::TabletUserInfo;
namespace driver = sys::testing;

// The driver holds an attribute as plain bytes together with one of these type codes, and the
// tests give or check both.
const sys::FourCharCode kBool = MakeFourCharCode("bool");
const sys::FourCharCode kMagn = MakeFourCharCode("magn");
const sys::FourCharCode kUtf8 = MakeFourCharCode("utf8");
const sys::FourCharCode kRGBA = MakeFourCharCode("RGBA");

// Four bytes in the machine's own byte order, the form in which the simulated driver is given
// numbers.
std::vector<uint8_t> magnitude(uint32_t value) {
  std::vector<uint8_t> data(4);
  std::memcpy(data.data(), &value, 4);
  return data;
}

// The characters alone, without a terminating zero.
std::vector<uint8_t> text(const std::string& value) { return {value.begin(), value.end()}; }

// Turns each call into one line of text, so a test can compare whole sequences: key 3 pressed on
// tablet 0 reads "key 0 3 down". The mutex is there because notifications may be posted from
// another thread than the one that reads.
class RecordingListener : public TTabletControlsListener {
 public:
  void OnTabletExpressKey(int tablet, int key, bool down) override {
    add("key " + std::to_string(tablet) + " " + std::to_string(key) + (down ? " down" : " up"));
  }
  // The line keeps the order of the parameters, with the maximum before the minimum: "ring 0 1 71
  // 1 50" is tablet 0, function 1, range 1 to 71, value 50.
  void OnTabletTouchRing(int tablet, int function, uint32_t maximum, uint32_t minimum,
                         int value) override {
    add("ring " + std::to_string(tablet) + " " + std::to_string(function) + " " +
        std::to_string(maximum) + " " + std::to_string(minimum) + " " + std::to_string(value));
  }
  void OnTabletTouchStrip(int tablet, int strip, uint32_t maximum, uint32_t minimum,
                          int value) override {
    add("strip " + std::to_string(tablet) + " " + std::to_string(strip) + " " +
        std::to_string(maximum) + " " + std::to_string(minimum) + " " + std::to_string(value));
  }
  std::vector<std::string> heard() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }

 private:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    heard_.push_back(line);
  }
  std::mutex mutex_;
  std::vector<std::string> heard_;
};

// Builds the information of one notification. Type 0 is a ring, 1 a strip and 2 an express key;
// for a key the value 1 means down and 0 up.
TabletUserInfo controlData(int64_t type, int64_t tablet, int64_t control, int64_t value,
                           int64_t function) {
  return {{"Control Type", type},
          {"Tablet Number", tablet},
          {"Control Number", control},
          {"Control Value", value},
          {"Function Number", function}};
}

// A simulated tablet of its own per test: 2 rings of 4 functions, 2 strips
// of 2 functions, 8 express keys of 1 function, 3 pens.
class TabletControlsTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Counts on over all tests of the process, so attributes that one test left in the driver
    // cannot show up on the tablet of another.
    static int next = 1;
    tablet = next++;
    driver::AddTablet(tablet);
    driver::SetTabletControls(tablet, sys::TabletControlRing, 2, 4);
    driver::SetTabletControls(tablet, sys::TabletControlStrip, 2, 2);
    driver::SetTabletControls(tablet, sys::TabletControlExpressKeys, 8, 1);
    driver::SetTabletTransducers(tablet, 3);
    // Only the tablet's number is set here. Each test makes the context itself, so it can prepare
    // attributes first or check the state without a context.
    controller.setCurrentTablet(tablet);
    TabletControlsController::addListener(&listener);
  }
  void TearDown() override {
    // The list outlives the fixture and would keep a pointer to a destroyed listener. A test may
    // have removed the listener already, so removing it twice must do no harm.
    TabletControlsController::removeListener(&listener);
    TempDirTest::TearDown();
  }
  // Marks a function as one that may be overridden. Control and function both count from 0 here,
  // unlike the function numbers that listeners hear.
  void available(sys::TabletControlType type, int control, int function) {
    driver::SetTabletAttribute(driver::FunctionPlace(tablet, type, control, function),
                               MakeFourCharCode("FunA"), kBool, {1});
  }
  // True only if the attribute is there, has the boolean type and holds the single byte 1. An
  // attribute never written therefore counts as not overridden.
  bool overridden(sys::TabletControlType type, int control, int function) {
    std::vector<uint8_t> data;
    sys::FourCharCode type_ = 0;
    return driver::GetTabletAttribute(driver::FunctionPlace(tablet, type, control, function),
                                      MakeFourCharCode("OvrF"), &type_, &data) &&
           type_ == kBool && data == std::vector<uint8_t>{1};
  }
  // Gives "(none)" where the driver holds no name, which keeps that case apart from a name that is
  // empty.
  std::string keyName(int key) {
    std::vector<uint8_t> data;
    sys::FourCharCode type = 0;
    if (!driver::GetTabletAttribute(
            driver::FunctionPlace(tablet, sys::TabletControlExpressKeys, key, 0),
            MakeFourCharCode("ONme"), &type, &data)) {
      return "(none)";
    }
    return std::string(data.begin(), data.end());
  }

  // The icon area the driver gives the key.
  void iconArea(int key, uint32_t width, uint32_t height, uint32_t format) {
    const sys::TabletRoutingTable place =
        driver::FunctionPlace(tablet, sys::TabletControlExpressKeys, key, 0);
    // Width, height and format are three separate attributes, so a key can also lack them
    // altogether, which is a different case from a width of 0.
    driver::SetTabletAttribute(place, MakeFourCharCode("IcnW"), kMagn, magnitude(width));
    driver::SetTabletAttribute(place, MakeFourCharCode("IcnH"), kMagn, magnitude(height));
    driver::SetTabletAttribute(place, MakeFourCharCode("IcnF"), kMagn, magnitude(format));
  }
  // The key's override icon as the driver holds it: "(none)", "(removed)"
  // or the image's size.
  std::string keyImage(int key, std::vector<uint8_t>* pixels = nullptr) {
    std::vector<uint8_t> data;
    sys::FourCharCode type = 0;
    if (!driver::GetTabletAttribute(
            driver::FunctionPlace(tablet, sys::TabletControlExpressKeys, key, 0),
            MakeFourCharCode("OIcn"), &type, &data)) {
      return "(none)";
    }
    // Comes before the check of type and size: an empty value is how a removed image is stored,
    // and it would otherwise be taken for a broken one.
    if (data.empty()) return "(removed)";
    if (type != kRGBA || data.size() < 8) return "(not an image)";
    int32_t size[2];
    // The value starts with width and height as two 32-bit integers, and the RGBA pixels follow
    // from byte 8 on. The pixels are handed out only for a real image; in the other cases the
    // caller's vector stays as it was.
    std::memcpy(size, data.data(), 8);
    if (pixels != nullptr) pixels->assign(data.begin() + 8, data.end());
    return std::to_string(size[0]) + "x" + std::to_string(size[1]);
  }

  int tablet = 0;
  TabletControlsController controller;
  RecordingListener listener;
};

TEST_F(TabletControlsTest, ContextsComeAndGo) {
  // Counts are compared with this starting value, so the test does not depend on there being no
  // other contexts.
  const int contexts = driver::LiveTabletContextCount();
  EXPECT_FALSE(controller.isContextValid());
  // -1 stands for "no context", as 0 is a proper answer for a tablet without rings.
  EXPECT_EQ(-1, controller.ringCount());
  controller.makeContext();
  ASSERT_TRUE(controller.isContextValid());
  EXPECT_EQ(2, controller.ringCount());
  EXPECT_EQ(2, controller.stripCount());
  EXPECT_EQ(8, controller.keyCount());
  EXPECT_EQ(contexts + 1, driver::LiveTabletContextCount());
  EXPECT_EQ(1, driver::TabletObserverCount());

  controller.makeContext();
  EXPECT_EQ(contexts + 1, driver::LiveTabletContextCount()) << "the old context is replaced";
  // Observing must not add up either, or each notification would reach the listeners twice.
  EXPECT_EQ(1, driver::TabletObserverCount());

  controller.setIsControllingKeys(true);
  EXPECT_TRUE(controller.isControllingKeys());
  controller.willTerminate();
  EXPECT_FALSE(controller.isContextValid());
  // The flag goes with the context, so a controller never claims control that it has lost.
  EXPECT_FALSE(controller.isControllingKeys());
  EXPECT_EQ(-1, controller.keyCount());
  EXPECT_EQ(contexts, driver::LiveTabletContextCount());
  EXPECT_EQ(0, driver::TabletObserverCount());
  controller.setIsControllingRing(true);
  EXPECT_FALSE(controller.isControllingRing()) << "no flag without context";

  // No tablet with this number was added to the driver, so no context can be made, and a
  // controller without one must not observe.
  controller.setCurrentTablet(9999);
  controller.makeContext();
  EXPECT_FALSE(controller.isContextValid());
  EXPECT_EQ(0, driver::TabletObserverCount());

  {
    // Limited to this block so that its destructor runs while the test can still look at the
    // counts.
    TabletControlsController other;
    other.setCurrentTablet(tablet);
    other.makeContext();
    EXPECT_EQ(1, driver::TabletObserverCount());
  }
  EXPECT_EQ(0, driver::TabletObserverCount()) << "a controller that goes stops observing";
  EXPECT_EQ(contexts, driver::LiveTabletContextCount());
}

TEST_F(TabletControlsTest, AGivenContextBecomesTheControllersOwn) {
  const int contexts = driver::LiveTabletContextCount();
  controller.setIsControllingStrip(true);
  EXPECT_FALSE(controller.isControllingStrip()) << "no flag without context";
  // Made directly at the driver, as code outside the controller would do it.
  const sys::TabletContext context = sys::TabletCreateContext(tablet, MakeFourCharCode("Pos "));
  ASSERT_NE(0u, context);
  controller.setContext(context);
  EXPECT_EQ(context, controller.context());
  EXPECT_TRUE(controller.isContextValid());
  controller.setIsControllingStrip(true);
  EXPECT_TRUE(controller.isControllingStrip());
  controller.setIsControllingStrip(false);
  EXPECT_FALSE(controller.isControllingStrip());

  // A whole control of the context has a routing table of its own.
  ASSERT_TRUE(
      sys::TabletSetData({1}, kBool, MakeFourCharCode("OvrF"),
                         sys::TabletRoutingTableForControl(context, 1, sys::TabletControlStrip)));
  std::vector<uint8_t> data;
  sys::FourCharCode type = 0;
  // The value is found at the control itself but, as the next check shows, not at its function 0:
  // the two places are separate, and writing to one leaves the other alone.
  EXPECT_TRUE(driver::GetTabletAttribute(driver::ControlPlace(tablet, sys::TabletControlStrip, 1),
                                         MakeFourCharCode("OvrF"), &type, &data));
  EXPECT_EQ(kBool, type);
  EXPECT_FALSE(
      driver::GetTabletAttribute(driver::FunctionPlace(tablet, sys::TabletControlStrip, 1, 0),
                                 MakeFourCharCode("OvrF"), &type, &data));

  controller.setIsControllingStrip(true);
  // Since setContext the controller owns the context, so the test must not destroy it as well.
  controller.destroyContext();
  EXPECT_EQ(0u, controller.context());
  EXPECT_FALSE(controller.isControllingStrip());
  EXPECT_EQ(contexts, driver::LiveTabletContextCount()) << "the controller destroyed it";
}

TEST_F(TabletControlsTest, NotificationsOfTheCurrentTabletReachTheListeners) {
  // The ranges are in place before the controller takes control. The listeners later get them
  // along with each value.
  driver::SetTabletAttribute(driver::FunctionPlace(tablet, sys::TabletControlRing, 0, 0),
                             MakeFourCharCode("CMax"), kMagn, magnitude(71));
  driver::SetTabletAttribute(driver::FunctionPlace(tablet, sys::TabletControlRing, 0, 0),
                             MakeFourCharCode("CMin"), kMagn, magnitude(1));
  driver::SetTabletAttribute(driver::FunctionPlace(tablet, sys::TabletControlStrip, 0, 0),
                             MakeFourCharCode("CMax"), kMagn, magnitude(255));
  controller.makeContext();
  controller.takeControlOfRing();
  controller.takeControlOfStrip();
  EXPECT_EQ(71u, controller.ringRange().maximum);
  EXPECT_EQ(255u, controller.stripRange().maximum);
  // The strip was given no minimum, which reads as 0.
  EXPECT_EQ(0u, controller.stripRange().minimum);

  // Two posts for one key, pressed and released. Of the ten posts in this block only five may be
  // heard.
  driver::PostTabletControlData(controlData(2, tablet, 3, 1, 0));
  driver::PostTabletControlData(controlData(2, tablet, 3, 0, 0));
  driver::PostTabletControlData(controlData(1, tablet, 2, 40, 1));
  driver::PostTabletControlData(controlData(1, tablet, 1, 41, 0));  // no function: ignored
  driver::PostTabletControlData(controlData(1, tablet, 3, 42, 1));  // strips 1 and 2 only
  driver::PostTabletControlData(controlData(0, tablet, 1, 50, 0));  // function 0 counts as 1
  driver::PostTabletControlData(controlData(0, tablet, 1, 51, 3));
  driver::PostTabletControlData(controlData(0, tablet, 2, 52, 3));       // ring 1 only
  driver::PostTabletControlData(controlData(2, tablet + 100, 3, 1, 0));  // another tablet
  // There is no control of type 7.
  driver::PostTabletControlData(controlData(7, tablet, 1, 1, 1));
  // Listeners count tablets from 0 while the driver counts from 1, so a notification for tablet 5
  // is heard as tablet 4.
  const std::string t = std::to_string(tablet - 1);
  EXPECT_EQ((std::vector<std::string>{"key " + t + " 3 down", "key " + t + " 3 up",
                                      "strip " + t + " 2 255 0 40", "ring " + t + " 1 71 1 50",
                                      "ring " + t + " 3 71 1 51"}),
            listener.heard());

  controller.destroyContext();
  driver::PostTabletControlData(controlData(2, tablet, 3, 1, 0));
  // Still the five lines from before: the key press posted after the context was destroyed added
  // nothing.
  EXPECT_EQ(5u, listener.heard().size()) << "without context the driver is not observed";
}

// The notification's information comes from the driver unchecked: keys may
// be missing or hold other kinds of values.
TEST_F(TabletControlsTest, MalformedNotificationsAreIgnored) {
  controller.makeContext();
  std::vector<TabletUserInfo> malformed;
  // Four broken variants for each of the four keys that are always required: missing, a text, a
  // floating point number, and too large. "Function Number" is left out here because express keys
  // do without it.
  for (const char* key : {"Control Type", "Tablet Number", "Control Number", "Control Value"}) {
    TabletUserInfo missing = controlData(2, tablet, 1, 1, 0);
    missing.erase(key);
    malformed.push_back(missing);
    TabletUserInfo text = controlData(2, tablet, 1, 1, 0);
    text[key] = std::string("1");
    malformed.push_back(text);
    TabletUserInfo real = controlData(2, tablet, 1, 1, 0);
    real[key] = 1.0;
    malformed.push_back(real);
    TabletUserInfo huge = controlData(2, tablet, 1, 1, 0);
    // Too large for 32 bits. Cut down to them it would become 0, a valid-looking number, so the
    // value has to be refused before it is narrowed.
    huge[key] = int64_t{1} << 40;
    malformed.push_back(huge);
  }
  // Rings and strips need the function number to say which function moved, so here its lack or a
  // wrong kind of value makes the notification useless.
  TabletUserInfo ringWithoutFunction = controlData(0, tablet, 1, 5, 0);
  ringWithoutFunction.erase("Function Number");
  malformed.push_back(ringWithoutFunction);
  TabletUserInfo stripWithTextFunction = controlData(1, tablet, 1, 5, 0);
  stripWithTextFunction["Function Number"] = std::string("x");
  malformed.push_back(stripWithTextFunction);
  malformed.push_back({});
  for (const TabletUserInfo& info : malformed) driver::PostTabletControlData(info);
  EXPECT_TRUE(listener.heard().empty());

  // The counterpart: a key's notification without a function number is complete and must be heard.
  TabletUserInfo keyWithoutFunction = controlData(2, tablet, 4, 1, 0);
  keyWithoutFunction.erase("Function Number");
  driver::PostTabletControlData(keyWithoutFunction);
  EXPECT_EQ(std::vector<std::string>{"key " + std::to_string(tablet - 1) + " 4 down"},
            listener.heard());
}

TEST_F(TabletControlsTest, TheListenerListIsSharedAndHoldsEachListenerOnce) {
  RecordingListener second;
  // SetUp has added this listener already. Were it held twice, the first post below would be heard
  // twice.
  TabletControlsController::addListener(&listener);
  TabletControlsController::addListener(&second);
  // A null listener must not enter the list, as the next notification would call it.
  TabletControlsController::addListener(nullptr);
  TabletControlsController other;
  // Far from the numbers that the fixture hands out, so the two tablets do not collide.
  const int otherTablet = tablet + 500;
  driver::AddTablet(otherTablet);
  other.setCurrentTablet(otherTablet);
  other.makeContext();
  controller.makeContext();
  // Both controllers observe the driver, but only the one whose current tablet matches passes the
  // notification on. That makes one call for each listener, not two.
  driver::PostTabletControlData(controlData(2, otherTablet, 0, 1, 0));
  EXPECT_EQ(1u, listener.heard().size());
  EXPECT_EQ(1u, second.heard().size());
  TabletControlsController::removeListener(&second);
  driver::PostTabletControlData(controlData(2, tablet, 0, 1, 0));
  EXPECT_EQ(2u, listener.heard().size());
  EXPECT_EQ(1u, second.heard().size());
}

// A listener that leaves the list while it is told, taking the next one
// with it.
TEST_F(TabletControlsTest, ListenersMayLeaveWhileTheyAreTold) {
  // The list is changed from within the very call that walks through it, so removal must neither
  // wait for that call to end nor upset the walk.
  struct Leaving : RecordingListener {
    TTabletControlsListener* other = nullptr;
    void OnTabletExpressKey(int tablet, int key, bool down) override {
      // Called by its full name to record the key with the base class; an unqualified call would
      // end up in this method again.
      RecordingListener::OnTabletExpressKey(tablet, key, down);
      TabletControlsController::removeListener(this);
      TabletControlsController::removeListener(other);
    }
  };
  TabletControlsController::removeListener(&listener);
  Leaving leaving;
  RecordingListener after;
  leaving.other = &after;
  // The order matters: this one has to be told first, so that the other is removed before its turn
  // in the same round.
  TabletControlsController::addListener(&leaving);
  TabletControlsController::addListener(&after);
  controller.makeContext();
  driver::PostTabletControlData(controlData(2, tablet, 0, 1, 0));
  // The second post shows that both are really gone: neither list of heard lines may grow.
  driver::PostTabletControlData(controlData(2, tablet, 0, 1, 0));
  EXPECT_EQ(1u, leaving.heard().size());
  EXPECT_TRUE(after.heard().empty());
}

TEST_F(TabletControlsTest, TakingControlOverridesTheAvailableFunctions) {
  available(sys::TabletControlRing, 0, 1);
  available(sys::TabletControlRing, 1, 3);
  // Keys 0, 2, 4 and 6 are available and the odd ones are not, so each check below has a
  // counterpart that must stay untouched.
  for (int key = 0; key < 8; key += 2) available(sys::TabletControlExpressKeys, key, 0);
  controller.takeControl(TabletControlsController::kRing);
  EXPECT_FALSE(controller.isControllingRing()) << "no context yet";
  EXPECT_FALSE(overridden(sys::TabletControlRing, 0, 1));

  controller.makeContext();
  controller.takeControl(TabletControlsController::kRing);
  controller.takeControl(TabletControlsController::kKeys);
  // Not one of the controller's kinds of control; it must change none of the flags.
  controller.takeControl(9);
  EXPECT_TRUE(controller.isControllingRing());
  EXPECT_TRUE(controller.isControllingKeys());
  EXPECT_FALSE(controller.isControllingStrip());
  EXPECT_TRUE(overridden(sys::TabletControlRing, 0, 1));
  EXPECT_TRUE(overridden(sys::TabletControlRing, 1, 3));
  EXPECT_FALSE(overridden(sys::TabletControlRing, 0, 0));
  EXPECT_FALSE(overridden(sys::TabletControlRing, 1, 1));
  EXPECT_TRUE(overridden(sys::TabletControlExpressKeys, 2, 0));
  EXPECT_FALSE(overridden(sys::TabletControlExpressKeys, 3, 0));
  // Names count from 1, so key 0 is called #1 and key 6 is called #7.
  EXPECT_EQ("ExpressKey #1", keyName(0));
  EXPECT_EQ("ExpressKey #7", keyName(6));
  EXPECT_EQ("(none)", keyName(1));

  // The strips are taken away before the new context is made, which leaves nothing to take control
  // of, and the flag must say so.
  driver::SetTabletControls(tablet, sys::TabletControlStrip, 0, 0);
  controller.makeContext();
  controller.takeControlOfStrip();
  EXPECT_FALSE(controller.isControllingStrip()) << "a tablet without strips";
}

TEST_F(TabletControlsTest, ExpressKeysTakeATextOrAnImage) {
  EXPECT_FALSE(controller.setTextOfExpressKey(0, "Undo")) << "no context";
  controller.makeContext();
  ASSERT_TRUE(writePng(path("icon.png"), 3, 2, patternPixels(3, 2)));
  // The file exists but cannot be decoded, in contrast to the missing one tried below.
  writeFile(path("broken.png"), "not png");
  const sys::TabletRoutingTable key2 =
      driver::FunctionPlace(tablet, sys::TabletControlExpressKeys, 2, 0);

  ASSERT_TRUE(controller.setImageOfExpressKey(2, path("icon.png")));
  sys::FourCharCode type = 0;
  std::vector<uint8_t> data;
  ASSERT_TRUE(driver::GetTabletAttribute(key2, MakeFourCharCode("OIcn"), &type, &data));
  EXPECT_EQ(kRGBA, type);
  // 8 bytes for the size and 3 * 2 pixels of 4 bytes each, 32 bytes together.
  ASSERT_EQ(8u + 3 * 2 * 4, data.size());
  int32_t size[2];
  std::memcpy(size, data.data(), 8);
  EXPECT_EQ(3, size[0]);
  EXPECT_EQ(2, size[1]);
  EXPECT_EQ(patternPixels(3, 2), std::vector<uint8_t>(data.begin() + 8, data.end()));

  ASSERT_TRUE(controller.setTextOfExpressKey(2, "Undo"));
  EXPECT_EQ("Undo", keyName(2));
  ASSERT_TRUE(driver::GetTabletAttribute(key2, MakeFourCharCode("OIcn"), &type, &data));
  // The attribute is still there but empty, so a key shows either its text or its image and not an
  // old image over a new text.
  EXPECT_TRUE(data.empty()) << "the text removes the image";

  EXPECT_FALSE(controller.setImageOfExpressKey(3, path("broken.png")));
  EXPECT_FALSE(controller.setImageOfExpressKey(3, path("missing.jpg")));
  EXPECT_FALSE(controller.setTextOfExpressKey(-1, "x"));
  // Keys count from 0, so the maximum itself is the first number beyond the end, just as -1 is the
  // first one before it.
  EXPECT_FALSE(controller.setTextOfExpressKey(TabletControlsController::kMaxExpressKeys, "x"));
}

TEST_F(TabletControlsTest, TakingTheKeysReadsTheirIconAreasAndGivesThemTheDefaultImage) {
  // One key for each case: key 0 has an icon area, key 1 has one of width 0, key 2 gets an image
  // of its own beforehand, and key 3 has no icon attributes at all.
  for (int key = 0; key < 4; ++key) available(sys::TabletControlExpressKeys, key, 0);
  iconArea(0, 48, 24, 2);
  iconArea(1, 0, 24, 2);
  iconArea(2, 48, 24, 2);
  const std::vector<uint8_t> stock = patternPixels(5, 4);
  // The default image is a file of this name in the working directory, so the directory must be
  // changed before the keys are taken. Its size of 5 by 4 tells it apart from the key's own image
  // of 3 by 2.
  ASSERT_TRUE(writeBmp(path("5001.bmp"), 5, 4, stock));
  ASSERT_TRUE(writePng(path("own.png"), 3, 2, patternPixels(3, 2)));
  const ScopedWorkingDirectory resources(dir_);

  controller.makeContext();
  // Set before control is taken, as taking control is the step that hands out the default image
  // and must pass over keys that have one.
  ASSERT_TRUE(controller.setImageOfExpressKey(2, path("own.png")));
  controller.takeControlOfKeys();
  ASSERT_TRUE(controller.isControllingKeys());
  // Puts the three numbers into a vector so that one comparison covers them all.
  const auto icon = [&](int key) {
    const TabletControlsController::KeyIcon read = controller.keyIcon(key);
    return std::vector<uint32_t>{read.width, read.height, read.format};
  };
  EXPECT_EQ(icon(0), (std::vector<uint32_t>{48, 24, 2}));
  EXPECT_EQ(icon(1), (std::vector<uint32_t>{0, 24, 2}));
  EXPECT_EQ(icon(3), (std::vector<uint32_t>{0, 0, 0})) << "the driver told nothing";
  std::vector<uint8_t> pixels;
  EXPECT_EQ(keyImage(0, &pixels), "5x4");
  EXPECT_EQ(pixels, stock);
  EXPECT_EQ(keyImage(1), "(none)") << "no icon area";
  EXPECT_EQ(keyImage(2), "3x2") << "an image set before stays";
  EXPECT_EQ(keyImage(3), "(none)");
  for (int key = 0; key < 4; ++key)
    EXPECT_EQ(keyName(key), "ExpressKey #" + std::to_string(key + 1));

  // The default image counts as the key's image: a text replaces it.
  ASSERT_TRUE(controller.setTextOfExpressKey(0, "Undo"));
  // Had the controller not noted the default image as set, the text would have left it in place.
  EXPECT_EQ(keyImage(0), "(removed)");
  controller.makeContext();
  EXPECT_EQ(icon(0), (std::vector<uint32_t>{0, 0, 0})) << "a new context knows no icon yet";
}

TEST_F(TabletControlsTest, WithoutTheDefaultImageKeysKeepTheirNameAlone) {
  available(sys::TabletControlExpressKeys, 0, 0);
  iconArea(0, 48, 24, 2);
  // The directory is the test's own and holds no 5001.bmp, so the default image cannot be loaded.
  const ScopedWorkingDirectory resources(dir_);
  controller.makeContext();
  controller.takeControlOfKeys();
  // The missing file costs only the image: control, the icon area and the name are all in place.
  EXPECT_TRUE(controller.isControllingKeys());
  EXPECT_EQ(controller.keyIcon(0).width, 48u);
  EXPECT_EQ(keyImage(0), "(none)");
  EXPECT_EQ(keyName(0), "ExpressKey #1");
}

TEST_F(TabletControlsTest, MouseContextSwitchingAndPenNames) {
  controller.makeContext();
  // The argument is stored as given: true puts the byte 1 at the place of the context, and
  // isMouseEnabled() then answers true.
  EXPECT_TRUE(controller.stopMouse(true));
  EXPECT_TRUE(controller.isMouseEnabled());
  sys::FourCharCode type = 0;
  std::vector<uint8_t> data;
  ASSERT_TRUE(driver::GetTabletAttribute(driver::ContextPlace(tablet), MakeFourCharCode("Mvsc"),
                                         &type, &data));
  EXPECT_EQ(std::vector<uint8_t>{1}, data);
  EXPECT_TRUE(controller.stopContextSwitching(false));
  // This attribute is found at the place of the tablet, not of the context as the one before.
  ASSERT_TRUE(driver::GetTabletAttribute(driver::TabletPlace(tablet), MakeFourCharCode("SCtx"),
                                         &type, &data));
  EXPECT_EQ(std::vector<uint8_t>{0}, data);

  // Pens 0 and 2 get a number and pen 1 gets none. Only pen 2 has a name as well, so 333 is found
  // with its name, 111 is found without one, and 222 matches no pen.
  driver::SetTabletAttribute(driver::TransducerPlace(tablet, 0), MakeFourCharCode("tSSN"), kMagn,
                             magnitude(111));
  driver::SetTabletAttribute(driver::TransducerPlace(tablet, 2), MakeFourCharCode("tSSN"), kMagn,
                             magnitude(333));
  driver::SetTabletAttribute(driver::TransducerPlace(tablet, 2), MakeFourCharCode("pnam"), kUtf8,
                             text("Airbrush"));
  EXPECT_EQ("Airbrush", controller.nameOfPen(333).value_or("(none)"));
  EXPECT_FALSE(controller.nameOfPen(111).has_value()) << "a pen without a name";
  EXPECT_FALSE(controller.nameOfPen(222).has_value());

  controller.destroyContext();
  // Both settings go through the context, so without one the call must report failure.
  EXPECT_FALSE(controller.stopMouse(false)) << "no context to write to";
}

// A listener removed on another thread is never called after removeListener
// returned, while notifications keep coming.
TEST_F(TabletControlsTest, RemovalOnAnotherThreadWaitsForARunningCall) {
  // Notes any call that comes after removal. The flag is set only once removeListener has
  // returned, so a call still running at that moment, if it were possible, could be caught as
  // late.
  struct Guarded : TTabletControlsListener {
    std::atomic<bool> removed{false};
    std::atomic<int> lateCalls{0};
    void OnTabletExpressKey(int, int, bool) override {
      if (removed.load()) lateCalls.fetch_add(1);
    }
    // The base class requires both methods; only key notifications are posted here.
    void OnTabletTouchRing(int, int, uint32_t, uint32_t, int) override {}
    void OnTabletTouchStrip(int, int, uint32_t, uint32_t, int) override {}
  };
  controller.makeContext();
  std::atomic<bool> done{false};
  std::thread poster([&] {
    while (!done.load()) driver::PostTabletControlData(controlData(2, tablet, 0, 1, 0));
  });
  // Many short rounds, so that removal often meets a call in progress. Each listener is destroyed
  // at the end of its round, so a late call would reach an object that no longer exists.
  for (int round = 0; round < 200; ++round) {
    Guarded guarded;
    TabletControlsController::addListener(&guarded);
    TabletControlsController::removeListener(&guarded);
    guarded.removed.store(true);
    EXPECT_EQ(0, guarded.lateCalls.load());
  }
  done.store(true);
  // The thread uses local variables and the driver's observers, so it has to end before the
  // context is destroyed and the test returns.
  poster.join();
  controller.destroyContext();
}

}  // namespace
