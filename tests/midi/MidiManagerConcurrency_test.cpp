// The MIDI manager under concurrent use: messages received and sent while
// other threads change filters, listeners, routes and the device list.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "midi/MidiManager.h"
#include "tests/support/MidiManagerFakes.h"

using namespace mm_fakes;

namespace {

// The callback writes to the filter object itself, so a call arriving after the filter's removal
// would touch an object that may already be gone. The counter is atomic because the callback runs
// on the receiving thread and not on the one that made the filter.
class CountingInFilter : public MidiInDeviceFilter {
 public:
  std::atomic<int> calls{0};
  void OnMidiInDeviceFilter(int, uint64_t&, const uint8_t*&, int&, int&) override { ++calls; }
};

class CountingOutFilter : public MidiOutDeviceFilter {
 public:
  std::atomic<int> calls{0};
  void OnMidiOutDeviceFilter(int, const uint8_t*&, int&, int&) override { ++calls; }
};

}  // namespace

// Six threads run against each other until the stop flag is set. Beyond the checks at the end, the
// test demands that no thread crashes or blocks for good, since a deadlock would hang the joins.
TEST_F(ManagerTest, ReceivingAndSendingSurviveConcurrentChangesOfEverythingTheyRead) {
  OpenDevices({{"Keys"}}, {{"Synth"}, {"Drums"}});
  TMidiAliasManager* aliases = TMidiAliasManager::instance();
  TMidiAlias* keys = aliases->GetAliasByName("Keys", aliasMidiIn, false);
  TMidiAlias* synth = aliases->GetAliasByName("Synth", aliasMidiOut, false);
  TMidiAlias* drums = aliases->GetAliasByName("Drums", aliasMidiOut, false);
  ASSERT_NE(nullptr, keys);
  RecordingEngine engines[2];
  // The pointer is fetched once and used throughout. This relies on refreshes keeping the device
  // object of an input that stays listed.
  FakeInput* input = InDevice(0);

  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {  // the input's receive thread
    while (!stop) input->Receive({0x90, 0x3C, 0x7F, 0xF8});
  });
  threads.emplace_back([&] {  // an action sending to every output
    const uint8_t note[] = {0x80, 0x3C, 0x00};
    while (!stop) manager->SendMessageAllDevs(note, 3);
  });
  threads.emplace_back([&] {  // the event feed switching its filters
    for (int i = 0; !stop; ++i) {
      // The filters live for one round of the loop only. Removing one must therefore not return
      // while another thread is still inside its callback.
      CountingInFilter in;
      CountingOutFilter out;
      manager->AddInDeviceFilter(&in);
      manager->AddOutDeviceFilter(&out);
      std::this_thread::yield();
      manager->RemoveInDeviceFilter(&in);
      manager->RemoveOutDeviceFilter(&out);
    }
  });
  threads.emplace_back([&] {  // the engine coming and going
    for (int i = 0; !stop; ++i) {
      // One listener replaces the other with no null in between, so messages may reach either
      // engine. The check at the end adds up both.
      manager->SetMidiDataListener(&engines[i % 2]);
      manager->SetMidiThruListener(&engines[i % 2]);
    }
  });
  threads.emplace_back([&] {  // the project changing its routes
    TMidiRouter* router = TMidiRouter::instance();
    for (int i = 0; !stop; ++i) {
      router->AddRoute(keys, i % 2 ? synth : drums);
      router->RemoveAll();
    }
  });
  threads.emplace_back([&] {  // device changes and lookups
    for (int i = 0; !stop; ++i) {
      // Rounds 0, 3, 6 and so on force the refresh; the others leave it to the manager to find a
      // change.
      Refresh(i % 3 == 0);
      manager->GetDevIndex("Synth", false);
      manager->GetDevCount(true);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  stop = true;
  for (std::thread& t : threads) t.join();
  // The engines are locals of this test, so the manager has to let go of them before the body
  // ends.
  manager->SetMidiDataListener(nullptr);
  manager->SetMidiThruListener(nullptr);
  EXPECT_GT(engines[0].Messages().size() + engines[1].Messages().size(), 0u);
  EXPECT_TRUE(In(0)->IsOpen());
}

TEST_F(ManagerTest, ConcurrentRefreshesAndDeviceChangesKeepEverySlotInPlace) {
  factory->SetDevices(true, {{"Keys"}, {"Pads"}});
  Resume();
  manager->Open(0, true, true);
  manager->Open(1, true, true);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    // The thread number is captured by value because the loop changes it while the threads run.
    // Threads 0 and 2 start with a forced refresh and thread 1 with an unforced one.
    threads.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) Refresh((i + t) % 2 == 0);
    });
  }
  for (int round = 0; round < 50; ++round) {
    factory->RemoveDevice(true, "Pads");
    std::this_thread::yield();
    factory->AddDevice(true, {"Pads"});
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  // The last re-plugging may have come after the threads' final pass, so one more refresh makes
  // the end state certain.
  Refresh(true);
  EXPECT_EQ(2, manager->GetDevCount(true));
  // Pads is still at index 1 after 50 removals, because a slot outlives its device. It is open
  // again without a new call to Open.
  EXPECT_EQ(1, manager->GetDevIndex("Pads", true));
  EXPECT_TRUE(In(1)->Exists());
  EXPECT_TRUE(In(1)->IsOpen());
}
