// Which back end serves the MIDI service: JACK when a server answers,
// in-process otherwise, or what QV_MIDI_SERVICE names, and what the user
// hears of it. Each test runs in a process of its own, where the first call
// of the service chooses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sys/midi/MidiService.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/support/MidiServiceJackTestSupport.h"

namespace jack_test {
namespace {

using namespace sys;
using midi_test::Name;

// A server name no server has; the name.
std::string pointAtNoServer() {
  // The process id keeps test processes running side by side from sharing a name. Must be called
  // before the first call of the service, which is when the server is looked for.
  const std::string name = "qvnone" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  return name;
}

// Whether the in-process back end serves: a simulated device shows.
bool inProcessServes() {
  // Adds a device of its own, so it holds only while no other source exists, and a second call in
  // the same process would count two. Under JACK the simulated device does not show among the
  // sources, which makes the answer false.
  const auto added =
      sys::testing::AddDevice({.name = "Simulated", .entities = {{.sources = {{"S"}}}}});
  return added.device != 0 && MIDIGetNumberOfSources() == 1 && MIDIGetSource(0) == added.sources[0];
}

TEST(MidiServiceChoice, AutoTakesJackWhenAServerAnswers) {
  ASSERT_TRUE(ProcessServer().Started()) << ProcessServer().Log();
  // A value inherited from the environment would otherwise decide the choice in place of the
  // automatic one.
  unsetenv("QV_MIDI_SERVICE");
  const ScopedClient client;
  MIDIEndpointRef source = 0;
  ASSERT_EQ(MIDISourceCreate(client, Name("Chosen").get(), &source), kMidiOk);
  EXPECT_TRUE(HasPort("Yelo's MIDI:Chosen"));
  // Asked after the port was seen, so the choice has already been made and adding a device cannot
  // influence it.
  EXPECT_FALSE(inProcessServes());
  EXPECT_EQ(MIDIGetServiceStartReport().text, "");
}

TEST(MidiServiceChoice, AutoTakesTheInProcessServiceWithoutAServerAndSaysSo) {
  const std::string server = pointAtNoServer();
  unsetenv("QV_MIDI_SERVICE");
  // This is the first call of the service in the process, so it makes the choice as well as
  // testing it. Both variables have to be set by now.
  EXPECT_TRUE(inProcessServes());
  const MIDIServiceStartReport report = MIDIGetServiceStartReport();
  EXPECT_FALSE(report.isError);
  EXPECT_EQ(report.text,
            "No JACK server answered: MIDI stays inside this program "
            "(JACK_DEFAULT_SERVER=" +
                server + ")");
}

TEST(MidiServiceChoice, JackIsKeptWhenAServerAnswersAndNothingIsSaid) {
  ASSERT_TRUE(ProcessServer().Started()) << ProcessServer().Log();
  setenv("QV_MIDI_SERVICE", "jack", 1);
  // Here the report itself is the first call: it has to make the choice before it can say
  // anything, and with a server answering it has nothing to say.
  EXPECT_EQ(MIDIGetServiceStartReport().text, "");
  const ScopedClient client;
  MIDIEndpointRef source = 0;
  ASSERT_EQ(MIDISourceCreate(client, Name("Said").get(), &source), kMidiOk);
  EXPECT_TRUE(HasPort("Yelo's MIDI:Said"));
}

TEST(MidiServiceChoice, InProcessIsKeptWhenAServerAnswers) {
  ASSERT_TRUE(ProcessServer().Started()) << ProcessServer().Log();
  setenv("QV_MIDI_SERVICE", "inprocess", 1);
  const ScopedClient client;
  MIDIEndpointRef source = 0;
  ASSERT_EQ(MIDISourceCreate(client, Name("Kept").get(), &source), kMidiOk);
  // The server is running and would show the port, so its absence proves that the setting wins
  // over an available server.
  EXPECT_FALSE(HasPort("Yelo's MIDI:Kept"));
  EXPECT_EQ(MIDIGetNumberOfSources(), 1u);
  EXPECT_EQ(MIDIGetServiceStartReport().text, "");
}

TEST(MidiServiceChoice, JackWithoutAServerRefusesWhatNeedsOneAndSaysSo) {
  const std::string server = pointAtNoServer();
  setenv("QV_MIDI_SERVICE", "jack", 1);
  const MIDIServiceStartReport report = MIDIGetServiceStartReport();
  EXPECT_TRUE(report.isError);
  EXPECT_EQ(report.text,
            "No JACK server is running: MIDI devices and virtual ports are not available "
            "(JACK_DEFAULT_SERVER=" +
                server + ")");
  const ScopedClient client;
  MIDIEndpointRef source = 0;
  // The client can still be made; it is the source, which needs a port on the server, that is
  // refused. The reference keeps its 0.
  EXPECT_EQ(MIDISourceCreate(client, Name("Nowhere").get(), &source), kMidiServerStart);
  EXPECT_EQ(source, 0u);
  EXPECT_EQ(MIDIGetNumberOfSources(), 0u);
  // No silent change to the in-process service: a user who asked for JACK gets the error and no
  // devices.
  EXPECT_FALSE(inProcessServes());
}

TEST(MidiServiceChoice, AnUnknownValueIsReportedAndCountsAsAuto) {
  pointAtNoServer();
  setenv("QV_MIDI_SERVICE", "coremidi", 1);
  ::testing::internal::CaptureStderr();
  // The first call makes the choice and prints the complaint, so exactly this call has to stand
  // between the start and the end of the capture.
  const uint32_t sources = MIDIGetNumberOfSources();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(sources, 0u);
  EXPECT_NE(printed.find("QV_MIDI_SERVICE=\"coremidi\" is none of jack, inprocess and auto"),
            std::string::npos)
      << printed;
  // With no server to answer, counting as automatic means the in-process service, which shows that
  // the unknown value did not count as jack.
  EXPECT_TRUE(inProcessServes());
}

}  // namespace
}  // namespace jack_test
