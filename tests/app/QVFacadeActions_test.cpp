// The facade's operations on incoming triggers and outgoing actions: the
// action strings each create operation installs and that a save and a load
// give back, the MIDI edit that keeps the action's other settings, the
// outgoing delay kept across a new action, removal, and the failures that
// leave the translator as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/QVFacade.h"
#include "engine/MidiAction.h"
#include "engine/PresetHandler.h"
#include "engine/TransAction.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "tests/app/FacadeTestSupport.h"

namespace apptest {
namespace {

// "Echo" has a MIDI trigger and action, the action with a port and a
// delay; "Bare" has neither side.
constexpr char kActionsProject[] =
    "[Project]\nVersion=2\n"
    "[Preset.0]\nName=Verse\nActive=1\n"
    "Name0=Echo\nIncoming0=MID190ppqq\nOutgoing0=MID2MIDA00010005Synth80ppqq\n"
    "Options0=Actv01Stop00OutO01Dlay250:Millis\n"
    "Name1=Bare\nIncoming1=\nOutgoing1=\nOptions1=Actv01Stop00OutO01\n"
    "[Preset.1]\nName=Intro\nActive=0\n";

// Index of the local pp: the facade numbers the variables from 0, with oo as 0 and pp as 1.
constexpr int32_t kPP = 1;
// The trigger every created translator starts with.
constexpr char kTrigger[] = "MID190407F";
// The globals follow the ten locals, so ga, the first of them, is index 10. With 360 globals the
// last valid index is 369, which is why 370 serves as the first bad one further down.
constexpr int32_t kGA = 10;

// The tests reach a translator through the project on each use instead of keeping a reference, so
// additions and reloads between two checks do no harm.
class ActionsTest : public FacadeTest {
 protected:
  QVFacade& WithActions() { return WithProject(kActionsProject); }
  // Fixed to preset 0, "Verse", and dereferenced without a check, so the index must be that of an
  // existing translator.
  TTransMsg& Translator(int32_t index) { return *Project().GetPreset(0)->GetTransMsg(index); }
  // The translator's two action strings and its options.
  Lines Strings(int32_t index) {
    // The order is incoming, outgoing, options. The delay belongs to the outgoing action but is
    // exported with the options, so a test of the delay has to look at the third string.
    TTransMsg& translator = Translator(index);
    return {translator.GetInExportString(), translator.GetOutExportString(),
            translator.GetOptionsExportString()};
  }
};

// One row of the table: the create call under test and the two strings expected after it. The text
// in what is also the translator's name, and the check after the load finds the translator by it,
// so it must be unique within the preset. The "hello" row depends on it further, since its create
// call looks up that very name.
struct Creation {
  const char* what;
  std::function<void(QVFacade&, int32_t translator)> create;
  const char* incoming;
  const char* outgoing;
};

// Each row gets a translator of its own, so one save and one load cover the whole table and a
// failure names its row.
TEST_F(ActionsTest, EachCreateInstallsItsActionStringWhichASaveAndALoadKeep) {
  // A row for an outgoing action expects kTrigger still in place on the incoming side. A row for a
  // trigger expects kTrigger replaced and the outgoing side empty.
  const Creation creations[] = {
      {"none, incoming", [](QVFacade& m, int32_t t) { m.createNoneTranslation(0, t, true); },
       "None", ""},
      {"none, outgoing", [](QVFacade& m, int32_t t) { m.createNoneTranslation(0, t, false); },
       kTrigger, "None"},
      {"processing off", [](QVFacade& m, int32_t t) { m.createSpecialTranslation(0, t, false, 0); },
       kTrigger, "EnDi00"},
      {"processing on", [](QVFacade& m, int32_t t) { m.createSpecialTranslation(0, t, false, 1); },
       kTrigger, "EnDi01"},
      {"project opened", [](QVFacade& m, int32_t t) { m.createSpecialTranslation(0, t, true, 2); },
       "EnDi02", ""},
      {"activate the named preset",
       [](QVFacade& m, int32_t t) {
         // The string holds the change type in two digits, then the name behind its length in
         // four: 04, 0005, Intro. The number argument leaves no trace when a name is given.
         m.createChangePresetTranslation(0, t, false, 4, "Intro", false, 0);
       },
       kTrigger, "Pres040005Intro"},
      {"activate the preset numbered by a variable",
       [](QVFacade& m, int32_t t) {
         // With the flag true the last argument is a variable index, not a preset number, so 10 is
         // written as ga.
         m.createChangePresetTranslation(0, t, false, 5, "", true, kGA);
       },
       kTrigger, "Pres05ga"},
      {"deactivate preset 1",
       [](QVFacade& m, int32_t t) {
         // With the flag false the same argument is a plain number: type 07 followed by 1.
         m.createChangePresetTranslation(0, t, false, 7, "", false, 1);
       },
       kTrigger, "Pres071"},
      {"on activation of this preset",
       [](QVFacade& m, int32_t t) { m.createChangePresetTranslation(0, t, true, 8, "", false, 0); },
       "Pres080000", ""},
      {"MIDI trigger",
       [](QVFacade& m, int32_t t) { m.createMIDITranslation(0, t, true, "b0 07 pp", ""); },
       "MID1b007pp", ""},
      {"MIDI action with description",
       [](QVFacade& m, int32_t t) { m.createMIDITranslation(0, t, false, "90 3C 7F", "Hit"); },
       kTrigger, "MID1MIDD0003Hit903C7F"},
      {"periodic timer",
       [](QVFacade& m, int32_t t) {
         // The last pair of arguments comes first in the string: pairs 0, 250 and 0 are stored as
         // 0:0:250, the 250 of the second pair ending up last.
         m.createTimerTranslation(0, t, "Blink", 0, false, 0, false, 250, false, 0);
       },
       kTrigger, "Tim0TimS0005Blink0:0:250"},
      {"timer with values from variables",
       [](QVFacade& m, int32_t t) {
         // Different values in each pair show the order: pp, ga and 3 are stored as 3:pp:ga. The
         // blanks around the name are trimmed before it is measured, hence 0005 for Blink.
         m.createTimerTranslation(0, t, " Blink ", 0, true, kPP, true, kGA, false, 3);
       },
       kTrigger, "Tim0TimS0005Blink3:pp:ga"},
      {"timer from numbers",
       [](QVFacade& m, int32_t t) { m.createTimerTranslation(0, t, "Once", 0, 100, 0, 1); },
       kTrigger, "Tim0TimS0004Once1:100:0"},
      {"timer kill",
       [](QVFacade& m, int32_t t) {
         // Type 1 writes TimK and the name only; the three values are left out of the string.
         m.createTimerTranslation(0, t, "Blink", 1, false, 0, false, 0, false, 0);
       },
       kTrigger, "Tim0TimK0005Blink"},
      {"on timer",
       [](QVFacade& m, int32_t t) {
         // Type 2 is a trigger. The call has no argument for the side, so the type alone sends it
         // to the incoming side.
         m.createTimerTranslation(0, t, "Blink", 2, false, 0, false, 0, false, 0);
       },
       "Tim0TimT0005Blink", ""},
      {"keystroke",
       [](QVFacade& m, int32_t t) {
         // The key is stored by its code, 48 in hex for H. The repeat values 33 and 500 do not
         // show up, because repeating is off.
         m.createKeyTranslation(0, t, false, 0, 'H', 0, false, 33, 500);
       },
       kTrigger, "KAM10000KSQ10001048"},
      {"repeating key down",
       [](QVFacade& m, int32_t t) {
         // With repeating on, both values are stored in hex: speed 10 as 0A and delay 250 as 00FA.
         m.createKeyTranslation(0, t, false, 0, 'A', 1, true, 10, 250);
       },
       kTrigger, "KAM2110A00FAKSQ10001041"},
      {"key trigger",
       [](QVFacade& m, int32_t t) {
         // The same keystroke type as above, but the true after the translator index puts it on
         // the incoming side.
         m.createKeyTranslation(0, t, true, 0, 'A', 0, false, 33, 500);
       },
       "KAM10000KSQ10001041", ""},
      {"execute file",
       [](QVFacade& m, int32_t t) {
         // The lengths are hexadecimal: the file name has 18 characters, written 0012, and the
         // arguments have 7, written 0007. A blank in the name needs no quoting, since the length
         // tells where it ends.
         m.createExecuteFileTranslation(0, t, "notes/set list.txt", "-n %pp%");
       },
       kTrigger, "ExF10012notes/set list.txt0007-n %pp%"},
      {"hello", [](QVFacade& m, int32_t) { m.createKeyTranslation("Verse", "hello", false); },
       kTrigger, "KAM10100KSQ1000C01004824821004524504C24C04C24C04F24F"},
      {"mouse click",
       [](QVFacade& m, int32_t t) {
         m.createMouseTranslation(0, t, false, 2, false, 0, false, 0, 1, false, 0);
       },
       kTrigger, "Mse10202"},
      {"mouse move to a position from variables",
       [](QVFacade& m, int32_t t) {
         // Each coordinate has its own flag, so a variable and a number can be mixed: pp for the
         // first, 300 for the second.
         m.createMouseTranslation(0, t, false, 1, true, kPP, false, 300, 0, false, 0);
       },
       kTrigger, "Mse201pp:300"},
  };
  QVFacade& facade = WithActions();
  for (const Creation& c : creations) {
    // The count before the addition is the index of the translator about to be appended. The
    // project has two, so the first row works on index 2.
    const int32_t translator = facade.getTranslatorCount(0);
    facade.addTranslator(0, c.what);
    // A translator without a trigger is not saved: each starts with one.
    facade.createMIDITranslation(0, translator, true, "90 40 7F", "");
    // Runs after the trigger is set, so a create call for the incoming side also has to replace an
    // action that is already there.
    c.create(facade, translator);
    // Checked before the save as well, so that a wrong string can be traced to the create call and
    // not to the writing or reading of the file.
    EXPECT_EQ(Translator(translator).GetInExportString(), c.incoming) << c.what;
    EXPECT_EQ(Translator(translator).GetOutExportString(), c.outgoing) << c.what;
  }
  const std::string file = path("saved.yqvp");
  ASSERT_TRUE(facade.saveProject(file));
  // The load takes its file from the master, so the path must be set first for the saved copy to
  // be the one that is read.
  Master().SetProjectFile(file);
  ASSERT_TRUE(Master().LoadProject(false, false, false));
  // A string that the loader could not parse would be reported here, even if the rest of the
  // project came through.
  EXPECT_EQ(Errors(), Lines{});
  // The load builds the project from the file, so the translators are looked up again, this time
  // by preset and translator name.
  for (const Creation& c : creations) {
    const TTransMsg& loaded = *facade.getTransMsgFromPreset("Verse", c.what);
    EXPECT_EQ(loaded.GetInExportString(), c.incoming) << c.what;
    EXPECT_EQ(loaded.GetOutExportString(), c.outgoing) << c.what;
  }
}

// Works on "Bare", whose sides are both empty, so whatever appears on a side was put there by the
// call before.
TEST_F(ActionsTest, TheTimerTypeChoosesTheSideAndTheNamedFormFindsTheTranslator) {
  QVFacade& facade = WithActions();
  facade.createTimerTranslation(0, 1, "Tick", 2, false, 0, false, 0, false, 0);
  EXPECT_EQ(Translator(1).GetTransInType(), ttTimer);
  EXPECT_EQ(Translator(1).GetOutAction(), nullptr);
  // The same creation by names and with typed values. TVarOrNumber takes the flag and then the
  // number or variable index, so the third value here is ga.
  facade.createTimerTranslation("Verse", "Bare", "Tick", TimerTypeStart, TVarOrNumber(false, 5),
                                TVarOrNumber(false, 10), TVarOrNumber(true, kGA));
  // The start action went to the outgoing side and left the trigger from the first call alone. The
  // third value leads here too: 5, 10 and ga give ga:5:10.
  EXPECT_EQ(Strings(1),
            (Lines{"Tim0TimT0004Tick", "Tim0TimS0004Tickga:5:10", "Actv01Stop00OutO01"}));
  // The plain number maps to the enumerator; 2 is the highest of the valid types.
  EXPECT_EQ(QVFacade::getTimerType(2), TimerTypeOnTimer);
}

// An edit of an existing MIDI action must not build a bare new one, or the port and delay that the
// user had set would be lost.
TEST_F(ActionsTest, AMidiEditChangesTextAndDescriptionAndKeepsPortsAndDelay) {
  QVFacade& facade = WithActions();
  // The description goes in as MIDD with its length, 0006 for Accent, ahead of the port block
  // MIDA, which is unchanged. The new bytes keep the case they were typed in: 3c, not 3C.
  facade.createMIDITranslation(0, 0, false, "90 3c pp", "Accent");
  EXPECT_EQ(Strings(0), (Lines{"MID190ppqq", "MID2MIDD0006AccentMIDA00010005Synth903cpp",
                               "Actv01Stop00OutO01Dlay250:Millis"}));
  // The fourth line of the translator's text describes the outgoing action, so the new
  // description, the kept port and the kept delay are all seen in one string.
  EXPECT_EQ(LinesOf(facade.getTranslator(0, 0))[3], "Accent, to port Synth, delay:250 millisec");
  // An empty description adds no MIDD block: the string is just MID1 and the message.
  facade.createMIDITranslation(0, 0, true, "B0 07 qq", "");
  EXPECT_EQ(Translator(0).GetInExportString(), "MID1B007qq");
  // The trigger is in place for the walk.
  EXPECT_EQ(Translator(0).GetMidiTrigger(), Translator(0).GetInAction());
}

// The delay is stored on the action object, so replacing the object has to carry it over, even
// where the type changes.
TEST_F(ActionsTest, ANewOutgoingActionKeepsTheTranslatorsDelay) {
  QVFacade& facade = WithActions();
  // The port goes with the MIDI action, but Dlay250:Millis is still in the options.
  facade.createNoneTranslation(0, 0, false);
  EXPECT_EQ(Strings(0), (Lines{"MID190ppqq", "None", "Actv01Stop00OutO01Dlay250:Millis"}));
  // A second replacement, from the "None" action to a timer one, shows that the delay survives
  // more than one change.
  facade.createTimerTranslation(0, 0, "Blink", 1, false, 0, false, 0, false, 0);
  EXPECT_EQ(Strings(0),
            (Lines{"MID190ppqq", "Tim0TimK0005Blink", "Actv01Stop00OutO01Dlay250:Millis"}));
  // A trigger does not carry it.
  facade.createNoneTranslation(0, 1, true);
  EXPECT_EQ(Strings(1), (Lines{"None", "", "Actv01Stop00OutO01"}));
}

// Removal, unlike replacement, takes the delay along.
TEST_F(ActionsTest, RemoveActionEmptiesOneSide) {
  QVFacade& facade = WithActions();
  facade.removeAction(0, 0, false);
  // Dlay250:Millis is gone from the options, because no outgoing action is left to hold it.
  EXPECT_EQ(Strings(0), (Lines{"MID190ppqq", "", "Actv01Stop00OutO01"}));
  facade.removeAction(0, 0, true);
  EXPECT_EQ(Strings(0), (Lines{"", "", "Actv01Stop00OutO01"}));
  // The preset's count of MIDI triggers must follow the removal. "Echo" had the only one, so it
  // drops to 0.
  EXPECT_EQ(Project().GetPreset(0)->getInActionTypeUsage(ttMidi), 0);
  // Nothing on an empty side.
  facade.removeAction(0, 1, true);
  EXPECT_EQ(Strings(1), (Lines{"", "", "Actv01Stop00OutO01"}));
}

// All cases run on one project in turn, so a change left behind by any of them shows in the
// comparison after the loop.
TEST_F(ActionsTest, FailuresNameTheirCauseAndLeaveTheTranslatorAsItWas) {
  QVFacade& facade = WithActions();
  // The addresses are kept because equal text alone would not reveal an action that was replaced
  // by an identical copy.
  const TTransAction* trigger = Translator(0).GetInAction();
  const TTransAction* action = Translator(0).GetOutAction();
  const Lines before = Snapshot();
  // Several cases sit just past a limit: timer type 3 after 2, variable index 370 after 369, mouse
  // button 16 after 15. The messages differ by the method that finds the fault, so each text is
  // compared in full.
  const struct {
    std::function<void()> call;
    const char* failure;
  } cases[] = {
      {[&] { facade.createNoneTranslation(3, 0, true); },
       "internal error: preset with index '3' not found [getTransMsgFromPreset]"},
      {[&] { facade.createMIDITranslation(0, 5, false, "90 3C 7F", ""); },
       "internal error: Translator with index '5' not found [getTransMsgFromPreset]"},
      {[&] { facade.removeAction(0, -2, false); },
       "internal error: Translator list for Translator with index '-2', in preset with index "
       "'0' not found [getTransMsgFromPreset]"},
      {[&] {
         // The preset exists and only the translator's name is unknown, so the message shows which
         // of the two lookups failed.
         facade.createTimerTranslation("Verse", "Nobody", "T", TimerTypeStart, TVarOrNumber(),
                                       TVarOrNumber(), TVarOrNumber());
       },
       "internal error: Translator with name 'Nobody' not found [getTransMsgFromPreset]"},
      {[&] { facade.createMIDITranslation(0, 0, false, "9G 3C", ""); },
       "\"9G\" is not a valid variable."},
      {[&] { facade.createMIDITranslation(0, 0, true, "904", "x"); }, "invalid MIDI message"},
      {[&] { facade.createMIDITranslation(0, 1, false, "90 qz 7F", ""); },
       "\"qz\" is not a valid variable."},
      {[&] { facade.createTimerTranslation(0, 0, "T", 3, false, 0, false, 0, false, 0); },
       "internal error: Unknown timer type [getTimerType]"},
      {[&] { facade.createTimerTranslation(0, 0, "T", -1, 0, 0, 0); },
       "internal error: Unknown timer type [getTimerType]"},
      {[] { QVFacade::getTimerType(7); }, "internal error: Unknown timer type [getTimerType]"},
      {[&] { facade.createTimerTranslation(0, 0, "T", 0, true, 370, false, 0, false, 0); },
       "internal error: variable index '370' is outside 0 to 369 [createTimerTranslation]"},
      {[&] { facade.createTimerTranslation(0, 0, "T", 0, false, 0, false, 0, true, -3); },
       "internal error: variable index '-3' is outside 0 to 369 [createTimerTranslation]"},
      {[&] { facade.createSpecialTranslation(0, 0, false, 3); },
       "internal error: Unknown processing switch type '3' [createSpecialTranslation]"},
      {[&] { facade.createChangePresetTranslation(0, 0, false, 10, "", false, 0); },
       "internal error: Unknown preset change type '10' [createChangePresetTranslation]"},
      {[&] { facade.createChangePresetTranslation(0, 0, false, -1, "", false, 0); },
       "internal error: Unknown preset change type '-1' [createChangePresetTranslation]"},
      {[&] { facade.createChangePresetTranslation(0, 0, false, 5, "", true, 400); },
       "internal error: variable index '400' is outside 0 to 369 "
       "[createChangePresetTranslation]"},
      {[&] { facade.createMouseTranslation(0, 5, false, 2, false, 0, false, 0, 1, false, 0); },
       "internal error: Translator with index '5' not found [getTransMsgFromPreset]"},
      {[&] { facade.createMouseTranslation(0, 0, false, 7, false, 0, false, 0, 0, false, 0); },
       "Internal error: mouse action type 7 is not 0 to 6"},
      {[&] { facade.createMouseTranslation(0, 0, true, 3, false, 0, false, 0, 16, false, 0); },
       "Internal error: mouse button index 16 is not 0 to 15"},
      {[&] { facade.createMouseTranslation(0, 1, false, 0, false, 5, true, 370, 0, false, 0); },
       "Internal error: variable index 370 is not 0 to 369"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.call), c.failure);
  EXPECT_EQ(Snapshot(), before);
  // The very objects are still there, so their state is untouched too.
  EXPECT_EQ(Translator(0).GetInAction(), trigger);
  EXPECT_EQ(Translator(0).GetOutAction(), action);
  // The cast relies on the check just above: the address is still that of the MIDI action from the
  // project. Its bytes are the original ones despite the failed MIDI edits.
  EXPECT_EQ(static_cast<const TTransMidiAction*>(action)->GetMidiString(), "80 pp qq");
  // The failed edits of "Bare" must not leave a half-made action on its empty side.
  EXPECT_EQ(Translator(1).GetOutAction(), nullptr);
}

}  // namespace
}  // namespace apptest
