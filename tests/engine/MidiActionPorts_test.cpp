// The MIDI action with the MIDI manager and fake devices: the port chain for
// matching and sending (own aliases, the preset's defaults, the project's,
// else every port), the bytes sent with variables filled in, the outgoing
// log, and aliases in the stored form and the display text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Exception.h"
#include "base/TStringList.h"
#include "engine/ErrorMessage.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/MidiAction.h"
#include "engine/PresetHandler.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "midi/MidiAliasManager.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ErrorRecorders.h"
#include "tests/support/MidiManagerFakes.h"

using namespace mm_fakes;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kPP = 1;  // variable index of pp
constexpr int kQQ = 2;  // variable index of qq

class RecordingOutLog : public TLogListener {
 public:
  void OnLogMsg(const std::string&) override {}
  void OnLogInAction(const std::string&, TTransType, TPresetHandler*, int, int) override {}
  void OnLogOutAction(const std::string& text, TTransType type, TPresetHandler*, int,
                      int) override {
    texts.push_back(text);
    types.push_back(type);
  }
  void OnLogRule(const std::string&, TPresetHandler*, int, int, int) override {}

  std::vector<std::string> texts;
  std::vector<TTransType> types;
};

// Inputs Keys (0) and Pads (1), outputs Synth (0) and Drums (1), all open;
// one project with one preset holding one translator, whose trigger and
// action are MIDI actions.
class MidiActionPorts : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    OpenDevices({{"Keys"}, {"Pads"}}, {{"Synth"}, {"Drums"}});

    project = std::make_unique<TPresetHandler>(&params, nullptr);
    ASSERT_EQ(1, project->AddPreset("Preset"));
    preset = project->GetPreset(0);
    // The fixture deletes neither the translator nor the two actions. It keeps plain pointers to
    // the actions, to be used only while the project exists.
    auto* translator = new TTransMsg();
    translator->CreateEmpty("Translator");
    ASSERT_EQ(0, preset->Add(translator));
    // The argument 1 makes an incoming action and 0, further down, an outgoing one; this also
    // decides whether its aliases are inputs or outputs.
    trigger = new TTransMidiAction(1);
    trigger->SetMidiString("90 3C pp");
    translator->SetInActionDirect(trigger, 0);
    action = new TTransMidiAction(0);
    action->SetMidiString("90 3C pp");
    translator->SetOutActionDirect(action, 0);
  }
  void TearDown() override {
    project.reset();
    ManagerTest::TearDown();
  }

  // Gives an alias even for a name without a device, such as Ghost in the tests, and the same
  // pointer again for the same name, so tests may compare pointers.
  TMidiAlias* InAlias(const std::string& name) {
    return TMidiAliasManager::instance()->GetAliasByName(name, aliasMidiIn, true);
  }
  TMidiAlias* OutAlias(const std::string& name) {
    return TMidiAliasManager::instance()->GetAliasByName(name, aliasMidiOut, true);
  }
  // A list of the aliases, kept by the fixture.
  TMidiAliasList& List(std::initializer_list<TMidiAlias*> aliases) {
    // The list is held through a pointer, so the returned reference stays valid when the vector
    // grows. Projects and presets are given the address of such a list.
    auto& list = lists.emplace_back(std::make_unique<TMidiAliasList>());
    for (TMidiAlias* alias : aliases) list->Add(alias);
    return *list;
  }

  // Which of the ports -1, 0 and 1 the trigger accepts 90 3C 40 from.
  std::string AcceptedPorts() {
    std::string ports;
    // The bytes match the trigger's 90 3C pp, so only the port decides. Ports are listed in
    // ascending order: "0 1" means that both inputs are accepted and an event from no port, -1, is
    // not.
    const uint8_t note[] = {0x90, 0x3C, 0x40};
    for (int port = -1; port <= 1; ++port) {
      TIncomingActionParams event{};
      event.type = ttMidi;
      event.globalParams = &params;
      event.value = port;
      event.midiData = note;
      event.midiLength = 3;
      if (trigger->matches(event) != 0) ports += (ports.empty() ? "" : " ") + std::to_string(port);
    }
    return ports;
  }

  // Executes the action with pp set; returns its result.
  int Execute(int32_t pp) {
    // Clears the other variables too, so qq is 0 in every call made through here. The result is 1
    // when the message was sent and 0 when it was held back or no port was open.
    locals = {};
    locals[kPP] = pp;
    _TOutgoingActionParams call{};
    call.globalParams = &params;
    call.localVars = &locals;
    return action->execute(call);
  }
  std::vector<std::vector<uint8_t>> Sent(int output) { return OutDevice(output)->Shorts(); }

  TGlobalTranslateParams params;
  std::unique_ptr<TPresetHandler> project;
  TTransList* preset = nullptr;
  TTransMidiAction* trigger = nullptr;
  TTransMidiAction* action = nullptr;
  TLocalVars locals{};
  std::vector<std::unique_ptr<TMidiAliasList>> lists;
};

TEST_F(MidiActionPorts, ATriggerWithoutAnyPortsHearsEveryInput) {
  EXPECT_EQ("-1 0 1", AcceptedPorts());
}

// A nearer list replaces the farther one and does not add to it: the project's Pads gives port 1,
// the preset's Keys then gives port 0, and the trigger's own Pads gives port 1 again.
TEST_F(MidiActionPorts, ATriggerTakesItsOwnAliasesThenThePresetsThenTheProjects) {
  const TMidiAliasList& keys = List({InAlias("Keys")});
  const TMidiAliasList& pads = List({InAlias("Pads")});
  project->SetDefaultInPorts(&pads);
  EXPECT_EQ("1", AcceptedPorts());
  preset->SetDefaultInPorts(&keys);
  EXPECT_EQ("0", AcceptedPorts());
  ASSERT_TRUE(trigger->AddAlias(InAlias("Pads")));
  EXPECT_EQ("1", AcceptedPorts());
  ASSERT_TRUE(trigger->AddAlias(InAlias("Keys")));
  EXPECT_EQ("0 1", AcceptedPorts());
  // Output ports do not count for a trigger.
  const TMidiAliasList& synth = List({OutAlias("Synth")});
  // Empties the three input levels first, so the preset's output list is the only one left and the
  // trigger has to behave as if it had no ports.
  trigger->ClearAliasList();
  preset->SetDefaultInPorts(nullptr);
  project->SetDefaultInPorts(nullptr);
  preset->SetDefaultOutPorts(&synth);
  EXPECT_EQ("-1 0 1", AcceptedPorts());
}

// A list that names only a missing device differs from having no list: it matches nothing and does
// not fall back to every port.
TEST_F(MidiActionPorts, AnAliasWithoutADeviceAcceptsNoInputNotEvenOneFromNoPort) {
  ASSERT_TRUE(trigger->AddAlias(InAlias("Ghost")));
  EXPECT_EQ("", AcceptedPorts());
}

TEST_F(MidiActionPorts, AnActionWithoutAnyPortsSendsToEveryOpenOutput) {
  EXPECT_EQ(1, Execute(0x2C));
  EXPECT_EQ((std::vector<Bytes>{{0x90, 0x3C, 0x2C}}), Sent(0));
  EXPECT_EQ((std::vector<Bytes>{{0x90, 0x3C, 0x2C}}), Sent(1));
  manager->Close(1, false, true, true);
  EXPECT_EQ(1, Execute(0x7F));
  EXPECT_EQ((std::vector<Bytes>{{0x90, 0x3C, 0x2C}, {0x90, 0x3C, 0x7F}}), Sent(0));
}

// The values mark the step that sent them: 1 goes to the project's Drums, 2 to the preset's Synth
// and 3 to the action's own Drums.
TEST_F(MidiActionPorts, AnActionTakesItsOwnAliasesThenThePresetsThenTheProjects) {
  const TMidiAliasList& synth = List({OutAlias("Synth")});
  const TMidiAliasList& drums = List({OutAlias("Drums")});
  project->SetDefaultOutPorts(&drums);
  EXPECT_EQ(1, Execute(1));
  preset->SetDefaultOutPorts(&synth);
  EXPECT_EQ(1, Execute(2));
  ASSERT_TRUE(action->AddAlias(OutAlias("Drums")));
  EXPECT_EQ(1, Execute(3));
  EXPECT_EQ((std::vector<Bytes>{{0x90, 0x3C, 0x02}}), Sent(0));
  EXPECT_EQ((std::vector<Bytes>{{0x90, 0x3C, 0x01}, {0x90, 0x3C, 0x03}}), Sent(1));
}

TEST_F(MidiActionPorts, GlobalsAndLongMessagesAreFilledAndSent) {
  // ga takes globalVars[0] and pp the local value, which gives F0 7E 64 05 F7. Such a message
  // arrives in Longs and not in Shorts.
  action->SetMidiString("F0 7E ga pp F7");
  params.globalVars[0] = 0x64;
  ASSERT_TRUE(action->AddAlias(OutAlias("Synth")));
  EXPECT_EQ(1, Execute(0x05));
  EXPECT_EQ((std::vector<Bytes>{{0xF0, 0x7E, 0x64, 0x05, 0xF7}}), OutDevice(0)->Longs());
}

TEST_F(MidiActionPorts, SendsAreLoggedAndAClosedPortIsNamed) {
  RecordingOutLog log;
  params.setLogListener(&log);
  params.setLogOutgoing(1);
  ASSERT_TRUE(action->AddAlias(OutAlias("Synth")));
  EXPECT_EQ(1, Execute(0x40));
  // Synth has a device that is now closed, while Ghost has none. Both give 0 and the same note in
  // the log, which still shows the bytes.
  manager->Close(0, false, true, true);
  EXPECT_EQ(0, Execute(0x41));
  action->ClearAliasList();
  ASSERT_TRUE(action->AddAlias(OutAlias("Ghost")));
  EXPECT_EQ(0, Execute(0x42));
  EXPECT_EQ((std::vector<std::string>{"MIDI 90 3C 40", "MIDI 90 3C 41 [port closed]",
                                      "MIDI 90 3C 42 [port closed]"}),
            log.texts);
  EXPECT_EQ((std::vector<TTransType>{ttMidi, ttMidi, ttMidi}), log.types);
}

TEST_F(MidiActionPorts, AMessageCutShortIsNeitherSentNorPaddedAndIsLoggedAsIncomplete) {
  RecordingOutLog log;
  params.setLogListener(&log);
  params.setLogOutgoing(1);
  ASSERT_TRUE(action->AddAlias(OutAlias("Synth")));
  // 90 lacks two data bytes; 90 3E and C0 lack one. In the last text B0 07 40 is complete but the
  // C0 after it is not, so nothing is sent, not even the complete part.
  for (const char* text : {"90", "90 3E", "C0", "B0 07 pp C0"}) {
    action->SetMidiString(text);
    EXPECT_EQ(0, Execute(0x40)) << text;
  }
  EXPECT_TRUE(OutDevice(0)->Shorts().empty());
  EXPECT_TRUE(OutDevice(0)->Longs().empty());
  action->SetMidiString("90 3E pp");
  EXPECT_EQ(1, Execute(0x40));
  EXPECT_EQ((std::vector<Bytes>{{0x90, 0x3E, 0x40}}), OutDevice(0)->Shorts());
  EXPECT_EQ((std::vector<std::string>{
                "MIDI 90 [incomplete MIDI message, not sent]",
                "MIDI 90 3E [incomplete MIDI message, not sent]",
                "MIDI C0 [incomplete MIDI message, not sent]",
                "MIDI 4 bytes B0 07 40 C0 [incomplete MIDI message, not sent]", "MIDI 90 3E 40"}),
            log.texts);
}

// Values are kept in their place: limited to a data byte where one is due,
// and where a message begins only a status byte that begins one is sent.
TEST_F(MidiActionPorts, AValueNeverMakesTheBytesMalformedAndEachKindIsReportedOnce) {
  RecordingErrorHandler errors;
  SetGlobalErrorHandler(&errors);
  RecordingOutLog log;
  params.setLogListener(&log);
  params.setLogOutgoing(1);
  ASSERT_TRUE(action->AddAlias(OutAlias("Synth")));
  struct Case {
    const char* text;
    int32_t pp;
    int result;
    std::string logged;
  };
  // In a data place 300 is lowered to 7F and -1 raised to 00. In a status place nothing is
  // adjusted: 0x190 is refused although the log shows its low byte 90. C0 takes one data byte, so
  // in "pp 01 qq" the message C0 01 is complete and qq, which is 0, stands where a new one would
  // begin; after 90 it is the second data byte. Between F0 and F7 the value F7 becomes 7F, so it
  // cannot end the message early.
  const Case cases[] = {
      {"90 3C pp", 300, 1, "MIDI 90 3C 7F"},
      {"90 3C pp", -1, 1, "MIDI 90 3C 00"},
      {"90 3C pp", 0x7F, 1, "MIDI 90 3C 7F"},
      {"pp 3C 40", 0x90, 1, "MIDI 90 3C 40"},
      {"pp 3C 40", 0x3C, 0, "MIDI 3C 3C 40 [no MIDI status byte, not sent]"},
      {"pp 3C 40", 0x190, 0, "MIDI 90 3C 40 [no MIDI status byte, not sent]"},
      {"pp 3C 40", 0xF7, 0, "MIDI F7 3C 40 [no MIDI status byte, not sent]"},
      {"pp 3C 40", 0xF4, 0, "MIDI F4 3C 40 [no MIDI status byte, not sent]"},
      {"pp 01 qq", 0xC0, 0, "MIDI C0 01 00 [no MIDI status byte, not sent]"},
      {"pp 01 qq", 0x90, 1, "MIDI 90 01 00"},
      {"F0 01 pp F7", 0xF7, 1, "MIDI 4 bytes F0 01 7F F7"},
  };
  std::vector<std::string> logged;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " with " + std::to_string(c.pp));
    action->SetMidiString(c.text);
    EXPECT_EQ(c.result, Execute(c.pp));
    logged.push_back(c.logged);
  }
  EXPECT_EQ(logged, log.texts);
  EXPECT_EQ((std::vector<Bytes>{{0x90, 0x3C, 0x7F},
                                {0x90, 0x3C, 0x00},
                                {0x90, 0x3C, 0x7F},
                                {0x90, 0x3C, 0x40},
                                {0x90, 0x01, 0x00}}),
            OutDevice(0)->Shorts());
  EXPECT_EQ((std::vector<Bytes>{{0xF0, 0x01, 0x7F, 0xF7}}), OutDevice(0)->Longs());
  // Each setting up of the text reports anew.
  const std::string limited = " does not fit a MIDI data byte (0 to 127) and is sent as ";
  const std::string held =
      " is no MIDI status byte where a message begins; the message is not sent.";
  const std::string once = " This is reported once per translator.";
  const std::string prefix = "MIDI output of translator 'Translator' in preset 'Preset': ";
  // Values are reported in decimal, so 0x190 appears as 400. Eleven cases give eight reports,
  // because in the other three the values fit their places.
  EXPECT_EQ((std::vector<std::string>{
                prefix + "pp = 300" + limited + "127." + once,
                prefix + "pp = -1" + limited + "0." + once,
                prefix + "pp = 60" + held + once,
                prefix + "pp = 400" + held + once,
                prefix + "pp = 247" + held + once,
                prefix + "pp = 244" + held + once,
                prefix + "qq = 0" + held + once,
                prefix + "pp = 247" + limited + "127." + once,
            }),
            errors.texts());
  errors.clear();
  // pp stands in both kinds of place. 16 fails as a status byte but fits as data; 512 fails in
  // both, and only the limit is new; 768 fails in both and nothing is left to report.
  action->SetMidiString("pp 3C pp");
  EXPECT_EQ(0, Execute(0x10));
  EXPECT_EQ(0, Execute(0x200));
  EXPECT_EQ(0, Execute(0x300));
  EXPECT_EQ((std::vector<std::string>{prefix + "pp = 16" + held + once,
                                      prefix + "pp = 512" + limited + "127." + once}),
            errors.texts())
      << "each kind once until the text is set up again";
  // errors is a local object, so the global handler must not keep pointing to it after the test.
  SetGlobalErrorHandler(nullptr);
}

TEST_F(MidiActionPorts, AValueReportedOnceIsLimitedOrHeldBackWithoutAllocating) {
  if (!testing_support::AllocationCounter::available()) GTEST_SKIP() << "no counting";
  RecordingErrorHandler errors;
  SetGlobalErrorHandler(&errors);
  // A port without a device: nothing is recorded by a fake output.
  ASSERT_TRUE(action->AddAlias(OutAlias("Ghost")));
  action->SetMidiString("pp 3C qq");
  locals = {};
  // 0x10 fails as a status byte and 0x80, which is 128, is one above the data range, so a single
  // call sets off both kinds of report.
  locals[kPP] = 0x10;
  locals[kQQ] = 0x80;
  _TOutgoingActionParams call{};
  call.globalParams = &params;
  call.localVars = &locals;
  // The first call makes both reports outside the count, since building their texts may allocate.
  // The counted calls limit and hold back again but report nothing.
  EXPECT_EQ(0, action->execute(call));
  ASSERT_EQ(2u, errors.texts().size());
  std::size_t allocations = 0;
  {
    testing_support::AllocationCounter counter;
    for (int i = 0; i < 10; ++i) action->execute(call);
    allocations = counter.count();
  }
  EXPECT_EQ(0u, allocations);
  EXPECT_EQ(2u, errors.texts().size());
  SetGlobalErrorHandler(nullptr);
}

TEST_F(MidiActionPorts, ConcurrentExecutionsEachSendTheirOwnValues) {
  // Both data bytes come from the same variable, so a message mixed from two executions would show
  // two different bytes.
  action->SetMidiString("90 pp pp");
  ASSERT_TRUE(action->AddAlias(OutAlias("Synth")));
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      // Execute cannot be used here, because it writes the fixture's locals, which the threads
      // would share.
      TLocalVars own{};
      _TOutgoingActionParams call{};
      call.globalParams = &params;
      call.localVars = &own;
      for (int i = 0; i < kRounds; ++i) {
        // Gives each thread its own range, for example 32 to 47 for t = 2. The highest value is
        // 63, so none is limited to a data byte.
        own[kPP] = t * 16 + i % 16;
        EXPECT_EQ(1, action->execute(call));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto sent = Sent(0);
  ASSERT_EQ(static_cast<size_t>(kThreads * kRounds), sent.size());
  for (const Bytes& message : sent) EXPECT_EQ(message[1], message[2]);
}

TEST_F(MidiActionPorts, AliasesAreAddedAndRemovedOnlyForTheActionsDirection) {
  EXPECT_FALSE(action->AddAlias(InAlias("Keys")));
  EXPECT_FALSE(action->AddAlias(nullptr));
  EXPECT_TRUE(action->AddAlias(OutAlias("Synth")));
  EXPECT_FALSE(action->AddAlias(OutAlias("Synth")));
  EXPECT_TRUE(action->AddAlias(OutAlias("Drums")));
  // This has the same name but the other direction, so it is a different alias and the list keeps
  // both entries.
  action->RemoveAlias(InAlias("Synth"));
  EXPECT_EQ(2, action->GetAliasList().getCount());
  action->RemoveAlias(OutAlias("Synth"));
  ASSERT_EQ(1, action->GetAliasList().getCount());
  EXPECT_EQ(OutAlias("Drums"), action->GetAliasList()[0]);

  TMidiAliasList& copy = List({OutAlias("Synth")});
  // true appends to the Synth already in copy, which makes two; false empties the list first,
  // which leaves Drums alone.
  action->GetAliasList(copy, true);
  EXPECT_EQ(2, copy.getCount());
  action->GetAliasList(copy, false);
  EXPECT_EQ(1, copy.getCount());
  EXPECT_EQ(aliasMidiOut, action->GetAliasType());
  EXPECT_EQ(aliasMidiIn, trigger->GetAliasType());
}

TEST_F(MidiActionPorts, NameListsResolveThroughTheAliasManager) {
  TStringList names;
  names.Add("Synth");
  // No device has this name; setting the list creates the output alias, as the check with Exists
  // shows.
  names.Add("Later");
  action->SetAliasStringList(names);
  ASSERT_EQ(2, action->GetAliasList().getCount());
  EXPECT_EQ(OutAlias("Synth"), action->GetAliasList()[0]);
  EXPECT_TRUE(TMidiAliasManager::instance()->Exists("Later", aliasMidiOut));
  TStringList back;
  back.Add("first");
  action->GetAliasStringList(back, true);
  EXPECT_EQ("first\nSynth\nLater",
            back.GetString(0) + "\n" + back.GetString(1) + "\n" + back.GetString(2));
  // Without a type check.
  action->SetAliasList(List({InAlias("Keys")}));
  EXPECT_EQ(InAlias("Keys"), action->GetAliasList()[0]);
}

TEST_F(MidiActionPorts, AliasesAreStoredByNameAndResolvedWhenRead) {
  ASSERT_TRUE(action->AddAlias(OutAlias("Synth")));
  // MIDA is followed by the number of aliases, 0001, then by a length and a name, 0005 and Synth.
  // The message comes last, without spaces.
  EXPECT_EQ("MID2MIDA00010005Synth903Cpp", action->exportToString());
  action->SetDescription("Velocity");
  EXPECT_EQ("MID2MIDD0008VelocityMIDA00010005Synth903Cpp", action->exportToString());

  TTransMidiAction read(0);
  // The description, with its length 0008, stands before the aliases. Newly has no device, yet
  // reading gives it an alias and keeps it in the list.
  read.importFromString("MID2MIDD0008VelocityMIDA00020005Synth0005Newly903Cpp");
  ASSERT_EQ(2, read.GetAliasList().getCount());
  EXPECT_EQ(OutAlias("Synth"), read.GetAliasList()[0]);
  EXPECT_EQ(OutAlias("Newly"), read.GetAliasList()[1]);
  EXPECT_EQ("Velocity", read.GetDescription());
  EXPECT_EQ("90 3C pp", read.GetMidiString());

  // Incoming: the same names are input aliases.
  TTransMidiAction readIn(1);
  readIn.importFromString("MID2MIDA00010004Keys903Cpp");
  ASSERT_EQ(1, readIn.GetAliasList().getCount());
  EXPECT_EQ(InAlias("Keys"), readIn.GetAliasList()[0]);

  // "MID2" without "MIDA": no aliases.
  readIn.importFromString("MID2903Cpp");
  EXPECT_EQ(0, readIn.GetAliasList().getCount());
  EXPECT_EQ("MID1903Cpp", readIn.exportToString());
}

TEST_F(MidiActionPorts, AnAliasNameThatWouldBreakTheSettingsIsRefused) {
  TTransMidiAction read(0);
  // The length 0002 counts the line feed as part of the name. The read has to fail without leaving
  // an alias of that name in the manager.
  EXPECT_THROW(read.importFromString("MID2MIDA00010002a\n903Cpp"), Exception);
  EXPECT_FALSE(TMidiAliasManager::instance()->Exists("a\n", aliasMidiOut));
}

TEST_F(MidiActionPorts, TheDisplayTextNamesThePorts) {
  ASSERT_TRUE(trigger->AddAlias(InAlias("Keys")));
  EXPECT_EQ("MIDI 90 3C pp, on port Keys", trigger->getDisplayText());
  ASSERT_TRUE(trigger->AddAlias(InAlias("Pads")));
  EXPECT_EQ("MIDI 90 3C pp, on ports Keys, Pads", trigger->getDisplayText());
  ASSERT_TRUE(action->AddAlias(OutAlias("Synth")));
  // A description takes the place of the MIDI text, and the ports are still named after it.
  action->SetDescription("Echo");
  EXPECT_EQ("Echo, to port Synth", action->getDisplayText());
  ASSERT_TRUE(action->AddAlias(OutAlias("Drums")));
  EXPECT_EQ("Echo, to ports Synth, Drums", action->getDisplayText());
  // Without a MIDI message the text stays empty, even though a port is set.
  TTransMidiAction empty(0);
  ASSERT_TRUE(empty.AddAlias(OutAlias("Synth")));
  EXPECT_EQ("", empty.getDisplayText());
}

}  // namespace
