// The interface editing translators through the facade while notes flow
// through a JACK server at 1,000 a second: every edit holds the project's
// write lock, the notes of those moments take the receive thread, and
// none is lost or reordered; the others are translated in their period.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/QVFacade.h"
#include "midi/MidiManager.h"
#include "midi/MidiManagerDev.h"
#include "sys/midi/MidiService.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/MidiServiceJackTestSupport.h"

namespace apptest {
namespace {

using jack_test::JackPeer;

class FacadeSamePeriodTest : public AppTest {};

TEST_F(FacadeSamePeriodTest, EditingTranslatorsWhileNotesFlowLosesAndReordersNone) {
  ASSERT_TRUE(jack_test::ProcessServer().Started()) << jack_test::ProcessServer().Log();
  setenv("QV_MIDI_SERVICE", "jack", 1);
  JackPeer keys("qvkeys"), synth("qvsynth");
  ASSERT_TRUE(keys.Opened() && synth.Opened());
  Started({"-midiin", "qvkeys : out", "-midiout", "qvsynth : in"});
  QVFacade& master = Facade();
  master.addPreset("Live");
  master.setEnabled(0, true);
  master.addTranslator(0, "Channel 2");
  master.createMIDITranslation(0, 0, true, "90 pp qq", "");
  master.createMIDITranslation(0, 0, false, "91 pp qq", "");
  // The devices open once the MIDI manager lists them; the first note
  // makes the route to the synth.
  MidiManager* midi = MidiManager::instance();
  auto open = [&](const char* name, bool input) {
    const int index = midi->GetDevIndex(name, input);
    MidiManagerDev* slot = index >= 0 ? midi->GetDevDescriptor(index, input) : nullptr;
    return slot != nullptr && slot->IsOpen();
  };
  ASSERT_TRUE(waitUntil([&] { return open("qvkeys : out", true) && open("qvsynth : in", false); }));
  ASSERT_TRUE(waitUntil([&] { return jack_test::ConnectionsOf(keys.OutName()).size() == 1; }));
  keys.Send({0x90, 0x7F, 0x7F});
  ASSERT_TRUE(synth.WaitForEvents(1));
  const std::size_t synth0 = synth.Received().size();
  const sys::MIDICycleCounts before = sys::MIDIGetCycleCounts();

  constexpr uint32_t kNotes = 3000;
  std::atomic<bool> streaming{true};
  std::atomic<int> edits{0};
  std::thread editor([&] {
    while (streaming.load()) {
      master.addTranslator(0, "Edit");
      master.createMIDITranslation(0, 1, true, "B0 10 pp", "");
      master.createMIDITranslation(0, 1, false, "B0 11 pp", "");
      master.renameTranslator(0, 1, "Edited");
      master.delTranslator(0, 1);
      ++edits;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  keys.Stream(kNotes, 1000);
  const bool arrived =
      synth.WaitForEvents(synth0 + kNotes, std::chrono::seconds(3) + kTestPatience);
  streaming = false;
  editor.join();
  ASSERT_TRUE(arrived) << synth.Received().size() - synth0 << " of " << kNotes;

  const std::vector<JackPeer::Event>& received = synth.Received();
  ASSERT_EQ(received.size(), synth0 + kNotes);
  for (std::size_t i = synth0; i < received.size(); ++i) {
    ASSERT_EQ(received[i].bytes.size(), 3u);
    EXPECT_EQ(received[i].bytes[0], 0x91);
    EXPECT_EQ(JackPeer::StreamNumber(received[i].bytes), i - synth0) << "in order, none lost";
  }
  EXPECT_GT(edits.load(), 100);
  const sys::MIDICycleCounts after = sys::MIDIGetCycleCounts();
  const uint64_t taken = after.taken - before.taken;
  const uint64_t handedOver = after.handedOver - before.handedOver;
  EXPECT_EQ(taken + handedOver, kNotes);
  EXPECT_GT(taken, 0u);
}

}  // namespace
}  // namespace apptest
