// The facade's MIDI operations: routes between aliases, the alias table
// and its filter, the default ports of the project, a preset and a MIDI
// action, and the devices behind the aliases, with the simulated devices
// Keys and Synth.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/QVFacade.h"
#include "midi/MidiAlias.h"
#include "midi/MidiAliasManager.h"
#include "midi/YMidiFactory.h"
#include "midi/YMidiPorts.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/app/FacadeTestSupport.h"

namespace apptest {
namespace {

// Echo has a MIDI trigger and action; Keyed a key trigger.
constexpr char kMidiProject[] =
    "[Project]\nVersion=2\n"
    "[Preset.0]\nName=Verse\nActive=1\n"
    "Name0=Echo\nIncoming0=MID190ppqq\nOutgoing0=MID180ppqq\nOptions0=Actv01Stop00OutO01\n"
    "Name1=Keyed\nIncoming1=KAM10000KSQ10001041\nOutgoing1=MID190407F\n"
    "Options1=Actv01Stop00OutO01\n";

// Gives the tests one input and one output device together with the MIDI project above. Facade
// operations take aliases by index, so a test first turns a device name and a direction into an
// index with Alias.
class FacadeMidiTest : public FacadeTest {
 protected:
  // Keys has only a source and Synth only a destination, so one is found as an input alias and the
  // other as an output alias. Both are added before WithProject, so that they are present when the
  // project is set up.
  QVFacade& WithDevices() {
    sys::testing::AddDevice({.name = "Keys", .entities = {{.sources = {{"Keys"}}}}});
    sys::testing::AddDevice({.name = "Synth", .entities = {{.destinations = {{"Synth"}}}}});
    return WithProject(kMidiProject);
  }
  // Asks the alias manager directly, so the index does not depend on the facade under test. The
  // direction is part of the lookup: Keys has to be asked for as aliasMidiIn.
  int32_t Alias(const std::string& name, TAliasType type) {
    return TMidiAliasManager::instance()->IndexOf(name, type);
  }
};

TEST_F(FacadeMidiTest, RoutesJoinAliasesAndARemovedOneKeepsItsPlace) {
  QVFacade& facade = WithDevices();
  const int32_t keys = Alias("Keys", aliasMidiIn);
  const int32_t synth = Alias("Synth", aliasMidiOut);
  ASSERT_GE(keys, 0);
  ASSERT_GE(synth, 0);
  const int32_t route = facade.createRoute(keys, synth);
  ASSERT_GE(route, 0);
  // Creating a route that exists gives back its index and adds no second one.
  EXPECT_EQ(facade.createRoute(keys, synth), route);
  // A route cannot be created with a missing end; the result is -1 and not a failure text.
  EXPECT_EQ(facade.createRoute(keys, -1), -1);
  const std::optional<TFacadeRoute> found = facade.getRoute(route);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->inAlias, keys);
  EXPECT_EQ(found->outAlias, synth);
  // Read before the route is changed, to show below that detaching it does not shorten the table.
  const int32_t count = facade.getRouteCount();

  // An input of -1 removes the route but keeps its entry, so the indexes of other routes stay
  // valid. A removed route cannot be brought back this way: the next call, with both aliases
  // valid, is refused.
  EXPECT_TRUE(facade.modifyRoute(route, -1, synth));
  EXPECT_FALSE(facade.modifyRoute(route, keys, synth));
  EXPECT_EQ(facade.getRouteCount(), count);
  EXPECT_EQ(facade.getRoute(route)->inAlias, -1);
  // The count is one past the last index, so there is no entry; the removed route, in contrast, is
  // still returned, with -1 as its input.
  EXPECT_EQ(facade.getRoute(count), std::nullopt);
}

TEST_F(FacadeMidiTest, AliasesAreFoundMadeRenamedAndDeletedByIndex) {
  QVFacade& facade = WithDevices();
  // The last argument asks for the alias to be made when none has that name; with false, an
  // unknown name gives nothing.
  const std::optional<TFacadeAlias> made = facade.getAliasByName("Lead", aliasMidiOut, true);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->name, "Lead");
  EXPECT_EQ(made->type, aliasMidiOut);
  // Alias names are found regardless of case, unlike the names of presets and translators.
  EXPECT_EQ(facade.getAliasByName("lead", aliasMidiOut, false)->index, made->index);
  EXPECT_EQ(facade.getAliasByName("Nobody", aliasMidiOut, false), std::nullopt);
  // A type outside 0 to 3 is a failure, while an unknown name is only an empty result.
  EXPECT_EQ(FailureOf([&] { facade.getAliasByName("Lead", 4, true); }),
            "Internal error: alias type 4 is not 0 to 3");

  // The second index names another alias whose device is taken over, which is why the device name
  // below is "Synth".
  EXPECT_TRUE(facade.setAliasDeviceIndex(made->index, Alias("Synth", aliasMidiOut)));
  EXPECT_TRUE(facade.renameAlias(made->index, "Bass"));
  const std::optional<TFacadeAlias> renamed = facade.getAliasByName("Bass", aliasMidiOut, false);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->deviceName, "Synth");
  EXPECT_TRUE(facade.midiAliasExists("Bass", false, false));
  // The second argument is the direction, true for inputs; Bass is an output.
  EXPECT_FALSE(facade.midiAliasExists("Bass", true, false));

  EXPECT_TRUE(facade.deleteAlias(made->index));
  // A deleted index stays unusable: deleting, renaming and assigning a device all give false, and
  // none of them throws.
  EXPECT_FALSE(facade.deleteAlias(made->index));
  EXPECT_FALSE(facade.renameAlias(made->index, "Again"));
  EXPECT_FALSE(facade.setAliasDevice(made->index, "Synth"));
  EXPECT_EQ(facade.getAlias(made->index, {.outputs = true, .named = true, .all = true}),
            std::nullopt);
}

// A device alias (named like its device) that the project does not use
// passes only when the filter asks for those.
TEST_F(FacadeMidiTest, TheAliasFilterChoosesByDirectionNamingAndUse) {
  // Each filter below is a copy of an earlier one with few flags changed, so a different result
  // can be traced to those flags.
  QVFacade& facade = WithDevices();
  const int32_t keys = Alias("Keys", aliasMidiIn);
  const TFacadeAliasFilter deviceAliases{.inputs = true, .deviceNamed = true};
  EXPECT_EQ(facade.getAlias(keys, deviceAliases), std::nullopt);
  TFacadeAliasFilter outside = deviceAliases;
  outside.deviceNamedOutsideProject = true;
  EXPECT_EQ(facade.getAlias(keys, outside)->name, "Keys");
  // Naming and use still fit here; only the direction excludes Keys.
  TFacadeAliasFilter outputsOnly = outside;
  outputsOnly.inputs = false;
  outputsOnly.outputs = true;
  EXPECT_EQ(facade.getAlias(keys, outputsOnly), std::nullopt);
  TFacadeAliasFilter named = outside;
  named.deviceNamed = false;
  named.named = true;
  EXPECT_EQ(facade.getAlias(keys, named), std::nullopt);
  EXPECT_EQ(facade.getAliasUsedInProject(keys), std::nullopt);
  EXPECT_TRUE(facade.midiAliasExists("Keys", true, true));
}

TEST_F(FacadeMidiTest, DefaultPortsAreChosenByTheAliasesDirection) {
  QVFacade& facade = WithDevices();
  const int32_t keys = Alias("Keys", aliasMidiIn);
  const int32_t synth = Alias("Synth", aliasMidiOut);
  EXPECT_TRUE(facade.setProjectDefaultAlias(keys, true));
  // Setting the same default again succeeds and does not list it twice: the text below is "Keys",
  // not the name repeated.
  EXPECT_TRUE(facade.setProjectDefaultAlias(keys, true));
  // Clearing a default that was never set counts as success; only the invalid index -1 is refused.
  EXPECT_TRUE(facade.setProjectDefaultAlias(synth, false));
  EXPECT_FALSE(facade.setProjectDefaultAlias(-1, true));
  EXPECT_TRUE(facade.isProjectDefaultAlias(keys));
  EXPECT_FALSE(facade.isProjectDefaultAlias(synth));
  EXPECT_EQ(facade.getProjectAliasesString(true), "Keys");
  EXPECT_EQ(facade.getProjectAliasesString(false), "");
  facade.removeProjectAliases(true);
  EXPECT_FALSE(facade.isProjectDefaultAlias(keys));

  EXPECT_TRUE(facade.setPresetDefaultAlias(synth, true, 0));
  // The project text has only preset 0, so preset 1 does not exist. These port operations answer
  // with false or an empty string instead of a failure.
  EXPECT_FALSE(facade.setPresetDefaultAlias(synth, true, 1));
  EXPECT_TRUE(facade.isPresetDefaultAlias(synth, 0));
  EXPECT_TRUE(facade.presetHasSpecificPorts(false, 0));
  EXPECT_FALSE(facade.presetHasSpecificPorts(true, 0));
  EXPECT_EQ(facade.getPresetAliasesString(false, 0), "Synth");
  EXPECT_EQ(facade.getPresetAliasesString(false, 1), "");
  facade.removePresetAliases(false, 0);
  EXPECT_FALSE(facade.presetHasSpecificPorts(false, 0));

  // An input alias goes to the trigger, which must be a MIDI action.
  EXPECT_TRUE(facade.setActionAlias(keys, true, 0, 0));
  // Translator 1 has a key trigger, which cannot hold a MIDI port. Its outgoing action is MIDI, so
  // the output alias is accepted on the next line.
  EXPECT_FALSE(facade.setActionAlias(keys, true, 0, 1));
  EXPECT_TRUE(facade.setActionAlias(synth, true, 0, 1));
  EXPECT_TRUE(facade.isActionAlias(keys, 0, 0));
  EXPECT_FALSE(facade.isActionAlias(synth, 0, 0));
  EXPECT_TRUE(facade.actionHasSpecificPorts(true, 0, 0));
  EXPECT_EQ(facade.getActionAliasesString(false, 0, 1), "Synth");
  EXPECT_EQ(facade.getActionAliasesString(true, 0, 1), "");
  facade.removeActionAliases(true, 0, 0);
  EXPECT_FALSE(facade.actionHasSpecificPorts(true, 0, 0));
  EXPECT_FALSE(facade.setActionAlias(synth, true, 0, 5));
}

TEST_F(FacadeMidiTest, TheDeviceBehindAnAliasOpensAndCloses) {
  QVFacade& facade = WithDevices();
  const int32_t keys = Alias("Keys", aliasMidiIn);
  EXPECT_EQ(LinesOf(facade.getMidiDevices(true)), Lines{"Keys"});
  // Asking for the state of index -1 gives a state of its own, whereas opening -1 fails, as shown
  // further down.
  EXPECT_EQ(facade.getMidiDeviceState(-1), kMidiDeviceNoAlias);
  EXPECT_EQ(facade.getMidiDeviceState(keys), kMidiDeviceClosed);
  facade.openMidiDevice(keys);
  EXPECT_EQ(facade.getMidiDeviceState(keys), kMidiDeviceOpen);
  EXPECT_TRUE(facade.closeMidiDevice(keys));
  EXPECT_EQ(facade.getMidiDeviceState(keys), kMidiDeviceClosed);

  // An alias made by name has no device yet. Its state says so, closing it gives false, and
  // opening it is a failure.
  const int32_t unassigned = facade.getAliasByName("Lead", aliasMidiIn, true)->index;
  EXPECT_EQ(facade.getMidiDeviceState(unassigned), kMidiDeviceNotAssigned);
  EXPECT_FALSE(facade.closeMidiDevice(unassigned));
  EXPECT_EQ(FailureOf([&] { facade.openMidiDevice(unassigned); }),
            "MIDI port alias is not assigned to a device");
  EXPECT_EQ(FailureOf([&] { facade.openMidiDevice(-1); }), "Invalid MIDI port");
  // A device the list does not hold yet waits in a pending slot.
  ASSERT_TRUE(facade.setAliasDevice(unassigned, "Later"));
  // Assigning an unknown device name succeeds and leaves the alias absent; opening it then raises
  // no failure but changes the state to pending.
  EXPECT_EQ(facade.getMidiDeviceState(unassigned), kMidiDeviceAbsent);
  facade.openMidiDevice(unassigned);
  EXPECT_EQ(facade.getMidiDeviceState(unassigned), kMidiDevicePending);
}

TEST_F(FacadeMidiTest, VirtualPortsAreSetWithinTheirRange) {
  // Starts without a project; the count of 2 read below comes from this start-up option.
  Started({"-ymidi", "2"});
  QVFacade& facade = Facade();
  EXPECT_EQ(facade.getVirtualMidiPortCount(), 2);
  EXPECT_TRUE(facade.setVirtualMidiPortCount(3));
  EXPECT_EQ(facade.getVirtualMidiPortCount(), 3);
  // A refused count leaves the earlier one in force, so 3 is still read afterwards.
  EXPECT_FALSE(facade.setVirtualMidiPortCount(6));
  EXPECT_EQ(facade.getVirtualMidiPortCount(), 3);
}

}  // namespace
}  // namespace apptest
