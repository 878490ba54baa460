// The image window on the in-process window service.
#include "images/ShowImageForm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sys/testing/WindowServiceControl.h"
#include "tests/images/ImageLogLines.h"
#include "tests/support/ImageFileWriter.h"
#include "tests/support/TempDir.h"

namespace {

using sys::WindowRect;
namespace control = sys::testing;

// Gives each test a 200 x 100 image and an in-process window service with a main display of 1440 x
// 900. Centred on it, the image starts at (1440 - 200) / 2 = 620 and (900 - 100) / 2 = 400,
// numbers that return throughout the tests.
class ShowImageFormTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Chosen before a test makes its form, so that the form's window comes from the in-process
    // service.
    control::UseInProcessWindows();
    control::SetMainDisplayBounds({0, 0, 1440, 900});
    image = path("image.png");
    ASSERT_TRUE(writePng(image, 200, 100, patternPixels(200, 100)));
  }
  // Asking for the handle makes a window if the form has none, so the form cannot be const. If the
  // query fails, the test is marked as failed but goes on with the bounds as they were
  // initialised.
  WindowRect boundsOf(TShowImageForm& form) {
    WindowRect bounds;
    EXPECT_TRUE(sys::GetWindowBounds(form.GetHandle(), &bounds));
    return bounds;
  }

  ImageLogLines log;
  std::string image;
};

TEST_F(ShowImageFormTest, PlacesTheImageByAlignmentAndOffset) {
  // Right and bottom alignment give 1440 - 200 = 1240 and 900 - 100 = 800, and the offsets are
  // added afterwards. The unknown alignments 7 and -1 act like left and top. The last display does
  // not start at zero: 100 + (800 - 200) / 2 = 400, and with its odd height 50 + (601 - 100) / 2 =
  // 300, rounded down.
  const struct {
    WindowRect display;
    int hAlign, vAlign, x, y;
    int left, top;
  } cases[] = {
      {{0, 0, 1440, 900}, ShowImageAlignCenter, ShowImageAlignMiddle, 0, 0, 620, 400},
      {{0, 0, 1440, 900}, ShowImageAlignLeft, ShowImageAlignTop, 0, 0, 0, 0},
      {{0, 0, 1440, 900}, ShowImageAlignRight, ShowImageAlignBottom, 0, 0, 1240, 800},
      {{0, 0, 1440, 900}, ShowImageAlignRight, ShowImageAlignTop, -10, 25, 1230, 25},
      {{0, 0, 1440, 900}, 7, -1, 5, 6, 5, 6},
      {{100, 50, 900, 651}, ShowImageAlignCenter, ShowImageAlignMiddle, 0, 0, 400, 300},
  };
  for (const auto& c : cases) {
    control::SetMainDisplayBounds(c.display);
    TShowImageForm form;
    // SetImage takes the vertical alignment first, the reverse of the order in the table.
    ASSERT_TRUE(form.SetImage(image, c.vAlign, c.hAlign, ShowImageRelativeToMainDisplay, c.x, c.y,
                              log.sink()));
    ASSERT_TRUE(form.Show());
    const WindowRect bounds = boundsOf(form);
    EXPECT_EQ(c.left, bounds.left);
    EXPECT_EQ(c.top, bounds.top);
    EXPECT_EQ(200, bounds.right - bounds.left);
    EXPECT_EQ(100, bounds.bottom - bounds.top);
    EXPECT_TRUE(control::IsWindowShown(form.GetHandle()));
    EXPECT_EQ(form.GetHandle(), control::FocusedWindow());
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ShowImageFormTest, PlacesRelativeToTheForegroundWindowWhereItIs) {
  TShowImageForm alone;
  ASSERT_TRUE(alone.SetImage(image, ShowImageAlignMiddle, ShowImageAlignCenter,
                             ShowImageRelativeToForegroundWindow, 0, 0, log.sink()));
  ASSERT_TRUE(alone.Show());
  EXPECT_EQ(620, boundsOf(alone).left) << "without a foreground window, the display";
  alone.Close();

  // The foreign window is 400 x 300, so the centred image starts at 100 + (400 - 200) / 2 = 200
  // and 200 + (300 - 100) / 2 = 300.
  const sys::WindowId other = control::AddForeignWindow({100, 200, 500, 500});
  TShowImageForm form;
  ASSERT_TRUE(form.SetImage(image, ShowImageAlignMiddle, ShowImageAlignCenter,
                            ShowImageRelativeToForegroundWindow, 0, 0, log.sink()));
  ASSERT_TRUE(form.Show());
  WindowRect bounds = boundsOf(form);
  EXPECT_EQ(200, bounds.left);
  EXPECT_EQ(300, bounds.top);
  // Once shown, the form is itself the foreground window; its position was taken from the one that
  // was in front before.
  EXPECT_EQ(form.GetHandle(), GetForegroundWindow());

  // Relative to the display, the windows already open do not matter and the left edge is 620
  // again.
  TShowImageForm display;
  ASSERT_TRUE(display.SetImage(image, ShowImageAlignMiddle, ShowImageAlignCenter,
                               ShowImageRelativeToMainDisplay, 0, 0, log.sink()));
  ASSERT_TRUE(display.Show());
  EXPECT_EQ(620, boundsOf(display).left);
  control::RemoveForeignWindow(other);
}

TEST_F(ShowImageFormTest, AClickHidesTheWindowAndDrawingShowsTheImage) {
  TShowImageForm form;
  ASSERT_TRUE(form.SetImage(image, ShowImageAlignTop, ShowImageAlignLeft,
                            ShowImageRelativeToMainDisplay, 0, 0, log.sink()));
  ASSERT_TRUE(form.ShowAsync());
  const sys::WindowId window = form.GetHandle();
  EXPECT_TRUE(control::IsWindowShown(window));
  EXPECT_EQ(1, control::DrawCount(window)) << "the show request also draws";
  control::DrawnImage drawn;
  ASSERT_TRUE(control::LastDrawnImage(window, &drawn));
  EXPECT_EQ(0, drawn.x);
  EXPECT_EQ(0, drawn.y);
  EXPECT_EQ(200, drawn.width);
  EXPECT_EQ(100, drawn.height);
  const std::vector<uint8_t> pixels = patternPixels(200, 100);
  // The drawn copy has three bytes per pixel without alpha, so pixel i sits at i * 3 there and at
  // i * 4 in the source. The size is asserted first because the loop relies on it.
  ASSERT_EQ(200u * 100u * 3u, drawn.rgb.size());
  for (size_t i = 0; i < 200 * 100; ++i) {
    // Asserting stops at the first wrong byte instead of reporting up to 60000 of them.
    for (int c = 0; c < 3; ++c) ASSERT_EQ(pixels[i * 4 + c], drawn.rgb[i * 3 + c]) << i;
  }

  // An exposed window must draw its image again, or the uncovered part would stay blank; the count
  // rises from 1 to 2.
  EXPECT_TRUE(control::ExposeWindow(window));
  EXPECT_EQ(2, control::DrawCount(window));
  EXPECT_TRUE(control::ClickWindow(window));
  EXPECT_FALSE(control::IsWindowShown(window));
  // Hiding also gives up the focus: 0 stands for no window.
  EXPECT_EQ(0u, control::FocusedWindow());
}

TEST_F(ShowImageFormTest, SetImageOfAMissingFileHidesAndFrees) {
  TShowImageForm form;
  ASSERT_TRUE(form.SetImage(image, 0, 0, ShowImageRelativeToMainDisplay, 0, 0, log.sink()));
  ASSERT_TRUE(form.Show());
  ASSERT_TRUE(control::IsWindowShown(form.GetHandle()));
  EXPECT_FALSE(
      form.SetImage(path("gone.png"), 0, 0, ShowImageRelativeToMainDisplay, 0, 0, log.sink()));
  // The failed call has an effect: the image that was on show is taken down, even though its name
  // is kept.
  EXPECT_FALSE(control::IsWindowShown(form.GetHandle()));
  EXPECT_EQ(image, form.GetFilename()) << "the old file stays named";

  // The form stays usable after the failure and shows the file it still names.
  ASSERT_TRUE(form.Show());
  form.Clear();
  EXPECT_FALSE(control::IsWindowShown(form.GetHandle()));
}

TEST_F(ShowImageFormTest, AnUnreadableImageIsNeverShown) {
  writeFile(path("broken.png"), "no pixels here");
  // The second round passes an empty callback: the form must check for one before it reports,
  // since there is nothing to call.
  for (const bool logging : {true, false}) {
    log.lines.clear();
    TShowImageForm form;
    // The file exists, so SetImage accepts it; that its content is no image comes out when it is
    // to be shown.
    ASSERT_TRUE(form.SetImage(path("broken.png"), 0, 0, ShowImageRelativeToMainDisplay, 0, 0,
                              logging ? log.sink() : TShowImageLog()));
    EXPECT_FALSE(form.Show());
    EXPECT_FALSE(form.ShowAsync());
    EXPECT_FALSE(control::IsWindowShown(form.GetHandle()));
    if (logging) {
      // Each attempt to show reports for itself, so a failed load is not remembered silently.
      EXPECT_EQ((std::vector<std::string>{"Error loading image " + path("broken.png") + ".",
                                          "Error loading image " + path("broken.png") + "."}),
                log.lines);
    } else {
      EXPECT_TRUE(log.lines.empty());
    }
  }
}

TEST_F(ShowImageFormTest, WithoutADisplayItSaysSoAndDoesNothingElse) {
  control::SetDisplayAvailable(false);
  TShowImageForm form;
  // The file can be set without a display. The failures below come from making the window, and
  // none is left behind.
  ASSERT_TRUE(form.SetImage(image, 0, 0, ShowImageRelativeToMainDisplay, 0, 0, log.sink()));
  EXPECT_FALSE(form.Show());
  EXPECT_FALSE(form.ShowAsync());
  EXPECT_EQ(0u, form.GetHandle());
  EXPECT_EQ(0, control::LiveWindowCount());
  const std::string expected = "Error showing image " + image + ": no display to show it on";
  EXPECT_EQ((std::vector<std::string>{expected, expected}), log.lines);
  Rect bounds;
  EXPECT_FALSE(form.GetBounds(&bounds));
  // Without a window the bounds query fails and the width is 0.
  EXPECT_EQ(0, form.GetWidth(&bounds));
  TScreen screen;
  EXPECT_FALSE(screen.refresh());
  // The setting belongs to the window service and outlives the form, so it is switched back for
  // the tests that follow.
  control::SetDisplayAvailable(true);
}

TEST_F(ShowImageFormTest, FormWindowLifecycle) {
  {
    TShowImageForm form;
    // Constructing a form makes no window yet; the first GetHandle does.
    EXPECT_EQ(0, control::LiveWindowCount());
    const sys::WindowId window = form.GetHandle();
    ASSERT_NE(0u, window);
    Rect bounds;
    ASSERT_TRUE(form.GetBounds(&bounds));
    // A fresh window is a hidden 2 x 2 square at (2, 2) until the form is given real bounds.
    EXPECT_EQ(2, bounds.left);
    EXPECT_EQ(2, bounds.top);
    EXPECT_EQ(2, form.GetWidth(&bounds));
    EXPECT_EQ(2, form.GetHeight(&bounds));
    EXPECT_FALSE(form.GetBounds(nullptr));
    EXPECT_FALSE(control::IsWindowShown(window));

    // Both positions lie outside the 16-bit range. Wrapping would turn 40000 into -25536 and put
    // the window on the opposite side, so the values stop at the ends instead.
    form.SetBounds(40000, -40000, 10, 20);
    ASSERT_TRUE(GetWindowRect(window, &bounds));
    EXPECT_EQ(32767, bounds.left) << "16-bit coordinates stop at their ends";
    EXPECT_EQ(-32768, bounds.top);
    form.Close();
    EXPECT_EQ(0, control::LiveWindowCount());
    // A handle kept from before Close is stale, so callers have to ask the form again.
    EXPECT_NE(window, form.GetHandle()) << "a closed form makes a new window";
    EXPECT_EQ(1, control::LiveWindowCount());
  }
  // The destructor removes the window that the form made after Close.
  EXPECT_EQ(0, control::LiveWindowCount());

  Rect rect;
  // Window 0 means no window: the calls report failure instead of acting on some default.
  EXPECT_FALSE(GetWindowRect(0, &rect));
  EXPECT_FALSE(PostMessage(0, ShowImageMessage));
  TScreen screen;
  ASSERT_TRUE(screen.refresh());
  EXPECT_EQ(1440, screen.right);
  EXPECT_EQ(900, screen.bottom);
}

// Clicks arrive on another thread while the owner shows and hides the image
// again and again; the form's lock keeps them apart.
TEST_F(ShowImageFormTest, ClicksFromAnotherThreadWhileTheOwnerShows) {
  TShowImageForm form;
  ASSERT_TRUE(form.SetImage(image, 1, 1, ShowImageRelativeToMainDisplay, 0, 0, log.sink()));
  // The handle is fetched before the thread starts, so the clicker works with the id alone and
  // does not touch the form object.
  const sys::WindowId window = form.GetHandle();
  std::atomic<bool> done{false};
  std::atomic<int> clicks{0};
  std::thread clicker([&] {
    while (!done.load()) {
      if (control::ClickWindow(window)) clicks.fetch_add(1);
      control::ExposeWindow(window);
    }
  });
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(form.Show());
    // Clears in every third round, 67 times in all. In the other rounds Show meets a window that
    // is still shown or one that a click has just hidden, and it must succeed either way.
    if (i % 3 == 0) form.Clear();
  }
  done.store(true);
  // The clicker has to be finished before Close, so that no click is under way while the window is
  // being destroyed.
  clicker.join();
  form.Close();
  EXPECT_EQ(0, control::LiveWindowCount());
}

}  // namespace
