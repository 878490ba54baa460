// The image window on a real X server (the test's own Xvfb): the image on
// the screen is checked with a screenshot of the root window, the click
// comes through XTEST from an independent client.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "images/ShowImageForm.h"
#include "tests/images/ImageLogLines.h"
#include "tests/support/ImageFileWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XvfbScreenshot.h"
#include "tests/support/XvfbServer.h"

// After everything else: Xlib's macros clash with names in other headers.
#include <X11/Xlib.h>

#include "tests/support/X11TestClients.h"

namespace {

// Xlib's default handler ends the process on a protocol error. With this one, a request for a
// window that is gone simply fails; Xlib ignores the value returned.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

class ShowImageFormX11Test : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The handler holds for the whole process, so it also covers the connection the form opens for
    // itself.
    XSetErrorHandler(ignoreErrors);
    ASSERT_TRUE(server.Started()) << server.Failure();
    // Set before a test makes its form, so that the form connects to this server and not to the
    // desktop of whoever runs the tests.
    setenv("DISPLAY", server.DisplayName().c_str(), 1);
    client = XOpenDisplay(server.DisplayName().c_str());
    ASSERT_NE(nullptr, client);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when there may be no client. The
    // connection is closed while the server still lives, because Xlib ends the process when it
    // loses its server.
    if (client != nullptr) XCloseDisplay(client);
    server.stop();
    TempDirTest::TearDown();
  }

  // Whether the screen shows the pixels at (left, top), each channel within
  // the tolerance.
  bool screenShows(int left, int top, int width, int height, const std::vector<uint8_t>& rgba,
                   int tolerance) {
    Screenshot shot;
    std::string error;
    if (!takeScreenshot(server.DisplayName(), &shot, &error)) {
      ADD_FAILURE() << error;
      // The failure is already recorded; returning true ends the surrounding wait at once instead
      // of taking failing screenshots until its time is up.
      return true;
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Alpha is left out, since a screenshot has no use for it. For width 64 the pixel at x =
        // 2, y = 1 starts at byte (64 + 2) * 4 = 264.
        for (int c = 0; c < 3; ++c) {
          const int expected = rgba[(static_cast<size_t>(y) * width + x) * 4 + c];
          if (std::abs(shot.at(left + x, top + y)[c] - expected) > tolerance) return false;
        }
      }
    }
    return true;
  }
  // Compares with a picture of zeros at tolerance 0: the bare root window of the test server is
  // expected to be black.
  bool screenBlackAt(int left, int top, int width, int height) {
    return screenShows(left, top, width, height,
                       std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0), 0);
  }
  int mapState(sys::WindowId window) {
    XWindowAttributes attributes{};
    // X reports failure as 0. -1 is none of the map states, so a window that no longer exists is
    // not mistaken for an unmapped one.
    if (XGetWindowAttributes(client, static_cast<Window>(window), &attributes) == 0) return -1;
    return attributes.map_state;
  }

  qvtest::XvfbServer server{640, 480};
  Display* client = nullptr;
  ImageLogLines log;
};

TEST_F(ShowImageFormX11Test, APngIsShownCentredAndHidesOnAClick) {
  const std::vector<uint8_t> pixels = patternPixels(64, 32);
  const std::string file = path("centre.png");
  ASSERT_TRUE(writePng(file, 64, 32, pixels));
  TShowImageForm form;
  // The vertical alignment comes before the horizontal one.
  ASSERT_TRUE(form.SetImage(file, ShowImageAlignMiddle, ShowImageAlignCenter,
                            ShowImageRelativeToMainDisplay, 0, 0, log.sink()));
  ASSERT_TRUE(form.ShowAsync());
  // 640 x 480: (640 - 64) / 2 = 288, (480 - 32) / 2 = 224.
  EXPECT_TRUE(waitUntil([&] { return screenShows(288, 224, 64, 32, pixels, 0); }));
  const sys::WindowId window = form.GetHandle();
  EXPECT_EQ(IsViewable, mapState(window));

  // The point lies inside the image, which covers x from 288 to 351 and y from 224 to 255.
  qvtest::X11ClickAt(client, 300, 230);
  EXPECT_TRUE(waitUntil([&] { return mapState(window) == IsUnmapped; }));
  EXPECT_TRUE(waitUntil([&] { return screenBlackAt(288, 224, 64, 32); }));
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ShowImageFormX11Test, AJpegIsShownAtItsOffsetRelativeToTheForegroundWindow) {
  const Window other =
      XCreateSimpleWindow(client, DefaultRootWindow(client), 100, 80, 200, 150, 0, 0, 0);
  XMapRaised(client, other);
  // The form asks over a connection of its own. Without this round trip the other window might not
  // be mapped yet when the form looks for the foreground window.
  XSync(client, False);
  const std::vector<uint8_t> pixels = patternPixels(40, 20);
  const std::string file = path("corner.jpg");
  ASSERT_TRUE(writeJpeg(file, 40, 20, pixels));
  TShowImageForm form;
  ASSERT_TRUE(form.SetImage(file, ShowImageAlignBottom, ShowImageAlignRight,
                            ShowImageRelativeToForegroundWindow, -5, 3, log.sink()));
  ASSERT_TRUE(form.Show());
  // The foreground window ends at (300, 230): 300 - 40 - 5, 230 - 20 + 3.
  EXPECT_TRUE(waitUntil([&] { return screenShows(255, 213, 40, 20, pixels, 4); }));
  form.Clear();
  XSync(client, False);
  EXPECT_EQ(IsUnmapped, mapState(form.GetHandle()));
  XDestroyWindow(client, other);
}

// Without DISPLAY no display opens: the window is not made and the log
// says why.
TEST(ShowImageFormNoDisplayTest, ReportsThatItCannotShow) {
  // The fixture above leaves DISPLAY set to the name of its server, so it has to be removed here.
  unsetenv("DISPLAY");
  TempDir temp("qv_image");
  ASSERT_TRUE(temp.made());
  const std::string file = temp.path("a.png");
  ASSERT_TRUE(writePng(file, 4, 4, patternPixels(4, 4)));
  ImageLogLines log;
  {
    // The inner scope destroys the form before the log is compared, so a line reported while it is
    // destroyed would count too.
    TShowImageForm form;
    // Naming the image needs no display; only showing it does.
    ASSERT_TRUE(form.SetImage(file, 0, 0, ShowImageRelativeToMainDisplay, 0, 0, log.sink()));
    EXPECT_FALSE(sys::HasWindowDisplay());
    EXPECT_FALSE(form.Show());
    EXPECT_FALSE(form.ShowAsync());
    EXPECT_EQ(0u, form.GetHandle());
  }
  const std::string expected = "Error showing image " + file + ": no display to show it on";
  // Show and ShowAsync each report the failure once, hence two equal lines.
  EXPECT_EQ((std::vector<std::string>{expected, expected}), log.lines);
}

}  // namespace
