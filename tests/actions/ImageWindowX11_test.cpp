// The image window and the engine on a real X server (the test's own Xvfb):
// the engine runs on when the server goes away under a shown image.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "images/ShowImageForm.h"
#include "sys/testing/HidServiceControl.h"
#include "tests/actions/KeyEngineFixture.h"
#include "tests/support/ImageFileWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XvfbServer.h"

namespace {

// The engine runs on when the X server goes away under a shown image: the
// log says what happened and MIDI still flows. The keyboard and mouse
// service is on the same server, opened first.
class ImageWindowServerLossTest : public capturetest::KeyEngineWithKeyboardTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Started()) << server.Failure();
    setenv("DISPLAY", server.DisplayName().c_str(), 1);
    ASSERT_TRUE(sys::testing::UseX11HidService(server.DisplayName()));
    KeyEngineWithKeyboardTest::SetUp();
    ASSERT_TRUE(temp.made());
  }
  void TearDown() override {
    KeyEngineWithKeyboardTest::TearDown();
    sys::testing::UseInProcessHidService();
  }

  qvtest::XvfbServer server{640, 480};
  TempDir temp{"qv_image"};
};

TEST_F(ImageWindowServerLossTest, TheLossIsLoggedAndMidiStillFlows) {
  load({{"MID1903C7F", "MID1903E7F"}});
  const std::vector<uint8_t> pixels = patternPixels(32, 16);
  const std::string file = temp.path("lost.png");
  ASSERT_TRUE(writePng(file, 32, 16, pixels));
  TShowImageForm form;
  ASSERT_TRUE(form.SetImage(
      file, ShowImageAlignMiddle, ShowImageAlignCenter, ShowImageRelativeToMainDisplay, 0, 0,
      [this](const std::string& text) { engine->GlobalTransParams().Log(text); }));
  ASSERT_TRUE(form.Show());
  ASSERT_NE(0u, form.GetHandle());

  server.stop();
  const std::string lost =
      "Error showing image " + file + ": the connection to the display was lost";
  const auto logged = [&](const std::string& line) {
    const std::vector<std::string> lines = log.lines.Now();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(waitUntil([&] { return logged(lost); }));

  playFromKeys({0x90, 0x3C, 0x7F});
  EXPECT_EQ(waitForSynth(1), (std::vector<capturetest::Bytes>{{0x90, 0x3E, 0x7F}}));
  EXPECT_FALSE(form.ShowAsync());
  EXPECT_TRUE(waitUntil(
      [&] { return logged("Error showing image " + file + ": no display to show it on"); }));
}

}  // namespace
