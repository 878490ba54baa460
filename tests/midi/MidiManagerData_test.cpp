// The MIDI manager's data paths: in-filters, the engine, MIDI thru, the
// out-filters and how messages go to the devices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/RealTimeSection.h"
#include "midi/MidiManager.h"
#include "tests/support/MidiManagerFakes.h"

using namespace mm_fakes;

namespace {

using Bytes = std::vector<uint8_t>;

// Logs its name, the device index and the message length, and with swallow set stops the message
// by clearing doContinue. The log is held by reference so that several filters write one common
// sequence; the test's vector must therefore outlive the filter.
class RecordingInFilter : public MidiInDeviceFilter {
 public:
  RecordingInFilter(std::string name, std::vector<std::string>& log, bool swallow = false)
      : name_(std::move(name)), log_(log), swallow_(swallow) {}
  void OnMidiInDeviceFilter(int deviceIndex, uint64_t&, const uint8_t*&, int& length,
                            int& doContinue) override {
    log_.push_back(name_ + " " + std::to_string(deviceIndex) + " " + std::to_string(length));
    // Written only to stop a message. Otherwise the value the caller passed in stays as it is, so
    // a filter that merely looks on does not override an earlier decision.
    if (swallow_) doContinue = 0;
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool swallow_;
};

// Logs its name and the output index for each output it is asked about, and swallows the message
// at one chosen output. The default of -1 matches no output, since indices start at 0, so such a
// filter only watches.
class RecordingOutFilter : public MidiOutDeviceFilter {
 public:
  RecordingOutFilter(std::string name, std::vector<std::string>& log, int swallowAt = -1)
      : name_(std::move(name)), log_(log), swallowAt_(swallowAt) {}
  void OnMidiOutDeviceFilter(int outputIndex, const uint8_t*&, int&, int& doContinue) override {
    log_.push_back(name_ + " " + std::to_string(outputIndex));
    if (outputIndex == swallowAt_) doContinue = 0;
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  int swallowAt_;
};

// Keys thru to Synth: an input alias on Keys, an output alias on Synth and a
// route between them; Drums is a second output without a route.
class DataTest : public ManagerTest {
 protected:
  // The base set-up comes first because it provides the manager used here. The devices are opened
  // before the aliases are looked up by name, and the route needs both aliases.
  void SetUp() override {
    ManagerTest::SetUp();
    OpenDevices({{"Keys"}}, {{"Synth"}, {"Drums"}});
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    TMidiRouter::instance()->AddRoute(aliases->GetAliasByName("Keys", aliasMidiIn, false),
                                      aliases->GetAliasByName("Synth", aliasMidiOut, false));
    manager->SetMidiDataListener(&engine);
    manager->SetMidiThruListener(&engine);
  }
  // The manager holds pointers to the engine, a member of this fixture, so both are cleared before
  // the base class tears the manager's side down.
  void TearDown() override {
    manager->SetMidiDataListener(nullptr);
    manager->SetMidiThruListener(nullptr);
    ManagerTest::TearDown();
  }

  // Serves as data listener and as thru listener at once, so one object shows both what the engine
  // was given and what the manager reported about thru.
  RecordingEngine engine;
};

}  // namespace

TEST_F(DataTest, AnUnhandledMessageReachesTheEngineAndIsPassedThru) {
  EXPECT_EQ(1, InDevice(0)->Receive({0x90, 0x3C, 0x7F}));
  ASSERT_EQ(1u, engine.Messages().size());
  EXPECT_EQ(0, engine.Messages()[0].device);
  EXPECT_EQ((Bytes{0x90, 0x3C, 0x7F}), engine.Messages()[0].bytes);
  EXPECT_EQ((std::vector<Bytes>{{0x90, 0x3C, 0x7F}}), OutDevice(0)->Shorts());
  EXPECT_TRUE(OutDevice(1)->Shorts().empty());
  EXPECT_EQ(1, engine.thruCalls.load());
  EXPECT_EQ(1, engine.LastThruCount());
}

TEST_F(DataTest, AMessageTheEngineHandledIsNotPassedThru) {
  // Makes the engine claim the message. Thru is only for messages the engine did not claim, so
  // neither the send to Synth nor the thru call may happen.
  engine.handle = true;
  InDevice(0)->Receive({0x90, 0x3C, 0x7F});
  EXPECT_EQ(1u, engine.Messages().size());
  EXPECT_TRUE(OutDevice(0)->Shorts().empty());
  EXPECT_EQ(0, engine.thruCalls.load());
}

TEST_F(DataTest, OnMidiThruComesOnlyAfterASuccessfulSend) {
  // Closes output 0, Synth, while the route to it stays. Thru then finds no open output, so the
  // engine still hears the message but no thru call follows.
  manager->Close(0, false, true, false);
  InDevice(0)->Receive({0x90, 0x3C, 0x7F});
  EXPECT_EQ(1u, engine.Messages().size());
  EXPECT_EQ(0, engine.thruCalls.load());
}

TEST_F(DataTest, InFiltersRunFirstToLastAndASwallowStopsEverything) {
  std::vector<std::string> log;
  RecordingInFilter first("first", log);
  RecordingInFilter second("second", log, true);
  RecordingInFilter third("third", log);
  manager->AddInDeviceFilter(&first);
  manager->AddInDeviceFilter(&second);
  // Added twice on purpose. The single removal further down must take the filter out entirely,
  // which the log after it shows by having no "second" entry.
  manager->AddInDeviceFilter(&second);
  manager->AddInDeviceFilter(&third);
  InDevice(0)->Receive({0xC0, 0x05});
  // "second 0 2" means device 0 and two bytes, C0 05. The third filter is missing because the
  // second cleared doContinue, and the same swallow keeps the message from the engine and from
  // thru.
  EXPECT_EQ((std::vector<std::string>{"first 0 2", "second 0 2"}), log);
  EXPECT_TRUE(engine.Messages().empty());
  EXPECT_TRUE(OutDevice(0)->Shorts().empty());

  // With the swallowing filter gone the same message passes the two others and gets to the engine,
  // so the stop above came from that filter alone.
  manager->RemoveInDeviceFilter(&second);
  log.clear();
  InDevice(0)->Receive({0xC0, 0x05});
  EXPECT_EQ((std::vector<std::string>{"first 0 2", "third 0 2"}), log);
  EXPECT_EQ(1u, engine.Messages().size());
  // The filters are locals of this test and the manager holds their addresses, so they are taken
  // off before they go out of scope.
  manager->RemoveInDeviceFilter(&first);
  manager->RemoveInDeviceFilter(&third);
}

TEST_F(DataTest, OutFiltersRunLastToFirstAndASwallowEndsTheSendWithSuccess) {
  std::vector<std::string> log;
  RecordingOutFilter first("first", log);
  RecordingOutFilter second("second", log, 1);
  manager->AddOutDeviceFilter(&first);
  manager->AddOutDeviceFilter(&second);
  const Bytes note{0x80, 0x3C, 0x00};
  // Outputs are served last to first: Drums (1) is swallowed, Synth never
  // comes.
  EXPECT_EQ(1, manager->SendMessageAllDevs(note.data(), 3));
  // Only one entry: the filter added last is asked first and ends the whole send at output 1. The
  // first filter is not asked, output 0 is not tried, and the result is still 1 although no device
  // got the note.
  EXPECT_EQ((std::vector<std::string>{"second 1"}), log);
  EXPECT_TRUE(OutDevice(0)->Shorts().empty());
  EXPECT_TRUE(OutDevice(1)->Shorts().empty());

  // The remaining filter has swallowAt -1 and lets everything by, so both outputs are served, 1
  // before 0, and each gets the note once.
  manager->RemoveOutDeviceFilter(&second);
  log.clear();
  EXPECT_EQ(1, manager->SendMessageAllDevs(note.data(), 3));
  EXPECT_EQ((std::vector<std::string>{"first 1", "first 0"}), log);
  EXPECT_EQ(1u, OutDevice(0)->Shorts().size());
  EXPECT_EQ(1u, OutDevice(1)->Shorts().size());
  manager->RemoveOutDeviceFilter(&first);
}

// Each case is judged on the whole buffer. A complete first message does not rescue a cut-off end:
// 90 3C 7F C0 is a full note followed by a program change without its data byte, so nothing is
// sent, whereas 90 3C 7F 00 goes out as a long message.
TEST_F(DataTest, MessagesGoShortLongOrNotAtAllByLengthAndFirstByte) {
  enum How { kShort, kLong, kNotSent };
  struct Case {
    Bytes message;
    How how;
  };
  // A short message is handed over as its three bytes, packed byte 1 in bits
  // 0-7, byte 2 in bits 8-15 and byte 3 in bits 16-23; the device sends as
  // many of them as the status byte needs.
  const std::vector<Case> cases = {
      {{0x90, 0x3C, 0x7F}, kShort},
      {{0xC0, 0x05}, kShort},
      {{0xF8}, kShort},
      {{0x90, 0x3C, 0x7F, 0x00}, kLong},
      {{0xC0, 0x05, 0x06}, kLong},  // longer than its status needs: every byte goes
      {{0xF0, 0x7D, 0xF7}, kLong},  // a whole system-exclusive message
      {{0xF0, 0xF7}, kLong},
      {{0x3C, 0x7F}, kLong},  // starts with a data byte
      {{0x90}, kNotSent},     // cut short: never padded with zero bytes
      {{0x90, 0x3C}, kNotSent},
      {{0xE0, 0x00}, kNotSent},
      {{0x90, 0x3C, 0x7F, 0xC0}, kNotSent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.message));
    // The fake device keeps what it was sent from case to case, so each case compares against the
    // counts before it. At most one of the two lists may grow, and by one entry.
    const size_t shortsBefore = OutDevice(1)->Shorts().size();
    const size_t longsBefore = OutDevice(1)->Longs().size();
    // Short and long sends both return 1; only a message that is refused returns 0.
    EXPECT_EQ(c.how == kNotSent ? 0 : 1,
              manager->SendMessage(1, c.message.data(), static_cast<int>(c.message.size())));
    // ASSERT rather than EXPECT, because back() below must not be called on a list that stayed
    // empty.
    ASSERT_EQ(shortsBefore + (c.how == kShort ? 1 : 0), OutDevice(1)->Shorts().size());
    ASSERT_EQ(longsBefore + (c.how == kLong ? 1 : 0), OutDevice(1)->Longs().size());
    if (c.how == kShort) {
      Bytes expected = c.message;
      // Shorts are recorded as three packed bytes, so shorter messages are compared with zeros
      // added: C0 05 becomes C0 05 00 and F8 becomes F8 00 00.
      expected.resize(3, 0);
      EXPECT_EQ(expected, OutDevice(1)->Shorts().back());
    } else if (c.how == kLong) {
      EXPECT_EQ(c.message, OutDevice(1)->Longs().back());
    }
  }
}

TEST_F(DataTest, SendingToAnAliasListServesEachMidiOutAliasLastFirst) {
  TMidiAliasManager* aliases = TMidiAliasManager::instance();
  TMidiAliasList list;
  list.Add(aliases->GetAliasByName("Synth", aliasMidiOut, false));
  list.Add(aliases->GetAliasByName("Keys", aliasMidiIn, false));
  list.Add(aliases->GetAliasByName("Nowhere", aliasMidiOut, true));
  const Bytes clock{0xF8};
  // Three aliases, one delivery: Keys is an input alias and Nowhere has no output behind it, so
  // both are passed over without spoiling the result. Drums is not in the list and stays empty.
  EXPECT_EQ(1, manager->SendMessageToAliasList(list, clock.data(), 1));
  EXPECT_EQ(1u, OutDevice(0)->Shorts().size());
  EXPECT_TRUE(OutDevice(1)->Shorts().empty());

  // With only the alias that leads to no output the result is 0, so the 1 above was earned by
  // Synth alone.
  TMidiAliasList none;
  none.Add(aliases->GetAliasByName("Nowhere", aliasMidiOut, false));
  EXPECT_EQ(0, manager->SendMessageToAliasList(none, clock.data(), 1));
}

TEST_F(DataTest, NothingIsSentOrPassedOnWhileSuspended) {
  // Suspending blocks both directions: sends return 0, and a received message gets neither to the
  // engine nor through the route to Synth.
  manager->SetSuspended(true);
  const Bytes clock{0xF8};
  EXPECT_EQ(0, manager->SendMessageAllDevs(clock.data(), 1));
  EXPECT_EQ(0, manager->SendMessage(0, clock.data(), 1));
  InDevice(0)->Receive({0x90, 0x3C, 0x7F});
  EXPECT_TRUE(engine.Messages().empty());
  EXPECT_TRUE(OutDevice(0)->Shorts().empty());
}

TEST_F(DataTest, PassFlagsOfInputsReachTheirDevice) {
  manager->EnableInTimeCode(0, false);
  EXPECT_EQ(0, manager->IsInTimeCodeEnabled(0));
  EXPECT_EQ(1, manager->IsInActiveSensingEnabled(0));
  // There is no input 9; the query answers 0 instead of failing.
  EXPECT_EQ(0, manager->IsInTimeCodeEnabled(9));
  // One buffer holds two one-byte messages. With time code off for this input F8 is dropped, while
  // FE has its own flag, still on, and arrives as a message by itself.
  InDevice(0)->Receive({0xF8, 0xFE});
  ASSERT_EQ(1u, engine.Messages().size());
  EXPECT_EQ((Bytes{0xFE}), engine.Messages()[0].bytes);
}

namespace {

// The same recording filter, but declaring that it can run inside a period. The plain one does
// not, and a single plain in-filter is enough to have a buffer refused there.
class CycleInFilter : public RecordingInFilter {
 public:
  using RecordingInFilter::RecordingInFilter;
  bool FiltersInCycle() const override { return true; }
};

// The counterpart for outputs: a send inside a period still asks this filter but passes over the
// plain one.
class CycleOutFilter : public RecordingOutFilter {
 public:
  using RecordingOutFilter::RecordingOutFilter;
  bool FiltersInCycle() const override { return true; }
};

}  // namespace

TEST_F(DataTest, ABufferIsTakenInItsPeriodOnlyWhenEveryStepCanServeItThere) {
  std::vector<std::string> log;
  RecordingInFilter plainIn("plain", log);
  CycleInFilter cycleIn("cycle", log);
  RecordingOutFilter plainOut("plain out", log);
  const Bytes note{0x90, 0x3C, 0x7F};
  struct Case {
    const char* what;
    bool engineTakes, synthServes, plainInFilter, plainOutFilter, taken;
  };
  const Case cases[] = {
      {"everything serves", true, true, false, false, true},
      {"the engine refuses", false, true, false, false, false},
      {"the thru output cannot send there", true, false, false, false, false},
      {"an in-filter cannot run there", true, true, true, false, false},
      {"an out-filter cannot run there", true, true, false, true, false},
  };
  // Registered for all cases, so its log tells two things: "cycle 0 3" when the buffer is taken,
  // and nothing when it is refused, which shows that the ability of each step is checked before a
  // filter runs.
  manager->AddInDeviceFilter(&cycleIn);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine.takesCycle = c.engineTakes;
    OutDevice(0)->servesCycle = c.synthServes;
    if (c.plainInFilter) manager->AddInDeviceFilter(&plainIn);
    if (c.plainOutFilter) manager->AddOutDeviceFilter(&plainOut);
    const std::size_t heard = engine.Messages().size(), sent = OutDevice(0)->Shorts().size();
    const int ends = engine.cycleEnds;
    log.clear();
    // A refusal must leave no trace: no engine message, no thru send, no end of a cycle and no
    // filter entry.
    EXPECT_EQ(InDevice(0)->ReceiveInCycle(note), c.taken);
    EXPECT_EQ(engine.Messages().size(), heard + (c.taken ? 1 : 0));
    EXPECT_EQ(OutDevice(0)->Shorts().size(), sent + (c.taken ? 1 : 0)) << "passed thru";
    EXPECT_EQ(engine.cycleEnds, ends + (c.taken ? 1 : 0));
    EXPECT_EQ(log, c.taken ? std::vector<std::string>{"cycle 0 3"} : std::vector<std::string>{});
    // Runs in every round, also when the case added neither filter, so removing a filter that is
    // not registered must do no harm.
    manager->RemoveInDeviceFilter(&plainIn);
    manager->RemoveOutDeviceFilter(&plainOut);
  }
  manager->RemoveInDeviceFilter(&cycleIn);
  // Two of the five cases get as far as asking the engine: the one where everything serves and the
  // one where the engine itself refuses. The other three are turned down earlier.
  EXPECT_EQ(engine.cycleBegins, 2) << "asked only once the filters and the thru outputs serve";
}

TEST_F(DataTest, InAPeriodASendPassesOverFiltersAndRefusesOutputsThatCannotServeIt) {
  std::vector<std::string> log;
  RecordingOutFilter plain("plain", log);
  CycleOutFilter cycle("cycle", log);
  manager->AddOutDeviceFilter(&plain);
  manager->AddOutDeviceFilter(&cycle);
  OutDevice(0)->servesCycle = true;
  const Bytes note{0x90, 0x3C, 0x7F};
  {
    // Sends made while this object lives count as made inside a period. The braces end it before
    // the checks below.
    const YRealTimeSection section;
    EXPECT_EQ(1, manager->SendMessage(0, note.data(), 3));
    EXPECT_EQ(0, manager->SendMessage(1, note.data(), 3));
  }
  // The plain filter was added first but is not asked at all. The cycle filter is asked for output
  // 1 too, so filters run before the output is found unable to serve; that refused note is the one
  // drop counted for Drums.
  EXPECT_EQ(log, (std::vector<std::string>{"cycle 0", "cycle 1"}));
  EXPECT_EQ(OutDevice(0)->Shorts().size(), 1u);
  EXPECT_TRUE(OutDevice(1)->Shorts().empty());
  // Told by the drop report like any refused message.
  EXPECT_EQ(manager->GetDroppedOutCounts(), (std::vector<uint64_t>{0, 1}));
  manager->RemoveOutDeviceFilter(&cycle);
  manager->RemoveOutDeviceFilter(&plain);
}

TEST_F(DataTest, WhetherASendCanBeServedInAPeriodDependsOnTheOpenOutputsAndTheOutFilters) {
  TMidiAliasManager* aliases = TMidiAliasManager::instance();
  TMidiAliasList synthOnly;
  synthOnly.Add(aliases->GetAliasByName("Synth", aliasMidiOut, false));
  OutDevice(0)->servesCycle = true;
  // This query looks only at the outputs in the list, so Drums does not matter here. The query for
  // all outputs answers no until Drums is closed.
  EXPECT_TRUE(manager->CanSendInCycle(synthOnly));
  EXPECT_FALSE(manager->CanSendAllInCycle()) << "Drums cannot";
  manager->Close(1, false, false, true);
  EXPECT_TRUE(manager->CanSendAllInCycle()) << "a closed output is not sent to";
  std::vector<std::string> log;
  RecordingOutFilter plain("plain", log);
  // A send inside a period would go past this filter without asking it, so while it is registered
  // the answer is no even for an output that can serve.
  manager->AddOutDeviceFilter(&plain);
  EXPECT_FALSE(manager->CanSendInCycle(synthOnly));
  manager->RemoveOutDeviceFilter(&plain);
}
