// What the user hears of the MIDI service's start through the event feed:
// a JACK server that is asked for and missing is an error and a log line, a
// missing one in auto a log line, each once; a running one is not spoken
// of. Each test runs in a process of its own, where the first use of the
// service (when the application object is made) chooses.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "app/QVHighLevel.h"
#include "engine/MYEventQueue.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/MidiServiceJackTestSupport.h"

namespace apptest {
namespace {

const std::string kMissing =
    "No JACK server is running: MIDI devices and virtual ports are not available";
const std::string kFallBack = "No JACK server answered: MIDI stays inside this program";

class MidiServiceStartTest : public AppTest {
 protected:
  // A server name no server has; its part of the report.
  static std::string PointAtNoServer() {
    const std::string name = "qvnone" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    return " (JACK_DEFAULT_SERVER=" + name + ")";
  }

  // The number of records of the type whose text is the text.
  static int Count(const std::vector<TGUIEventRecord>& records, int32_t type,
                   const std::string& text) {
    return static_cast<int>(std::count_if(records.begin(), records.end(), [&](const auto& r) {
      return r.type == type && r.text == text;
    }));
  }

  // Records that speak of a JACK server.
  static int AboutJack(const std::vector<TGUIEventRecord>& records) {
    return static_cast<int>(std::count_if(records.begin(), records.end(), [](const auto& r) {
      return r.text.find("JACK server") != std::string::npos;
    }));
  }

  // Switching the engine off by panic and on again leaves and enters the
  // MIDI manager's suspension once more.
  void PanicAndResume() {
    Facade().panic();
    Facade().setEngineEnabled(true);
  }
};

TEST_F(MidiServiceStartTest, AJackServerAskedForAndMissingIsAnErrorAndALogLineOnce) {
  const std::string server = PointAtNoServer();
  setenv("QV_MIDI_SERVICE", "jack", 1);
  Started({"-ymidi", "2"});
  const std::vector<TGUIEventRecord> records = Records();
  EXPECT_EQ(Count(records, etError, kMissing + server), 1);
  EXPECT_EQ(Count(records, etLogMessage, kMissing + server), 1);
  PanicAndResume();
  EXPECT_EQ(AboutJack(Records()), 0) << "told once";
}

TEST_F(MidiServiceStartTest, AutoWithoutAJackServerSaysSoInALogLineOnce) {
  const std::string server = PointAtNoServer();
  unsetenv("QV_MIDI_SERVICE");
  Started();
  const std::vector<TGUIEventRecord> records = Records();
  EXPECT_EQ(Count(records, etLogMessage, kFallBack + server), 1);
  EXPECT_EQ(AboutJack(records), 1) << "no error";
  PanicAndResume();
  EXPECT_EQ(AboutJack(Records()), 0) << "told once";
}

TEST_F(MidiServiceStartTest, ARunningJackServerIsNotSpokenOf) {
  ASSERT_TRUE(jack_test::ProcessServer().Started()) << jack_test::ProcessServer().Log();
  setenv("QV_MIDI_SERVICE", "jack", 1);
  Started({"-ymidi", "2"});
  EXPECT_EQ(AboutJack(Records()), 0);
  EXPECT_TRUE(jack_test::HasPort("Yelo's MIDI:Yelo's Ovanti 2 (in)"))
      << "the virtual ports are ports of the JACK client";
}

}  // namespace
}  // namespace apptest
