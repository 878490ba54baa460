/*
 * Drives the event queue, which turns callbacks for errors, project changes, logs and MIDI traffic
 * into records in one buffer, and checks the fields of those records. A typical test switches a
 * record type on, causes the event and drains the buffer; reading removes records, so a drain in
 * mid-test also gives a clean start. Three fixtures provide a bare queue, a queue with an engine,
 * and a queue with a MIDI manager and fake devices. The queue also takes the process-wide place of
 * global error handler, so each fixture destroys it in TearDown.
 */
#include "engine/MYEventQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/AutoDelete.h"
#include "base/MilliTime.h"
#include "engine/EventShows.h"
#include "engine/PresetHandler.h"
#include "engine/TransEngine.h"
#include "engine/TransList.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MidiManagerFakes.h"

namespace {

// Removes the records it reads, so a second call returns only what was written in between.
std::vector<TGUIEventRecord> drain(TMYEventQueue& queue) {
  std::vector<TGUIEventRecord> records;
  TGUIEventRecord record;
  while (queue.GetEventBuffer().readAndRemoveMessage(record)) records.push_back(record);
  return records;
}

std::vector<TGUIEventRecord> ofType(const std::vector<TGUIEventRecord>& records, int32_t type) {
  std::vector<TGUIEventRecord> found;
  for (const TGUIEventRecord& r : records) {
    if (r.type == type) found.push_back(r);
  }
  return found;
}

// Waits up to 10 s for a record that satisfies pred; drains what it reads.
template <typename Pred>
bool waitForRecord(TMYEventQueue& queue, Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  TGUIEventRecord record;
  while (std::chrono::steady_clock::now() < deadline) {
    if (queue.GetEventBuffer().readAndRemoveMessage(record)) {
      // pred sees a record once and on the calling thread, so it may count or gather in captured
      // variables without a lock. Records it turns down are lost to later reads.
      if (pred(record)) return true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return false;
}

using Values = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, std::string>;
// Lets a whole record be compared in one check, including the values that have to stay 0.
Values valuesOf(const TGUIEventRecord& r) {
  return {r.type, r.value1, r.value2, r.value3, r.value4, r.text};
}

// ---- Without engine or MIDI manager

class EventQueueTest : public ::testing::Test {
 protected:
  // The queue goes first and gives up its place as global error handler, so the shutdown runs
  // without it.
  void TearDown() override {
    queue.reset();
    YeloSystem::shutdown();
  }
  std::unique_ptr<TMYEventQueue> queue = std::make_unique<TMYEventQueue>();
};

TEST_F(EventQueueTest, TheNewQueueIsTheGlobalErrorHandlerWithErrorRecordsEnabled) {
  EXPECT_EQ(GetGlobalErrorHandler(), queue.get());
  EXPECT_TRUE(queue->IsEventTypeEnabled(1));
  for (int32_t type = 2; type < 18; ++type) EXPECT_FALSE(queue->IsEventTypeEnabled(type)) << type;
  ErrorMessage("something failed");
  const auto records = drain(*queue);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(valuesOf(records[0]), Values(1, 0, 0, 0, 0, "something failed"));
}

TEST_F(EventQueueTest, CloseLeavesTheGlobalErrorHandlerAndDisablesEveryType) {
  queue->Close();
  EXPECT_EQ(GetGlobalErrorHandler(), nullptr);
  EXPECT_FALSE(queue->IsEventTypeEnabled(1));
  ErrorMessage("nobody hears this");
  EXPECT_EQ(queue->GetEventBuffer().getReadMessageCount(), 0);
}

TEST_F(EventQueueTest, SwitchingErrorsOffLeavesAnotherGlobalHandlerInPlace) {
  TCascadedErrorMessageHandler other(nullptr);
  SetGlobalErrorHandler(&other);
  // The queue is not the global handler at this point, so switching errors off must not clear the
  // place that other has taken.
  EXPECT_TRUE(queue->SetEventTypeEnabled(1, false));
  EXPECT_EQ(GetGlobalErrorHandler(), &other);
  EXPECT_TRUE(queue->SetEventTypeEnabled(1, true));
  EXPECT_EQ(GetGlobalErrorHandler(), queue.get());
  // Destroying the queue leaves no handler at all; the displaced other is not put back.
  queue.reset();
  EXPECT_EQ(GetGlobalErrorHandler(), nullptr);
}

// Before the engine and the MIDI manager exist, switching on what needs
// them fails and switching off succeeds.
TEST_F(EventQueueTest, TypesWhoseProducerIsMissingCannotBeSwitchedOnYet) {
  ASSERT_FALSE(MidiManager::IsInstanceAllocated());
  struct Case {
    int32_t type;
    bool on;
    bool off;
  };
  // The columns are the type, the result of switching on and the result of switching off. Types 2
  // to 12 refuse the first and accept the second; the listed types outside that range refuse both.
  // Type 1 is absent because it needs neither engine nor manager.
  const Case cases[] = {
      {-1, false, false}, {0, false, false},  {2, false, true},   {3, false, true},
      {4, false, true},   {5, false, true},   {6, false, true},   {7, false, true},
      {8, false, true},   {9, false, true},   {10, false, true},  {11, false, true},
      {12, false, true},  {13, false, false}, {17, false, false}, {18, false, false},
      {31, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(queue->SetEventTypeEnabled(c.type, true), c.on) << c.type;
    // A refused request must not leave the type marked as enabled.
    EXPECT_FALSE(queue->IsEventTypeEnabled(c.type)) << c.type;
    EXPECT_EQ(queue->SetEventTypeEnabled(c.type, false), c.off) << c.type;
    EXPECT_FALSE(queue->IsEventTypeEnabled(c.type)) << c.type;
  }
  EXPECT_FALSE(MidiManager::IsInstanceAllocated());
}

// Calls the callbacks directly while types 2 to 8 are still off, and the records arrive all the
// same. Switching a type acts on the producers that call the queue; the callbacks themselves do
// not check it.
TEST_F(EventQueueTest, ListenerOperationsWriteTheirRecords) {
  queue->OnErrorMessage(nullptr, 3, "typed error");
  queue->EnqueueError("queued error", 2);
  queue->OnMidiErrorMessage(4, 1, "device error");
  queue->OnMidiStringMessage(4, 1, "Opened MIDI IN: Keys");
  queue->OnLogMsg("a log line");
  queue->OnLogInAction("in text", ttMidi, nullptr, 2, 5);
  queue->OnLogOutAction("out text", ttKeystroke, nullptr, 1, 0);
  // The last index, 6, lands in value1, ahead of 3 and 4, and is recorded as passed, without the
  // 1-based shift of the text lines.
  queue->OnLogRule("rule text", nullptr, 3, 4, 6);
  queue->OnMidiDeviceListChanged();
  queue->OnEventMonitorState(esMidiInput | esTranslating);
  queue->OnProjectLoaded(nullptr);
  queue->OnProjectClosed(nullptr);
  queue->OnProjectPropertyChange(nullptr);
  queue->OnProjectPresetListChange(nullptr);
  // Without a preset there is no index to find, so value2 is -1. OnPresetActiveChange below gets
  // its index from the caller and records the 7 although the preset is null.
  queue->OnPresetPropertyChange(nullptr, nullptr);
  queue->OnPresetTranslatorListChange(nullptr, nullptr);
  queue->OnPresetActiveChange(nullptr, nullptr, 7);
  // This call and the next write no record: 19 calls are made and 17 records are expected.
  queue->OnTranslatorActionChange(nullptr, nullptr, nullptr);
  queue->OnProjectInstanceDestroyed(nullptr);

  const std::vector<Values> expected = {
      {1, 3, 0, 0, 0, "typed error"},
      {1, 2, 0, 0, 0, "queued error"},
      {1, 0, 0, 0, 0, "device error"},
      {5, 0, 0, 0, 0, "Opened MIDI IN: Keys"},
      {5, 0, 0, 0, 0, "a log line"},
      {6, ttMidi, 2, 5, 0, "in text"},
      {7, ttKeystroke, 1, 0, 0, "out text"},
      {8, 6, 3, 4, 0, "rule text"},
      {3, 0, 0, 0, 0, ""},
      {4, esMidiInput | esTranslating, 0, 0, 0, ""},
      {2, pcProjectLoaded, 0, 0, 0, ""},
      {2, pcProjectClosed, 0, 0, 0, ""},
      {2, pcProjectProperty, 0, 0, 0, ""},
      {2, pcPresetList, 0, 0, 0, ""},
      {2, pcPresetProperty, -1, 0, 0, ""},
      {2, pcPresetTranslatorList, -1, 0, 0, ""},
      {2, pcPresetActive, 7, 0, 0, ""},
  };
  std::vector<Values> got;
  for (const TGUIEventRecord& r : drain(*queue)) got.push_back(valuesOf(r));
  EXPECT_EQ(got, expected);
}

TEST_F(EventQueueTest, WithTimeStampsOnLogRecordsCarryTheClockButManagerMessagesDoNot) {
  queue->SetTimestampingEnabled(true);
  const uint32_t before = getMilliTime();
  queue->OnLogMsg("stamped");
  queue->OnLogInAction("in", ttMidi, nullptr, 0, 0);
  const uint8_t bytes[] = {0x90, 0x3C, 0x7F};
  const uint8_t* p = bytes;
  int length = 3;
  int doContinue = 1;
  uint64_t time = 0;
  queue->OnMidiInDeviceFilter(0, time, p, length, doContinue);
  const uint32_t after = getMilliTime();
  queue->OnMidiStringMessage(0, 1, "not stamped");

  const auto records = drain(*queue);
  ASSERT_EQ(records.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    // value4 is signed, so it is cast back to the unsigned clock value first. The stamp must lie
    // between the two readings taken around the calls.
    const uint32_t stamp = static_cast<uint32_t>(records[i].value4);
    EXPECT_TRUE(milliTimeIsDue(stamp, before) && milliTimeIsDue(after, stamp)) << i;
  }
  EXPECT_EQ(records[3].value4, 0);

  queue->SetTimestampingEnabled(false);
  queue->OnLogMsg("off again");
  EXPECT_EQ(drain(*queue).at(0).value4, 0);
}

TEST_F(EventQueueTest, TheFiltersRecordTheBytesAndNeverHoldAMessageBack) {
  const uint8_t bytes[] = {0xF0, 0x7E, 0x00, 0xF7};
  const uint8_t* p = bytes;
  int length = 4;
  int doContinue = 1;
  uint64_t time = 99;
  // The filter gets variables that it could change. doContinue has to stay 1, because a filter
  // that only records must not stop the message on its way.
  queue->OnMidiInDeviceFilter(2, time, p, length, doContinue);
  EXPECT_EQ(doContinue, 1);
  queue->OnMidiOutDeviceFilter(5, p, length, doContinue);
  EXPECT_EQ(doContinue, 1);
  EXPECT_EQ(p, bytes);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(time, 99u);

  const auto records = drain(*queue);
  ASSERT_EQ(records.size(), 2u);
  // value1 is the device index and the text holds the bytes in hex with spaces between them. The
  // time 99 is not recorded; value4 is 0 while time stamps are off.
  EXPECT_EQ(valuesOf(records[0]), Values(9, 2, 0, 0, 0, "F0 7E 00 F7"));
  EXPECT_EQ(valuesOf(records[1]), Values(10, 5, 0, 0, 0, "F0 7E 00 F7"));
}

// Producers may be MIDI receive threads: writing a record allocates nothing.
TEST_F(EventQueueTest, WritingRecordsAllocatesNothing) {
  // Long inputs, because a short text could fit into a string's internal storage and hide an
  // allocation.
  const std::string line(20000, 'l');
  std::vector<uint8_t> sysex(5000, 0x42);
  const uint8_t* p = sysex.data();
  int length = static_cast<int>(sysex.size());
  int doContinue = 1;
  uint64_t time = 0;
  queue->SetTimestampingEnabled(true);
  size_t allocations = 0;
  {
    testing_support::AllocationCounter counter;
    queue->OnMidiInDeviceFilter(1, time, p, length, doContinue);
    queue->OnMidiOutDeviceFilter(2, p, length, doContinue);
    queue->OnLogMsg(line);
    queue->OnLogInAction(line, ttMidi, nullptr, 0, 0);
    queue->OnErrorMessage(nullptr, 0, line);
    queue->OnEventMonitorState(esMidiInput);
    queue->OnProjectPresetListChange(nullptr);
    // Taken before the checks, which may allocate themselves.
    allocations = counter.count();
  }
  EXPECT_EQ(allocations, 0u);
  // Seven calls give seven records, so long inputs are neither dropped nor spread over several
  // records.
  EXPECT_EQ(queue->GetEventBuffer().getReadMessageCount(), 7);
}

// ---- With the engine

class EventQueueEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = std::make_unique<TTransEngine>();
    queue = std::make_unique<TMYEventQueue>();
    queue->Init(engine.get(), true, true, false);
  }
  void TearDown() override {
    // Close takes the queue out of the project's listeners and the engine's parameters, so it has
    // to run while the engine still exists.
    queue->Close();
    queue.reset();
    engine.reset();
    YeloSystem::shutdown();
  }
  TPresetHandler& project() { return *engine->GetPresetHandler(); }
  TGlobalTranslateParams& params() { return engine->GlobalTransParams(); }

  std::unique_ptr<TTransEngine> engine;
  std::unique_ptr<TMYEventQueue> queue;
};

TEST_F(EventQueueEngineTest, EnablingProjectChangesTwiceRegistersTheQueueOnce) {
  const int32_t before = project().GetProjectListenerCount();
  EXPECT_TRUE(queue->SetEventTypeEnabled(2, true));
  EXPECT_TRUE(queue->SetEventTypeEnabled(2, true));
  EXPECT_TRUE(queue->IsEventTypeEnabled(2));
  EXPECT_EQ(project().GetProjectListenerCount(), before + 1);
  EXPECT_TRUE(queue->SetEventTypeEnabled(2, false));
  EXPECT_EQ(project().GetProjectListenerCount(), before);
}

TEST_F(EventQueueEngineTest, ProjectEditsBecomeProjectChangeRecords) {
  ASSERT_TRUE(queue->SetEventTypeEnabled(2, true));
  // The result is 1 for both presets, so it is not the index; the second preset has index 1.
  ASSERT_EQ(project().AddPreset("First"), 1);
  ASSERT_EQ(project().AddPreset("Second"), 1);
  // Drops what adding the presets wrote, so only the two edits below are counted.
  drain(*queue);

  project().GetPreset(1)->Rename("Renamed");
  project().GetPreset(1)->SetActive(0);
  const auto records = ofType(drain(*queue), 2);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(valuesOf(records[0]), Values(2, pcPresetProperty, 1, 0, 0, ""));
  EXPECT_EQ(valuesOf(records[1]), Values(2, pcPresetProperty, 1, 0, 0, ""));
  EXPECT_EQ(valuesOf(records[2]), Values(2, pcPresetActive, 1, 0, 0, ""));

  ASSERT_TRUE(queue->SetEventTypeEnabled(2, false));
  project().AddPreset("Third");
  EXPECT_TRUE(ofType(drain(*queue), 2).empty());
}

// The stranger is not in the project's list, so no index is found for it and -1 is recorded, as
// for a null preset.
TEST_F(EventQueueEngineTest, APresetOfAnotherProjectIsReportedWithIndexMinusOne) {
  TTransList stranger(1);
  queue->OnPresetPropertyChange(&project(), &stranger);
  queue->OnPresetTranslatorListChange(&project(), &stranger);
  const auto records = drain(*queue);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].value2, -1);
  EXPECT_EQ(records[1].value2, -1);
}

TEST_F(EventQueueEngineTest, TheLogTypesSwitchTheEnginesLogFlags) {
  // After Init the queue is already the log listener although no log type has been switched on;
  // the flags checked below are what the types change.
  EXPECT_EQ(params().getLogListener(), queue.get());
  struct Case {
    int32_t type;
    int32_t (TGlobalTranslateParams::*flag)() const;
  };
  const Case cases[] = {{5, &TGlobalTranslateParams::getLogGeneral},
                        {6, &TGlobalTranslateParams::getLogIncoming},
                        {7, &TGlobalTranslateParams::getLogOutgoing},
                        {8, &TGlobalTranslateParams::getLogRules}};
  for (const Case& c : cases) {
    EXPECT_TRUE(queue->SetEventTypeEnabled(c.type, true)) << c.type;
    EXPECT_EQ((params().*c.flag)(), 1) << c.type;
    EXPECT_TRUE(queue->IsEventTypeEnabled(c.type));
    EXPECT_TRUE(queue->SetEventTypeEnabled(c.type, false)) << c.type;
    EXPECT_EQ((params().*c.flag)(), 0) << c.type;
  }

  ASSERT_TRUE(queue->SetEventTypeEnabled(5, true));
  drain(*queue);
  params().Log("through the engine");
  const auto records = ofType(drain(*queue), 5);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "through the engine");
}

TEST_F(EventQueueEngineTest, CloseLeavesTheEngineAndTheProject) {
  ASSERT_TRUE(queue->SetEventTypeEnabled(2, true));
  ASSERT_TRUE(queue->SetEventTypeEnabled(4, true));
  ASSERT_TRUE(queue->SetEventTypeEnabled(5, true));
  const int32_t registered = project().GetProjectListenerCount();
  // Three types are still on, so Close itself has to undo the project registration, the log flag
  // and the show-events listener. Other project listeners stay, hence the count lower by just one.
  queue->Close();
  EXPECT_EQ(queue->GetEngine(), nullptr);
  EXPECT_EQ(project().GetProjectListenerCount(), registered - 1);
  EXPECT_EQ(params().getLogListener(), nullptr);
  EXPECT_EQ(params().getShowEventsListener(), nullptr);
  EXPECT_EQ(params().getLogGeneral(), 0);
  EXPECT_EQ(GetGlobalErrorHandler(), nullptr);
  for (int32_t type = 0; type < 18; ++type) EXPECT_FALSE(queue->IsEventTypeEnabled(type));
  // Without engine nothing needing it can be switched on again.
  EXPECT_FALSE(queue->SetEventTypeEnabled(2, true));
}

// ---- The monitor

TEST_F(EventQueueEngineTest, WithShowEventsEnabledARecordArrivesOnEveryTickEvenWithoutEvents) {
  ASSERT_TRUE(queue->SetEventTypeEnabled(4, true));
  EXPECT_NE(params().getShowEventsListener(), nullptr);
  // Counts records without any bits set. Three of them show that the ticks go on without events
  // and do not stop after the first.
  int zeroRecords = 0;
  EXPECT_TRUE(waitForRecord(*queue, [&](const TGUIEventRecord& r) {
    if (r.type == 4 && r.value1 == 0) ++zeroRecords;
    return zeroRecords >= 3;
  }));
}

TEST_F(EventQueueEngineTest, ShowEventBitsRaisedBetweenTicksArriveInOneRecord) {
  ASSERT_TRUE(queue->SetEventTypeEnabled(4, true));
  params().fireShowEvents(nullptr, esMidiInput);
  params().fireShowEvents(nullptr, esMidiOutput);
  int32_t gathered = 0;
  EXPECT_TRUE(waitForRecord(*queue, [&](const TGUIEventRecord& r) {
    // Bits are joined over several records, because a tick may fall between the two calls. Then
    // esMidiInput comes in one record and esMidiOutput in a later one, and the full set is still
    // reached.
    if (r.type == 4) gathered |= r.value1;
    return gathered == (esMidiInput | esMidiOutput);
  }));
}

TEST_F(EventQueueEngineTest, SwitchingShowEventsOffStopsTheTicks) {
  ASSERT_TRUE(queue->SetEventTypeEnabled(4, true));
  ASSERT_TRUE(queue->SetEventTypeEnabled(4, true));  // already running: no second start
  EXPECT_TRUE(waitForRecord(*queue, [](const TGUIEventRecord& r) { return r.type == 4; }));
  ASSERT_TRUE(queue->SetEventTypeEnabled(4, false));
  EXPECT_EQ(params().getShowEventsListener(), nullptr);
  // The timer thread has ended when the call returns.
  const int32_t count = queue->GetEventBuffer().getReadMessageCount();
  // A running timer writes a record on a tick even without events, so a count that stays the same
  // during the wait shows that it has ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(queue->GetEventBuffer().getReadMessageCount(), count);
}

// ---- With the MIDI manager

class EventQueueMidiTest : public mm_fakes::ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    factory->SetDevices(true, {{"Keys"}});
    factory->SetDevices(false, {{"Synth"}});
    Resume();
    queue = std::make_unique<TMYEventQueue>();
  }
  void TearDown() override {
    // Some tests leave the queue registered with the manager, so it has to go before the base
    // fixture is torn down.
    queue.reset();
    ManagerTest::TearDown();
  }
  std::unique_ptr<TMYEventQueue> queue;
};

TEST_F(EventQueueMidiTest, TheManagersMessagesAndErrorsReachAWatchingQueue) {
  queue->Init(nullptr, true, false, true);
  manager->OpenInDevice(0, true);
  manager->FireErrorEvent(0, true, "it broke", false);
  const auto records = drain(*queue);
  ASSERT_EQ(ofType(records, 5).size(), 1u);
  EXPECT_EQ(valuesOf(ofType(records, 5)[0]), Values(5, 0, 0, 0, 0, "Opened MIDI IN: Keys"));
  ASSERT_EQ(ofType(records, 1).size(), 1u);
  EXPECT_EQ(ofType(records, 1)[0].text, "it broke");
}

TEST_F(EventQueueMidiTest, AClosedQueueIsNoLongerToldAboutTheManagersDevices) {
  queue->Init(nullptr, true, false, true);
  queue->Close();
  manager->OpenInDevice(0, true);
  manager->FireErrorEvent(0, true, "it broke", false);
  EXPECT_EQ(queue->GetEventBuffer().getReadMessageCount(), 0);
  queue.reset();
  // The queue is already destroyed here. A registration left behind could make the manager call a
  // deleted object.
  manager->CloseInDevice(0, true, true);
}

TEST_F(EventQueueMidiTest, EnabledFiltersRecordIncomingAndOutgoingMessages) {
  ASSERT_TRUE(queue->SetEventTypeEnabled(9, true));
  // The second request must succeed without adding the filter again; otherwise one message would
  // give two records of type 9.
  ASSERT_TRUE(queue->SetEventTypeEnabled(9, true));
  ASSERT_TRUE(queue->SetEventTypeEnabled(10, true));
  manager->OpenInDevice(0, true);
  manager->OpenOutDevice(0, true);
  InDevice(0)->Receive({0x90, 0x3C, 0x7F});
  EXPECT_EQ(manager->SendMessageAllDevs(std::vector<uint8_t>{0xB0, 0x07, 0x40}.data(), 3), 1);
  // The out-filter let the message through.
  ASSERT_EQ(OutDevice(0)->Shorts().size(), 1u);

  const auto records = drain(*queue);
  ASSERT_EQ(ofType(records, 9).size(), 1u);  // registered once
  EXPECT_EQ(valuesOf(ofType(records, 9)[0]), Values(9, 0, 0, 0, 0, "90 3C 7F"));
  ASSERT_EQ(ofType(records, 10).size(), 1u);
  EXPECT_EQ(valuesOf(ofType(records, 10)[0]), Values(10, 0, 0, 0, 0, "B0 07 40"));

  ASSERT_TRUE(queue->SetEventTypeEnabled(9, false));
  ASSERT_TRUE(queue->SetEventTypeEnabled(10, false));
  InDevice(0)->Receive({0x80, 0x3C, 0x00});
  manager->SendMessageAllDevs(std::vector<uint8_t>{0xB0, 0x07, 0x41}.data(), 3);
  EXPECT_TRUE(ofType(drain(*queue), 9).empty());
  EXPECT_TRUE(ofType(drain(*queue), 10).empty());
}

TEST_F(EventQueueMidiTest, DeviceListChangesAreRecordedWhileEnabled) {
  ASSERT_TRUE(queue->SetEventTypeEnabled(3, true));
  manager->FireDevListChangeEvent();
  EXPECT_EQ(ofType(drain(*queue), 3).size(), 1u);
  // Switching off must end the reports from the manager, so the second event leaves no record.
  ASSERT_TRUE(queue->SetEventTypeEnabled(3, false));
  manager->FireDevListChangeEvent();
  EXPECT_TRUE(ofType(drain(*queue), 3).empty());
}

}  // namespace
