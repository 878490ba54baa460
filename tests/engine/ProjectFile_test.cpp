// The project file and the clipboard forms: byte-identical round trips of
// fixture projects over every kind of action string, legacy versions and
// keys, what is and is not written, corrupt and foreign files (each with its
// message, the open project kept when a file is refused), failed saves that
// leave the old file, notices of a load, and clipboard copies of presets
// and translators.
#include "engine/ProjectFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Exception.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "engine/ErrorMessage.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/PresetHandler.h"
#include "engine/ProjectListener.h"
#include "engine/ProjectSigning.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "engine/TransStepMath.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiRouter.h"
#include "tests/engine/TransActionTestKinds.h"
#include "tests/support/ErrorRecorders.h"
#include "tests/support/TempDir.h"
#include "tests/support/ThrowawayRSAKey.h"
#include "tests/support/WorkingDirectory.h"

namespace {

using Lines = std::vector<std::string>;

// Thrown when a file looks like a project but gives no usable version: the Version key is absent,
// empty, spoilt by an open quote, or -1. Other negative numbers such as -3 still load.
const std::string kNotCompatible =
    "This project file not compatible with this version of Ovanti. \n"
    "Please try to get an updated project file.";
// Sent to the callback rather than thrown, so a load that gives this text still goes on and
// returns its presets.
const std::string kLaterVersion =
    "This project file was created with a later version of Ovanti.\n"
    "    The file will be loaded, but newer features will be ignored.\n"
    "    Also, you may see error messages for specific translators that are not supported.\n"
    "    Be careful when saving this project file, as some of the newer features will be lost "
    "when saving.\n";
const std::string kSaveError = "Error saving project to file.";

// The [Project] section a save writes when no property was ever set. In a port list the four
// digits after MIDA are the number of ports, here none. MIDA00010007Keys In holds one port whose
// name is 7 characters long.
const std::string kEmptyProjectSection =
    "[Project]\n"
    "Version=2\n"
    "Author=\n"
    "AuthorContact=\n"
    "Comments=\n"
    "AuthorWWW=\n"
    "AuthorCopyright=\n"
    "DefaultInPorts=MIDA0000\n"
    "DefaultOutPorts=MIDA0000\n"
    "\n";

// Every kind of action string that exists, rules, options with delays and
// an unrecognised tail, ports, routes, quoted values and a security
// section, in the form the writer gives.
const std::string kFullProject =
    "[MIDI.routes]\n"
    "In0=Keys In\n"
    "Out0=Synth Out\n"
    "\n"
    "[Preset.0]\n"
    "Name=MIDI\n"
    "Active=1\n"
    "PresetSwitchIgnore=0\n"
    "DefaultInPorts=MIDA00010007Keys In\n"
    "DefaultOutPorts=MIDA00010009Synth Out\n"
    "Name0=Note\n"
    "Incoming0=MID1903C7F\n"
    "Outgoing0=MID2MIDD0002HiMIDA00010009Synth Out903Cpp\n"
    "Options0=Actv01Stop00OutO01\n"
    "Name1=Delayed with rules\n"
    "Incoming1=MID1B007pp\n"
    "Outgoing1=MID1B007qq\n"
    "Options1=Actv01Stop01OutO00Dlay250:MillisStMa00000004pp=1if(pp>10)qq=pp+1goto0003end"
    "label0003end\n"
    "Name2=\" Padded name\"\n"
    "Incoming2=MID190PPgA7F\n"
    "Outgoing2=MID1803C00\n"
    "Options2=Actv00Stop00OutO01Dlayga:Seconds\n"
    "\n"
    "[Preset.1]\n"
    "Name=Basic\n"
    "Active=0\n"
    "PresetSwitchIgnore=1\n"
    "Name0=None both\n"
    "Incoming0=None\n"
    "Outgoing0=None\n"
    "Options0=Actv01Stop00OutO01\n"
    "Name1=Presets\n"
    "Incoming1=Pres080005Intro\n"
    "Outgoing1=Pres05pp\n"
    "Options1=Actv01Stop00OutO01\n"
    "Name2=Processing\n"
    "Incoming2=EnDi02\n"
    "Outgoing2=EnDi00\n"
    "Options2=Actv01Stop00OutO01\n"
    "Name3=Timers\n"
    "Incoming3=Tim0TimT0005Blink\n"
    "Outgoing3=Tim0TimS0005Blink0:0:250\n"
    "Options3=Actv01Stop00OutO01\n"
    "Name4=Kill\n"
    "Incoming4=Tim0TimT0004Stop\n"
    "Outgoing4=Tim0TimK0005Blink\n"
    "Options4=Actv01Stop00OutO01\n"
    "\n"
    "[Preset.2]\n"
    "Name=Kept verbatim\n"
    "Active=1\n"
    "PresetSwitchIgnore=0\n"
    "Name0=Tablet\n"
    "Incoming0=TAB:<Incoming><PenData/></Incoming>\n"
    "Outgoing0=TAB:<Outgoing/>\n"
    "Options0=Actv01Stop00OutO01\n"
    "Name1=Newer kind\n"
    "Incoming1=QX99future data\n"
    "Outgoing1=QX98\n"
    "Options1=Actv01Stop00OutO01Zz99future option\n"
    "Name2=Keystroke\n"
    "Incoming2=KAM10100KSQ1000C01004824821004524504C24C04C24C04F24F\n"
    "Outgoing2=\n"
    "Options2=Actv01Stop00OutO01\n"
    "\n"
    "[Project]\n"
    "Version=2\n"
    "Author=A. Author\n"
    "AuthorContact=a@example.org\n"
    "Comments=Line one\\nLine two\\tand a \\\\ backslash\n"
    "AuthorWWW=http://example.org\n"
    "AuthorCopyright=\" (c) 2026\"\n"
    "DefaultInPorts=MIDA00010007Keys In\n"
    "DefaultOutPorts=MIDA00010009Synth Out\n"
    "\n"
    "[Security]\n"
    "Owner=Someone\n"
    "Key=\" leading blank\"\n"
    "\n";

// Version 0: legacy flags override the options.
const std::string kVersion0Project =
    "[Project]\n"
    "Version=0\n"
    "Author=Old\n"
    "\n"
    "[Preset.0]\n"
    "Name=Legacy\n"
    "Active=yes\n"
    "Name0=Overridden\n"
    "Incoming0=MID1903C7F\n"
    "Outgoing0=MID1803C00\n"
    "Options0=Actv01Stop00OutO01\n"
    "OutputOriginal0=no\n"
    "Stop0=true\n"
    "Name1=From options\n"
    "Incoming1=MID1913C7F\n"
    "Outgoing1=\n"
    "Options1=Actv00Stop01OutO00\n";

// The saved form of kVersion0Project. Stop0=true and OutputOriginal0=no turn Stop00OutO01 of the
// first translator into Stop01OutO00. The second has no legacy keys, so its options stay. The
// legacy keys themselves are gone, and [Project] moves behind the presets.
const std::string kVersion0Saved =
    "[Preset.0]\n"
    "Name=Legacy\n"
    "Active=1\n"
    "PresetSwitchIgnore=0\n"
    "Name0=Overridden\n"
    "Incoming0=MID1903C7F\n"
    "Outgoing0=MID1803C00\n"
    "Options0=Actv01Stop01OutO00\n"
    "Name1=From options\n"
    "Incoming1=MID1913C7F\n"
    "Outgoing1=\n"
    "Options1=Actv00Stop01OutO00\n"
    "\n"
    "[Project]\n"
    "Version=2\n"
    "Author=Old\n"
    "AuthorContact=\n"
    "Comments=\n"
    "AuthorWWW=\n"
    "AuthorCopyright=\n"
    "DefaultInPorts=MIDA0000\n"
    "DefaultOutPorts=MIDA0000\n"
    "\n";

// One line per notice; " [locked]" when the project's write lock is held.
class NoticeLog : public TProjectRawListener {
 public:
  void OnProjectLoaded(TPresetHandler* p) override { add(p, "Loaded"); }
  void OnProjectClosed(TPresetHandler* p) override { add(p, "Closed"); }
  void OnProjectPropertyChange(TPresetHandler* p) override { add(p, "Property"); }
  void OnProjectPresetListChange(TPresetHandler* p) override { add(p, "PresetList"); }
  void OnPresetActiveChange(TPresetHandler* p, TTransList* preset, int32_t index) override {
    // The index is the preset's position in the project, so a test can tell which presets were
    // announced and in what order.
    add(p, "Active " + preset->GetRawName() + " " + std::to_string(index));
  }
  // Just the kind of notice is logged here and in the two methods below; the preset or translator
  // it concerns is dropped.
  void OnPresetPropertyChange(TPresetHandler* p, TTransList*) override { add(p, "PresetProperty"); }
  void OnPresetTranslatorListChange(TPresetHandler* p, TTransList*) override {
    add(p, "Translators");
  }
  void OnTranslatorActionChange(TPresetHandler* p, TTransList*, TTransMsg*) override {
    add(p, "Action");
  }

  Lines lines;

 private:
  void add(TPresetHandler* p, const std::string& what) {
    // The lock is looked at while the notice is being delivered, so the suffix tells whether the
    // sender still held the write lock at that moment.
    lines.push_back(what + (p->getProjectLock().getWriterCount() > 0 ? " [locked]" : ""));
  }
};

// An action whose string cannot be produced: a preset holding it cannot be
// written.
class UnwritableAction : public testkinds::TestAction {
 public:
  explicit UnwritableAction(int incoming) : TestAction(incoming) {}
  // Export is where a save asks an action for its text, so throwing here makes SaveToIni of the
  // preset return -1 and Save of the project fail.
  std::string exportToStringImpl() const override { throw Exception("cannot write"); }
};

// Binary mode keeps line ends as they are, which the byte comparisons need. A file that cannot be
// opened reads as an empty string, so a comparison with real content fails instead of crashing.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The stream is closed on return, so the bytes are on file before a
// load opens it.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Builds a translator from the three strings a project file stores for it. With empty options it
// gets the defaults, which are saved as Actv01Stop00OutO01. The caller receives a raw pointer; the
// tests here pass it straight on to a preset's Add.
TTransMsg* newTranslator(const std::string& name, const std::string& in, const std::string& out,
                         const std::string& options = "") {
  auto* translator = new TTransMsg();
  translator->CreateOption(in, out, options);
  translator->SetName(name);
  return translator;
}

class ProjectFileTest : public ::testing::Test {
 protected:
  // The project keeps working with these two objects, so both are declared before it: members are
  // built in order of declaration and destroyed in reverse, and the project goes first.
  ProjectFileTest() : project(&params, &notices) {}
  // A fatal failure in SetUp keeps the test body from running without a directory.
  void SetUp() override { ASSERT_TRUE(temp.made()); }

  std::string path(const std::string& name) const { return temp.path(name); }

  // Writes the text as a file and loads it (not adding, not starting).
  int loadText(const std::string& text, const std::string& name = "in.yqvp") {
    // The default name is reused, so a later load in the same test overwrites the earlier file.
    // The result is the number of presets in the project after the load.
    writeFile(path(name), text);
    return project.Load(path(name), &errors, 0, 0);
  }

  // Saves the project into a file and returns the file's bytes.
  std::string saveText(const std::string& name = "out.yqvp") {
    // Saving also changes the project: it takes the new file name, becomes version 2 and loses its
    // signed state. The check is not fatal, so the file is still read and the difference shown.
    EXPECT_EQ(project.Save(path(name), &errors), 1);
    return readFile(path(name));
  }

  // The text of the exception a load of the text throws; empty when none.
  std::string loadFailure(const std::string& text) {
    // A load that succeeds also gives an empty string, so a caller compares with a message that is
    // not empty. Exceptions of other types pass through and fail the test.
    try {
      loadText(text);
    } catch (const Exception& e) {
      return e.what();
    }
    return "";
  }

  TempDir temp{"projectfile_test"};
  // Collects messages across several loads and saves; a test that wants those of one step must
  // clear it first.
  RecordingErrorHandler errors;
  NoticeLog notices;
  TGlobalTranslateParams params;
  // Must stay the last member, see the constructor.
  TPresetHandler project;
};

// ---- Round trips

TEST_F(ProjectFileTest, AFullProjectLoadsAndSavesBackByteForByte) {
  // The result counts the presets of the fixture, which a wrong split of its sections would
  // change.
  ASSERT_EQ(loadText(kFullProject), 3);

  EXPECT_EQ(saveText("first.yqvp"), kFullProject);
  // The second round loads over the project that is already open, so presets or routes left behind
  // by the first load would show up as extra lines.
  ASSERT_EQ(project.Load(path("first.yqvp"), &errors, 0, 0), 3);
  EXPECT_EQ(saveText("second.yqvp"), kFullProject);
}

TEST_F(ProjectFileTest, AFullProjectLoadsIntoTheModelItDescribes) {
  ASSERT_EQ(loadText(kFullProject), 3);

  EXPECT_EQ(project.GetVersion(), 2);
  EXPECT_EQ(project.GetFilename(), path("in.yqvp"));
  EXPECT_EQ(project.GetAuthorName(), "A. Author");
  // In the file these are the two-character escapes \n, \t and \\, since a value has to stay on
  // one line.
  EXPECT_EQ(project.GetComments(), "Line one\nLine two\tand a \\ backslash");
  // The quotes in the file protect the leading blank and are not part of the value.
  EXPECT_EQ(project.GetAuthorCopyright(), " (c) 2026");
  // Fatal, because the next line reads element 0.
  ASSERT_EQ(project.GetDefaultInPorts().getCount(), 1);
  EXPECT_EQ(project.GetDefaultInPorts()[0]->Name.Get(), "Keys In");
  EXPECT_EQ(project.GetDefaultOutPorts()[0]->Name.Get(), "Synth Out");
  // The router is one object shared by the whole process. Its single valid route comes from the
  // In0 and Out0 pair in [MIDI.routes].
  EXPECT_EQ(TMidiRouter::instance()->GetValidCount(), 1);
  // The fixture has a [Security] section but no [Signatures] section, and it is the latter that
  // makes a project signed.
  EXPECT_EQ(project.HasSecurity(), 1);
  EXPECT_EQ(project.IsSigned(), 0);

  TTransList* midi = project.GetPreset(0);
  EXPECT_EQ(midi->GetRawName(), "MIDI");
  EXPECT_EQ(midi->IsActive(), 1);
  EXPECT_EQ(midi->GetDefaultInPorts().getCount(), 1);
  ASSERT_EQ(midi->GetCount(), 3);
  TTransMsg* delayed = midi->GetTransMsg(1);
  EXPECT_EQ(delayed->GetStop(), 1);
  EXPECT_EQ(delayed->GetOutputOriginal(), 0);
  EXPECT_EQ(delayed->GetOutAction()->getDelayUnit(), DelayUnitMilliseconds);
  ASSERT_NE(delayed->GetStepMath(), nullptr);
  // The options announce their rules with StMa00000004: an assignment, a condition with its
  // assignment, a goto and a label make four.
  EXPECT_EQ(delayed->GetStepMath()->GetCount(), 4);
  EXPECT_EQ(midi->GetTransMsg(2)->GetName(), " Padded name");
  EXPECT_EQ(midi->GetTransMsg(2)->IsActive(), 0);

  TTransList* basic = project.GetPreset(1);
  EXPECT_EQ(basic->IsActive(), 0);
  // PresetSwitchIgnore=1 is what sets this, independently of Active, which is 0 for the same
  // preset.
  EXPECT_EQ(basic->IsAlwaysActive(), 1);
  EXPECT_EQ(basic->GetTransMsg(1)->GetTransInType(), ttPresetChange);
  EXPECT_EQ(basic->GetTransMsg(2)->GetTransInType(), ttSpecial);
  EXPECT_EQ(basic->GetTransMsg(3)->GetTransOutType(), ttTimer);

  TTransList* kept = project.GetPreset(2);
  // Text of an unknown kind still becomes an action, of type ttUnknown, which holds the original
  // string so that a save can write it back.
  EXPECT_EQ(kept->GetTransMsg(0)->GetTransInType(), ttUnknown);
  EXPECT_EQ(kept->GetTransMsg(1)->GetTransInType(), ttUnknown);
  // The known options in front, Actv01Stop00OutO01, are taken out first; what is left over is kept
  // here and appended again on saving.
  EXPECT_EQ(kept->GetTransMsg(1)->GetUnrecognizedOptions(), "Zz99future option");
}

TEST_F(ProjectFileTest, UnrecognisedActionsAndOptionsAreReportedWithPresetAndTranslatorNames) {
  loadText(kFullProject);

  const std::string prefix = "Error while loading preset 'Kept verbatim', Translator ";
  // Messages come in file order, and for one translator in the order incoming, outgoing, options.
  // An action is quoted by its first four characters: QX99future data is reported as QX99.
  const Lines expected = {
      prefix + "'Tablet':\r\n    Incoming Action corrupt or not supported: TAB:",
      prefix + "'Tablet':\r\n    Outgoing Action corrupt or not supported: TAB:",
      prefix + "'Newer kind':\r\n    Incoming Action corrupt or not supported: QX99",
      prefix + "'Newer kind':\r\n    Outgoing Action corrupt or not supported: QX98",
      prefix + "'Newer kind':\r\n    corrupt options: Zz99future option",
  };
  // The keystroke trigger is reported too while no key action class is
  // registered; the rest of the project reads without a message.
  const Lines texts = errors.texts();
  // Fatal, because the next line builds a range five elements long and would run past the end of a
  // shorter list.
  ASSERT_GE(texts.size(), expected.size());
  EXPECT_EQ(Lines(texts.begin(), texts.begin() + 5), expected);
  for (size_t i = expected.size(); i < texts.size(); ++i) {
    EXPECT_NE(texts[i].find("Translator 'Keystroke'"), std::string::npos) << texts[i];
  }
}

// A signature covers one particular file content. Once the project is written anew it no longer
// applies, while the security data belongs to the project and has to survive.
TEST_F(ProjectFileTest, ARoundTripKeepsTheSecuritySectionButDropsTheSignedState) {
  const std::string signedProject = kEmptyProjectSection +
                                    "[Security]\nOwner=Someone\nSerial=1234\n\n"
                                    "[Signatures]\nSignature=ABCD\n\n";
  loadText(signedProject);
  EXPECT_EQ(project.IsSigned(), 1);
  EXPECT_EQ(project.HasSecurity(), 1);

  const std::string saved = saveText();
  EXPECT_EQ(project.IsSigned(), 0);
  // [Security] comes back with its keys in the same order, and the [Signatures] section is gone.
  EXPECT_EQ(saved, kEmptyProjectSection + "[Security]\nOwner=Someone\nSerial=1234\n\n");

  // Loads the saved file again to show that the keys can be read through the project, beyond being
  // present as text.
  project.Load(path("out.yqvp"), nullptr, 0, 0);
  EXPECT_EQ(project.GetSecuritySection().ReadString(SECTION_SECURITY, "Serial", ""), "1234");
  EXPECT_EQ(project.GetSecuritySection().ReadString(SECTION_SECURITY, "Owner", ""), "Someone");
}

TEST_F(ProjectFileTest, LinesOfTheSecuritySectionThatAreNoPairsAreLeftOutOfTheSavedFile) {
  loadText(kEmptyProjectSection + "[Security]\nOwner=Someone\n\"=\nno pair here\n\"cut=short\n");
  EXPECT_EQ(errors.texts(),
            (Lines{path("in.yqvp") + ", line 13: incomplete line ignored: \"=",
                   path("in.yqvp") + ", line 14: incomplete line ignored: no pair here",
                   path("in.yqvp") + ", line 15: incomplete line ignored: \"cut=short"}));
  // Without this the last check would still see the three messages from the first load.
  errors.clear();
  EXPECT_EQ(saveText(), kEmptyProjectSection + "[Security]\nOwner=Someone\n\n");
  loadText(readFile(path("out.yqvp")));
  // The text after the condition is evaluated only when the check fails, that is when the list has
  // an element, so front() is valid.
  EXPECT_TRUE(errors.texts().empty()) << errors.texts().front();
}

// ---- Versions and legacy keys

TEST_F(ProjectFileTest, AVersion0FileTakesTheLegacyFlagsOverTheOptionsAndSavesAsVersion2) {
  loadText(kVersion0Project);

  // Overridden has OutO01 and Stop00 in its options, and the legacy keys say the opposite of both.
  TTransMsg* overridden = project.GetPreset(0)->GetTransMsg(0);
  EXPECT_EQ(overridden->GetOutputOriginal(), 0);
  EXPECT_EQ(overridden->GetStop(), 1);
  // After a load the project reports the version of the file; a save moves it to 2, as checked
  // below.
  EXPECT_EQ(project.GetVersion(), 0);

  EXPECT_EQ(saveText("first.yqvp"), kVersion0Saved);
  EXPECT_EQ(project.GetVersion(), 2);
  // The saved file is version 2 and holds no legacy keys, so reading it must take the flags from
  // the options and reach the same result.
  project.Load(path("first.yqvp"), nullptr, 0, 0);
  EXPECT_EQ(saveText("second.yqvp"), kVersion0Saved);
}

TEST_F(ProjectFileTest, LegacyFlagsAndAlwaysActiveNamesDependOnTheVersion) {
  struct Case {
    std::string version;
    int outputOriginal;  // OutputOriginal0=no over OutO01
    int alwaysActive;    // a preset named [ALWAYS ACTIVE] with PresetSwitchIgnore=0
  };
  // Two limits are tested. Below version 1 the legacy key wins over the options, from 1 on it is
  // ignored. Up to version 2 the bracketed name alone makes a preset always active, in version 3
  // PresetSwitchIgnore=0 is believed.
  const Case cases[] = {
      {"-3", 0, 1}, {"0", 0, 1}, {"1", 1, 1}, {"2", 1, 1}, {"3", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + c.version);
    loadText("[Project]\nVersion=" + c.version +
             "\n[Preset.0]\nName=[ALWAYS ACTIVE]\nPresetSwitchIgnore=0\nName0=T\n"
             "Incoming0=MID1903C7F\nOutgoing0=\nOptions0=Actv01Stop00OutO01\n"
             "OutputOriginal0=no\n");
    // Fatal, since the checks below go through preset 0.
    ASSERT_EQ(project.GetCount(), 1);
    EXPECT_EQ(project.GetPreset(0)->GetTransMsg(0)->GetOutputOriginal(), c.outputOriginal);
    EXPECT_EQ(project.GetPreset(0)->IsAlwaysActive(), c.alwaysActive);
  }
}

TEST_F(ProjectFileTest, ALaterVersionWarnsTheCallbackAndLoads) {
  // Future=1 stands for a key this version does not know. It is read past without a message and is
  // not in the text saved below.
  ASSERT_EQ(loadText("[Project]\nVersion=3\n[Preset.0]\nName=P\nFuture=1\n"), 1);

  EXPECT_EQ(errors.texts(), Lines{kLaterVersion});
  // This message names the project as its sender, unlike the messages about incomplete lines,
  // which are sent with none.
  EXPECT_EQ(errors.senders(), std::vector<void*>{&project});
  EXPECT_EQ(errors.types(), std::vector<ErrorMessageType>{0});
  EXPECT_EQ(project.GetVersion(), 3);
  EXPECT_EQ(project.GetPreset(0)->GetRawName(), "P");

  // Saving writes what this version knows, as version 2.
  EXPECT_EQ(saveText(),
            "[Preset.0]\nName=P\nActive=0\nPresetSwitchIgnore=0\n\n" + kEmptyProjectSection);
}

// ---- What is written

TEST_F(ProjectFileTest, TranslatorsWithoutContentAreLeftOutAndTheNumbersCloseUp) {
  ASSERT_EQ(project.AddPreset("P"), 1);
  TTransList* preset = project.GetPreset(0);
  // Six translators go in and four come out. An incoming action, rules or unread options count as
  // content; an outgoing action alone does not, so "Output only" is dropped along with "Empty".
  // The ones at positions 0, 3, 4 and 5 are written as 0, 1, 2 and 3, because reading stops at the
  // first gap in the numbers.
  preset->Add(newTranslator("T", "MID1903C7F", ""));
  preset->Add(newTranslator("Empty", "", ""));
  preset->Add(newTranslator("Output only", "", "MID1803C00"));
  preset->Add(newTranslator("Tablet", "TAB:<Incoming/>", ""));
  preset->Add(newTranslator("Rules only", "", "", "StMa00000001pp=1"));
  preset->Add(newTranslator("Unread options", "", "", "Xy12"));
  preset->SetActive(1);

  EXPECT_EQ(saveText(),
            "[Preset.0]\n"
            "Name=P\n"
            "Active=1\n"
            "PresetSwitchIgnore=0\n"
            "Name0=T\n"
            "Incoming0=MID1903C7F\n"
            "Outgoing0=\n"
            "Options0=Actv01Stop00OutO01\n"
            "Name1=Tablet\n"
            "Incoming1=TAB:<Incoming/>\n"
            "Outgoing1=\n"
            "Options1=Actv01Stop00OutO01\n"
            "Name2=Rules only\n"
            "Incoming2=\n"
            "Outgoing2=\n"
            "Options2=Actv01Stop00OutO01StMa00000001pp=1\n"
            "Name3=Unread options\n"
            "Incoming3=\n"
            "Outgoing3=\n"
            "Options3=Actv01Stop00OutO01Xy12\n"
            "\n" +
                kEmptyProjectSection);
}

TEST_F(ProjectFileTest, WritingAPresetReturnsTheCountAndStoresItsActiveFlag) {
  ASSERT_EQ(project.AddPreset("P"), 1);
  TTransList* preset = project.GetPreset(0);
  preset->Add(newTranslator("A", "MID1903C7F", ""));
  preset->Add(newTranslator("B", "", ""));
  preset->Add(newTranslator("C", "EnDi02", "EnDi00"));
  // The two flags are set to differ, so that the check below shows the save copying the current
  // state into the stored one.
  preset->SetStoredActive(1);
  preset->SetActive(0);

  TMemIniFile ini;
  // A key left from an earlier save must vanish: SaveToIni replaces the section, or else old
  // translators with higher numbers would be read back.
  ini.WriteString("S", "Stale", "1");
  // Counts the translators written, not those held: B has no content. C therefore takes number 1
  // although it is third in the preset.
  EXPECT_EQ(preset->SaveToIni(ini, "S"), 2);
  EXPECT_EQ(preset->GetStoredActive(), 0);
  EXPECT_FALSE(ini.ValueExists("S", "Stale"));
  EXPECT_EQ(ini.ReadString("S", "Name1", ""), "C");
}

// ---- Reading

TEST_F(ProjectFileTest, PresetsAreReadUpToTheFirstMissingNumber) {
  // Preset.1 is absent, so Preset.2 is never reached and the result is 1.
  EXPECT_EQ(loadText("[Project]\nVersion=2\n[Preset.0]\nName=A\n[Preset.2]\nName=C\n"), 1);
  EXPECT_EQ(project.GetPreset(0)->GetRawName(), "A");
}

TEST_F(ProjectFileTest, TranslatorsAreReadUpToTheFirstEmptyName) {
  // Name1 is there but empty, which ends the list just like an absent key. Its Incoming1 does not
  // save it, and T2 behind it is not read.
  loadText(
      "[Project]\nVersion=2\n[Preset.0]\nName=A\n"
      "Name0=T0\nIncoming0=MID1903C7F\n"
      "Name1=\nIncoming1=MID1913C7F\n"
      "Name2=T2\nIncoming2=MID1923C7F\n");
  ASSERT_EQ(project.GetPreset(0)->GetCount(), 1);
  EXPECT_EQ(project.GetPreset(0)->GetTransMsg(0)->GetName(), "T0");
}

TEST_F(ProjectFileTest, FlagValuesAreTrueOnlyForALeadingOneTOrY) {
  // The first character decides, in either case. "2" is false, so this is not a test for a number
  // other than zero. " 1" is true because the blank in front of an unquoted value does not count.
  const std::pair<std::string, int> cases[] = {
      {"1", 1}, {"t", 1}, {"True", 1},  {"y", 1}, {"Yes", 1}, {"0", 0},
      {"", 0},  {"n", 0}, {"false", 0}, {"2", 0}, {" 1", 1},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE("value '" + value + "'");
    loadText("[Project]\nVersion=2\n[Preset.0]\nName=P\nActive=" + value +
             "\nPresetSwitchIgnore=" + value + "\n");
    EXPECT_EQ(project.GetPreset(0)->IsActive(), expected);
    // Reading Active sets the stored flag along with the current one.
    EXPECT_EQ(project.GetPreset(0)->GetStoredActive(), expected);
    EXPECT_EQ(project.GetPreset(0)->IsAlwaysActive(), expected);
  }
}

TEST_F(ProjectFileTest, AddingKeepsTheOpenPresetsAndAppendsTheFilesPresets) {
  loadText("[Project]\nVersion=2\n[Preset.0]\nName=A\n", "a.yqvp");
  writeFile(path("b.yqvp"), "[Project]\nVersion=2\n[Preset.0]\nName=B\n[Preset.1]\nName=C\n");

  // The third argument asks for adding. The result is the total, one open preset plus two from the
  // file, and the project then goes by the name of the added file.
  EXPECT_EQ(project.Load(path("b.yqvp"), nullptr, 1, 0), 3);
  EXPECT_EQ(project.GetPreset(0)->GetRawName(), "A");
  EXPECT_EQ(project.GetPreset(2)->GetRawName(), "C");
  EXPECT_EQ(project.GetFilename(), path("b.yqvp"));
}

TEST_F(ProjectFileTest, LoadingSendsOnlyTheClosedNoticeUntilTheUpdateEnds) {
  ASSERT_EQ(project.AddPreset("Open"), 1);
  // Drops the notices of AddPreset. The open preset is needed, as a load into a fresh project
  // sends no Closed notice.
  notices.lines.clear();

  loadText(
      "[Project]\nVersion=2\n[Preset.0]\nName=A\nActive=1\nName0=T\nIncoming0=MID1903C7F\n"
      "[Preset.1]\nName=B\nActive=0\n");

  // Closed is sent while the load still holds the write lock; the other two follow after its
  // release. Preset A is active in the file but gets no Active notice, because the project is not
  // started.
  EXPECT_EQ(notices.lines, (Lines{"Closed [locked]", "Property", "PresetList"}));
  EXPECT_EQ(project.IsStarting(), 0);
  EXPECT_EQ(project.GetUpdateLevel(), 0);
}

TEST_F(ProjectFileTest, LoadingWithTheStartFlagStartsTheProject) {
  writeFile(path("p.yqvp"),
            "[Project]\nVersion=2\n[Preset.0]\nName=A\nActive=1\n"
            "[Preset.1]\nName=B\nActive=0\n[Preset.2]\nName=C\nActive=1\n");
  project.Load(path("p.yqvp"), nullptr, 0, 1);

  // With the start flag the Loaded notice comes before those of the active presets. B is inactive
  // and is skipped, so C is announced with its own position 2. None of these is sent under the
  // lock.
  EXPECT_EQ(notices.lines, (Lines{"Property", "PresetList", "Loaded", "Active A 0", "Active C 2"}));
}

// ---- Corrupt and foreign files

TEST_F(ProjectFileTest,
       FilesThatAreNotProjectsOrCannotBeReadToTheEndAreRefusedAndTheOpenProjectStays) {
  // Loads a project with known content first, so that the end of the test can prove it untouched
  // by the refusals.
  ASSERT_EQ(loadText(kFullProject, "open.yqvp"), 3);
  notices.lines.clear();
  errors.clear();

  const std::string empty = "The project file is empty: " + path("in.yqvp");
  const std::string notAProject =
      "Not a project file: " + path("in.yqvp") + " (it has no [Project] section)";
  // Pairs of file text and exact message. Blanks or a byte order mark alone count as empty. A lone
  // [Preset.0] is taken for a project without a version. The length 23 is given because the text
  // starts with a zero byte, 3 + 10 + 10 characters. The last case breaks in the second preset: it
  // promises a name of 9 characters and has 5, so port lists must be checked before the open
  // project is closed.
  const std::pair<std::string, std::string> cases[] = {
      {"", empty},
      {" \n\t\r\n", empty},
      {"\xEF\xBB\xBF\n", empty},
      {"just some text\nwithout sections\n", notAProject},
      {"[Settings]\nVersion=2\n", notAProject},
      {std::string("\x00\xff\xfe[Project]\nVersion=2\n", 23), notAProject},
      {"[Project]\nAuthor=Somebody\n[Preset.0]\nName=P\n", kNotCompatible},
      {"[Preset.0]\nName=P\n", kNotCompatible},
      {"[Project]\nVersion=\n", kNotCompatible},
      {"[Project]\nVersion=-1\n", kNotCompatible},
      {"[Project]\r\n\"Version=2\r\n", kNotCompatible},
      // A broken port list would end the load part-way.
      {"[Project]\nVersion=2\nDefaultInPorts=MIDA0001zz\n", "illegal ini format"},
      {"[Project]\nVersion=2\n[Preset.0]\nName=A\n[Preset.1]\nName=B\n"
       "DefaultOutPorts=MIDA00010009Synth\n",
       "illegal ini format"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(loadFailure(text), message);
  }

  // Neither a FIFO (which would wait for a writer) nor a device is read.
  ASSERT_EQ(mkfifo(path("fifo.yqvp").c_str(), 0600), 0);
  // The causes for absent files and for the directory are the system's error texts; the other two
  // come from a check of the file type, made before reading.
  const std::pair<std::string, std::string> unreadable[] = {
      {path("missing.yqvp"), "No such file or directory"},
      {temp.dir(), "Is a directory"},
      {path("missing/in.yqvp"), "No such file or directory"},
      {path("fifo.yqvp"), "not a regular file: " + path("fifo.yqvp")},
      {"/dev/zero", "not a regular file: /dev/zero"},
  };
  for (const auto& [file, cause] : unreadable) {
    try {
      project.Load(file, &errors, 0, 0);
      // Reached when Load returns normally, which would otherwise let the loop pass unnoticed.
      ADD_FAILURE() << "no exception for " << file;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "Error reading file: " + file + " (" + cause + ")");
    }
  }

  // Not even a Closed notice was sent, so each refusal was decided before the open project was
  // touched. The reason travels in the exception and is not repeated to the callback.
  EXPECT_TRUE(notices.lines.empty());
  EXPECT_TRUE(errors.texts().empty());
  EXPECT_EQ(project.GetCount(), 3);
  EXPECT_EQ(project.GetFilename(), path("open.yqvp"));
  EXPECT_EQ(project.GetAuthorName(), "A. Author");
  EXPECT_EQ(TMidiRouter::instance()->GetValidCount(), 1);
  // Comparing the saved bytes covers what the single checks above leave out, such as rules,
  // options and the security section.
  EXPECT_EQ(saveText(), kFullProject);
}

TEST_F(ProjectFileTest, AByteOrderMarkAtTheStartOfTheFileIsSkipped) {
  ASSERT_EQ(loadText(kFullProject), 3);
  // The fixture gives messages of its own, so the load with the mark is compared with this list
  // and not with an empty one.
  const Lines withoutMark = errors.texts();
  errors.clear();
  EXPECT_EQ(loadText("\xEF\xBB\xBF" + kFullProject), 3);
  EXPECT_EQ(errors.texts(), withoutMark);
  EXPECT_EQ(saveText(), kFullProject);
}

TEST_F(ProjectFileTest, LinesCutShortAreReportedWithFileAndLineAndTheLoadGoesOn) {
  const std::string text =
      "[Preset.0]\n"              // 1
      "Name=P\n"                  // 2
      "; a comment\n"             // 3
      "\n"                        // 4
      "Name0=T\n"                 // 5
      "Incoming0=MID1903C7F\n"    // 6
      "Outgo\n"                   // 7
      "[Project]\n"               // 8
      "Version=2\n"               // 9
      "Comments=\"cut short\n"    // 10
      "[Unknown]\n"               // 11
      "not read, not reported\n"  // 12
      "[Preset.1\n";              // 13, in Project
  EXPECT_EQ(loadText(text), 1);
  EXPECT_EQ(errors.texts(),
            (Lines{path("in.yqvp") + ", line 7: incomplete line ignored: Outgo",
                   path("in.yqvp") + ", line 10: incomplete line ignored: Comments=\"cut short"}));
  // These messages come from reading the text and carry no project as sender.
  EXPECT_EQ(errors.senders(), (std::vector<void*>{nullptr, nullptr}));

  ASSERT_EQ(project.GetPreset(0)->GetCount(), 1);
  EXPECT_EQ(project.GetPreset(0)->GetTransMsg(0)->GetInExportString(), "MID1903C7F");
  // The cut line was to be the outgoing action, so that action is simply empty.
  EXPECT_EQ(project.GetPreset(0)->GetTransMsg(0)->GetOutExportString(), "");

  // Text before the first section: the first line of it, and how much more.
  errors.clear();
  EXPECT_EQ(loadText("; a comment\n\xEF\xBB\xBF[Preset.0]\nName=P\n\n[Project]\nVersion=2\n"), 0);
  EXPECT_EQ(errors.texts(),
            (Lines{path("in.yqvp") +
                   ", line 2: text before the first section ignored: \xEF\xBB\xBF[Preset.0] (and 1 "
                   "more lines)"}));
}

TEST_F(ProjectFileTest, AFileThatGivesNoPresetsSaysWhatWasNotRecognised) {
  const std::string prefix =
      "No presets were loaded from " + path("in.yqvp") + ": nothing in it was recognised";
  // Unread sections are listed in file order, at most five by name. The last case has seven, so
  // the message ends with 2 more. [Preset.1] is listed because reading starts at Preset.0.
  const std::pair<std::string, std::string> cases[] = {
      {"[Project]\nVersion=2\n[Presets.0]\nName=P\n", prefix + "; sections not read: [Presets.0]."},
      {"[Project]\nVersion=2\n[Preset.1]\nName=P\n[xx]\nk=v\n",
       prefix + "; sections not read: [Preset.1], [xx]."},
      {"[Project]\nVersion=2\n[aa]\n;\n[bb]\n;\n[cc]\n;\n[dd]\n;\n[ee]\n;\n[ff]\n;\n[gg]\n;\n",
       prefix + "; sections not read: [aa], [bb], [cc], [dd], [ee] and 2 more."},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    errors.clear();
    EXPECT_EQ(loadText(text), 0);
    EXPECT_EQ(errors.texts(), Lines{message});
  }

  errors.clear();
  // These sections are all known ones, so a project without presets is accepted silently.
  EXPECT_EQ(loadText("; an empty project\n[Project]\nVersion=2\n[MIDI.routes]\n[Security]\nk=v\n"),
            0);
  EXPECT_TRUE(errors.texts().empty());
  // One loaded preset is enough to suppress the message, although [Other] is not read here either.
  EXPECT_EQ(loadText("[Project]\nVersion=2\n[Preset.0]\nName=P\n[Other]\n"), 1);
  EXPECT_TRUE(errors.texts().empty());
}

TEST_F(ProjectFileTest, MalformedPortListsFailTheLoadWithTheirMessageAndEndTheUpdate) {
  // In turn: zz where a name length belongs, a length cut to three digits, and a length of FFFF
  // with two characters left, this one in a preset.
  const std::string cases[] = {
      "[Project]\nVersion=2\nDefaultInPorts=MIDA0001zz\n",
      "[Project]\nVersion=2\nDefaultOutPorts=MIDA0001000\n",
      "[Project]\nVersion=2\n[Preset.0]\nName=P\nDefaultInPorts=MIDA0001FFFFab\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(loadFailure(text), "illegal ini format");
    // The exception must not leave the update open or the write lock held: later notices would
    // stay back and the next load could not get its lock.
    EXPECT_EQ(project.GetUpdateLevel(), 0);
    EXPECT_EQ(project.IsStarting(), 0);
    EXPECT_EQ(project.getProjectLock().getWriterCount(), 0);
  }
}

TEST_F(ProjectFileTest, UnreadableTranslatorsAreReportedAndKeptVerbatim) {
  const std::string section =
      "[Preset.0]\n"
      "Name=P\n"
      "Active=0\n"
      "PresetSwitchIgnore=0\n"
      "Name0=Bad MIDI\n"
      "Incoming0=MID1X!\n"
      "Outgoing0=Pres07\n"
      "Options0=Actv01Stop00OutO01\n"
      "Name1=Bad options\n"
      "Incoming1=MID1903C7F\n"
      "Outgoing1=\n"
      "Options1=Actv01Stop00OutO01Actv\n"
      "\n";
  ASSERT_EQ(loadText(section + kEmptyProjectSection), 1);

  const std::string prefix = "Error while loading preset 'P', Translator ";
  // As with unknown kinds, an action is quoted by its first four characters. Options are quoted
  // from the place where reading stopped, here the second Actv, which has no digits.
  EXPECT_EQ(errors.texts(),
            (Lines{prefix + "'Bad MIDI':\r\n    Incoming Action corrupt or not supported: MID1",
                   prefix + "'Bad MIDI':\r\n    Outgoing Action corrupt or not supported: Pres",
                   prefix + "'Bad options':\r\n    corrupt options: Actv"}));
  ASSERT_EQ(project.GetPreset(0)->GetCount(), 2);
  // The unreadable strings are written back unchanged, so opening and saving a damaged file loses
  // nothing of them.
  EXPECT_EQ(saveText(), section + kEmptyProjectSection);

  errors.clear();
  // The options announce two rules, but one follows. The translator is still added to the preset.
  loadText(
      "[Project]\nVersion=2\n[Preset.0]\nName=P\nName0=Bad rules\n"
      "Incoming0=MID1903C7F\nOptions0=Actv01Stop00OutO01StMa00000002pp=1\n");
  EXPECT_EQ(errors.texts(), (Lines{prefix + "'Bad rules':\r\n    corrupt options: corrupt rule"}));
  EXPECT_EQ(project.GetPreset(0)->GetCount(), 1);
}

// ---- Failed saves

TEST_F(ProjectFileTest, APresetThatCannotBeWrittenFailsTheSaveAndKeepsTheOldFile) {
  loadText(kFullProject, "project.yqvp");
  const std::string target = path("project.yqvp");
  // The action has to be set directly, because one created from a string could always give that
  // string back. The preset is number 1, so there are presets before and after the one that fails.
  auto* broken = new TTransMsg();
  broken->CreateEmpty("Broken");
  broken->SetInActionDirect(new UnwritableAction(1), 0);
  ASSERT_GE(project.GetPreset(1)->Add(broken), 0);

  try {
    project.Save(target, &errors);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), kSaveError);
  }
  EXPECT_EQ(readFile(target), kFullProject);
  // One directory entry means that the failed save left no temporary file beside the old one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.dir()),
                          std::filesystem::directory_iterator()),
            1);

  TMemIniFile ini;
  // Saving into an ini object reports failure by its result, 0 for the project and -1 for a
  // preset, whereas Save to a file throws.
  EXPECT_EQ(project.SaveToIni(ini, target, nullptr, 1), 0);
  EXPECT_EQ(project.GetPreset(1)->SaveToIni(ini, "Preset.1"), -1);
  // Broken is the sixth translator, so the five before it, numbers 0 to 4, are already in the
  // section when it fails.
  EXPECT_EQ(ini.ReadString("Preset.1", "Name4", ""), "Kill");
  // The project save went on to the next preset after the failure, so a caller that gets 0 holds
  // partial content.
  EXPECT_TRUE(ini.SectionExists("Preset.2"));
}

TEST_F(ProjectFileTest, AnUnwritableFileFailsTheSaveAndKeepsTheFileName) {
  project.AddPreset("P");
  project.SetFilename(path("old.yqvp"));
  // Using a plain file as a directory makes creating the new file fail whatever the rights of the
  // user running the test.
  writeFile(path("plain"), "a file, not a directory");

  RecordingErrorHandler global;
  SetGlobalErrorHandler(&global);
  // The same save runs twice, first with a callback and then without one. Each handler must end up
  // with exactly one message, which shows that the cause is not sent to both.
  for (ErrorMessageCallback* callback :
       {static_cast<ErrorMessageCallback*>(&errors), static_cast<ErrorMessageCallback*>(nullptr)}) {
    try {
      project.Save(path("plain/new.yqvp"), callback);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), kSaveError);
    }
  }
  // The handler is a local variable, so it is unregistered before it goes out of scope.
  SetGlobalErrorHandler(nullptr);
  EXPECT_EQ(project.GetFilename(), path("old.yqvp"));
  // The save first writes a temporary file for the target, which is why the cause names that step
  // and not the writing itself.
  const Lines cause = {"cannot create a temporary file for " + path("plain/new.yqvp") +
                       ": Not a directory"};
  EXPECT_EQ(errors.texts(), cause) << "the cause goes to the save's callback";
  EXPECT_EQ(global.texts(), cause) << "or, without one, to the global error handler";
}

TEST_F(ProjectFileTest, ASignedSaveWritesInOneStepWhatASaveAndASigningOfItsFileWrote) {
  ASSERT_EQ(loadText(kFullProject), 3);
  errors.clear();
  const std::string& key = ThrowawayRSAKey::ForSigning().privateText;
  ASSERT_EQ(project.Save(path("two-steps.yqvp"), &errors), 1);
  // This signs the file on disk behind the project's back; the project itself stays unsigned until
  // the one-step save below.
  SignIniFile(path("two-steps.yqvp"), key, "Main Key", "Alice Example");

  notices.lines.clear();
  EXPECT_EQ(project.SaveSigned(path("one-step.yqvp"), &errors, key, "Main Key", "Alice Example"),
            1);
  // Comparing bytes requires that signing the same content with the same key and names gives the
  // same signature.
  EXPECT_EQ(readFile(path("one-step.yqvp")), readFile(path("two-steps.yqvp")));
  EXPECT_EQ(project.IsSigned(), 1);
  EXPECT_EQ(project.GetFilename(), path("one-step.yqvp"));
  // One notice for saving and signing together, so listeners never see the state in between.
  EXPECT_EQ(notices.lines, (Lines{"Property"}));

  // A refused signing saves the project plain, then fails with its text.
  try {
    // The name has four characters even with its blanks, and more than four are asked for.
    project.SaveSigned(path("refused.yqvp"), &errors, key, "Main Key", " Al ");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Error: the signer name must have more than 4 characters.");
  }
  // The project is on disk under the new name although the call threw, so the exception here does
  // not mean that nothing was saved.
  EXPECT_EQ(readFile(path("refused.yqvp")), kFullProject);
  EXPECT_EQ(project.IsSigned(), 0);
  EXPECT_EQ(project.GetFilename(), path("refused.yqvp"));
  EXPECT_EQ(errors.texts(), Lines{});
}

TEST_F(ProjectFileTest, ASuccessfulSaveTakesTheNewFileNameAndSendsAPropertyNotice) {
  project.AddPreset("P");
  notices.lines.clear();

  // Neither sub nor sub/dir exists yet; the save creates them.
  EXPECT_EQ(project.Save(path("sub/dir/new.yqvp"), nullptr), 1);
  EXPECT_EQ(project.GetFilename(), path("sub/dir/new.yqvp"));
  EXPECT_EQ(notices.lines, (Lines{"Property"}));
}

TEST_F(ProjectFileTest, ARelativeFileNameBecomesAbsoluteWhenSavedOrLoaded) {
  project.AddPreset("P");
  std::filesystem::create_directory(path("songs"));
  {
    // The relative name is resolved against the directory current at the time of the save. If it
    // were stored as given, a later save from another directory would land elsewhere.
    const ScopedWorkingDirectory inSongs(path("songs"));
    EXPECT_EQ(project.Save("s5.yqvp", nullptr), 1);
    EXPECT_EQ(project.GetFilename(), path("songs/s5.yqvp"));
  }
  project.Close();
  // Loads from one level higher, so the same file now has a different relative name but must give
  // the same absolute one.
  const ScopedWorkingDirectory above(temp.dir());
  ASSERT_EQ(project.Load("songs/s5.yqvp", &errors, 0, 0), 1);
  EXPECT_EQ(project.GetFilename(), path("songs/s5.yqvp"));
  TIniFile ini(path("songs/s5.yqvp"));
  ASSERT_TRUE(ini.ReadFromFileNoException());
  // Here the content comes from the ini object that was already read, and the name passed along is
  // made absolute too.
  ASSERT_EQ(project.LoadFromIni(ini, "songs/s5.yqvp", &errors, 0, 0), 1);
  EXPECT_EQ(project.GetFilename(), path("songs/s5.yqvp"));
}

TEST_F(ProjectFileTest, SavingIntoAnIniObjectKeepsOtherSectionsUnlessClearing) {
  TMemIniFile ini;
  ini.WriteString("Other", "Key", "1");
  // The last argument says whether to clear the ini object first. Without clearing, foreign
  // sections stay beside the project's own.
  project.SaveToIni(ini, "", nullptr, 0);
  EXPECT_TRUE(ini.SectionExists("Other"));
  EXPECT_EQ(ini.ReadInteger(SECTION_PROJECT, "Version", 0), 2);

  project.SaveToIni(ini, "", nullptr, 1);
  EXPECT_FALSE(ini.SectionExists("Other"));
}

// ---- Clipboard

TEST_F(ProjectFileTest, APresetsClipboardFormIsItsSectionAndPastesUnderAUniqueName) {
  loadText(kFullProject);
  TTransList* source = project.GetPreset(0);
  TStringList copied;
  source->ExportToStrings(copied);

  TMemIniFile ini;
  // The section name is arbitrary, since just the lines inside the section are compared.
  source->SaveToIni(ini, "X");
  TStringList section;
  ini.ReadSectionEntries("X", section);
  EXPECT_EQ(copied.GetText(), section.GetText());

  notices.lines.clear();
  EXPECT_EQ(project.InsertPresetFromExportedStrings(1, copied, &errors), 1);
  ASSERT_EQ(project.GetCount(), 4);
  TTransList* pasted = project.GetPreset(1);
  // MIDI is already taken by the source preset, so a number is added to the name.
  EXPECT_EQ(pasted->GetRawName(), "MIDI (1)");
  EXPECT_EQ(notices.lines.back(), "PresetList");

  TStringList again;
  pasted->ExportToStrings(again);
  // The first line holds the name, which differs on purpose. Putting the original line back lets
  // the rest be compared as one text.
  again.SetString(0, copied.GetString(0));
  EXPECT_EQ(again.GetText(), copied.GetText());
}

TEST_F(ProjectFileTest, PastingLinesWithoutNameOrTranslatorInsertsNothing) {
  project.AddPreset("Open");
  notices.lines.clear();

  // Flags alone do not make a preset, and neither do name keys with empty values.
  const Lines cases[] = {{}, {"Active=1", "PresetSwitchIgnore=1"}, {"Name=", "Name0="}};
  for (const Lines& lines : cases) {
    TStringList list;
    for (const std::string& line : lines) list.Add(line);
    EXPECT_EQ(project.InsertPresetFromExportedStrings(0, list, nullptr), 0);
  }
  EXPECT_EQ(project.GetCount(), 1);
  EXPECT_EQ(project.GetPreset(0)->GetRawName(), "Open");
  // Other notices may be sent while trying, but the list must not be announced as changed when
  // nothing was inserted.
  for (const std::string& line : notices.lines) EXPECT_NE(line, "PresetList");
}

TEST_F(ProjectFileTest, APasteThatFailsLeavesNoPresetBehind) {
  project.AddPreset("Open");
  TStringList list;
  // The name is read before the port list fails, so a preset is already under way and has to be
  // taken back when the exception passes.
  list.Add("Name=Broken");
  list.Add("DefaultInPorts=MIDA0001zz");

  EXPECT_THROW(project.InsertPresetFromExportedStrings(0, list, nullptr), Exception);
  ASSERT_EQ(project.GetCount(), 1);
  EXPECT_EQ(project.GetPreset(0)->GetRawName(), "Open");
}

TEST_F(ProjectFileTest, ImportingAPresetFromLinesSaysWhetherTheyGaveAnything) {
  project.AddPreset("P");
  TTransList* preset = project.GetPreset(0);
  TStringList named;
  named.Add("Name=Renamed");
  EXPECT_EQ(preset->ImportFromStrings(named, nullptr), 1);
  EXPECT_EQ(preset->GetRawName(), "Renamed");

  // No preset name here: a single translator is enough for the result 1.
  TStringList translatorOnly;
  translatorOnly.Add("Name0=T");
  translatorOnly.Add("Incoming0=MID1903C7F");
  EXPECT_EQ(preset->ImportFromStrings(translatorOnly, nullptr), 1);
  EXPECT_EQ(preset->GetCount(), 1);

  // An import replaces the translators, so empty input returns 0 and still removes the one from
  // the step before.
  EXPECT_EQ(preset->ImportFromStrings(TStringList(), nullptr), 0);
  EXPECT_EQ(preset->GetCount(), 0);
}

TEST_F(ProjectFileTest, ATranslatorsClipboardFormPastesBackIntoAPreset) {
  loadText(kFullProject);
  TTransList* preset = project.GetPreset(0);
  TStringList copied;
  preset->GetTransMsg(1)->ExportToStrings(copied);

  // Inserts before the source, which moves to position 2 while the copy takes position 0.
  EXPECT_EQ(preset->InsertTranslatorFromExportedStrings(0, copied, &errors), 1);
  ASSERT_EQ(preset->GetCount(), 4);
  TStringList pasted;
  preset->GetTransMsg(0)->ExportToStrings(pasted);
  EXPECT_EQ(pasted.GetText(), copied.GetText());
  // A pasted translator must point back to the preset that now holds it.
  EXPECT_EQ(preset->GetTransMsg(0)->GetOwner(), preset);
}

TEST_F(ProjectFileTest, IncompleteTranslatorLinesPasteANewEmptyTranslator) {
  project.AddPreset("P");
  TTransList* preset = project.GetPreset(0);
  // Outgoing and Options are absent, so the lines are not used at all, not even the name and the
  // incoming action that are there.
  TStringList partial;
  partial.Add("Name=Half");
  partial.Add("Incoming=MID1903C7F");

  EXPECT_EQ(preset->InsertTranslatorFromExportedStrings(0, partial, nullptr), 1);
  ASSERT_EQ(preset->GetCount(), 1);
  EXPECT_EQ(preset->GetTransMsg(0)->GetName(), "new");
  EXPECT_EQ(preset->GetTransMsg(0)->GetInAction(), nullptr);

  // With all four keys present the lines are used, and then an empty name refuses the paste.
  TStringList unnamed;
  unnamed.Add("Name=");
  unnamed.Add("Incoming=MID1903C7F");
  unnamed.Add("Outgoing=");
  unnamed.Add("Options=");
  EXPECT_EQ(preset->InsertTranslatorFromExportedStrings(0, unnamed, nullptr), 0);
  // The preset holds one translator, so position 5 is out of range and nothing is inserted.
  EXPECT_EQ(preset->InsertTranslatorFromExportedStrings(5, partial, nullptr), 0);
  EXPECT_EQ(preset->GetCount(), 1);
}

// ---- Section copier

TEST_F(ProjectFileTest, CopyingASectionCopiesItsKeysAndSaysWhetherItHadLines) {
  TMemIniFile source;
  TMemIniFile target;
  // A section without lines gives 0 and is not created in the target.
  EXPECT_EQ(CopyIniSection(source, target, "S"), 0);
  EXPECT_FALSE(target.SectionExists("S"));

  source.WriteString("S", "A", "1");
  // The leading blank would be lost if the value were copied as raw unquoted text.
  source.WriteString("S", "B", " two");
  source.WriteString("T", "C", "3");
  // An existing key is overwritten by the copy.
  target.WriteString("S", "A", "old");
  EXPECT_EQ(CopyIniSection(source, target, "S"), 1);
  EXPECT_EQ(target.ReadString("S", "A", ""), "1");
  EXPECT_EQ(target.ReadString("S", "B", ""), " two");
  EXPECT_FALSE(target.SectionExists("T"));
}

}  // namespace
