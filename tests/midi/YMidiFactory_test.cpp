// The factory of the library's virtual ports: port naming and identifiers,
// descriptors and devices, its place in the MIDI manager, the generic
// aliases, and the error texts of the port library.
#include "midi/YMidiFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "midi/EYMIDIError.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiManager.h"
#include "tests/midi/YMidiDevicesTestSupport.h"

namespace ymidi_devices_test {
namespace {

// The values are copied out of the descriptors, because the list that owns those ends with the
// function that reads it. Equality is by member, so whole listings can be compared at once.
struct Listed {
  std::string name, serialId, interfaceId, publicName;
  int32_t index;
  bool operator==(const Listed&) const = default;
};
// Lets a failed comparison print the values of both listings.
std::ostream& operator<<(std::ostream& out, const Listed& d) {
  return out << "{" << d.name << ", " << d.serialId << ", " << d.interfaceId << ", " << d.publicName
             << ", " << d.index << "}";
}

std::vector<Listed> listing(bool input) {
  YOwnedList<MidiDeviceDescriptor*> list;
  YMIDIFactory* factory = YMIDIFactory::instance();
  // The time stamp is reset before each listing, because the tests change the ports between calls
  // and expect the current ones.
  factory->SetCacheTimeStamp(0);
  factory->GetDeviceList(input, list);
  std::vector<Listed> listed;
  for (int32_t i = 0; i < list.getCount(); ++i) {
    const MidiDeviceDescriptor* d = list[i];
    // Factory, direction and type must be the same for each listed device, so they are checked
    // here and left out of the compared values.
    EXPECT_EQ(d->GetFactory(), factory);
    EXPECT_EQ(d->IsInput(), input);
    EXPECT_EQ(d->GetType(), kMidiTypeVirtual);
    listed.push_back(
        {d->GetName(), d->GetSerialId(), d->GetInterfaceId(), d->GetPublicName(), d->GetIndex()});
  }
  return listed;
}

std::string serialOf(int32_t port) {
  ymidilib::YMIDI_PORT_INFO* record = nullptr;
  EXPECT_EQ(ymidilib::YMIDI_GetPortInfo(port, &record), 0);
  // The expectation above does not end the function when it fails, so a missing record is caught
  // here before it is read.
  if (record == nullptr) return "";
  const std::string serial = Format("%08X", static_cast<unsigned>(record->serial));
  // The caller has to give the record back, and does so only after the serial number has been
  // turned into text: eight hex digits with leading zeros, so 0x1A2B gives "00001A2B".
  ymidilib::YMIDI_DestroyInfo(record);
  return serial;
}

using FactoryTest = VirtualPortTest;

TEST_F(FactoryTest, TheProductNameGivesTheBaseIdAndPortsAreNumberedFromIdentifier0100) {
  // With both prefixes empty, the source and the destination of a port carry the same public name.
  SetYMIDI_InputPortNamePrefix("");
  SetYMIDI_OutputPortNamePrefix("");
  // The identifier base is the product name without its apostrophe and space. A four-digit number
  // is appended for each port, starting with 0100.
  EXPECT_EQ(YMIDIFactory::instance()->GetBasePortID(), L"YelosOvanti");
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 2));

  EXPECT_EQ(Ports(),
            (std::vector<PortNames>{{"YelosOvanti0100", "Yelo's Ovanti 1", "Yelo's Ovanti 1"},
                                    {"YelosOvanti0101", "Yelo's Ovanti 2", "Yelo's Ovanti 2"}}));
  // Both directions of a port share its serial number, identifier and index. Only the suffix of
  // the internal name tells them apart.
  EXPECT_EQ(
      listing(true),
      (std::vector<Listed>{
          {"Yelo's Ovanti 1 Virtual In", serialOf(0), "YelosOvanti0100", "Yelo's Ovanti 1", 0},
          {"Yelo's Ovanti 2 Virtual In", serialOf(1), "YelosOvanti0101", "Yelo's Ovanti 2", 1}}));
  EXPECT_EQ(
      listing(false),
      (std::vector<Listed>{
          {"Yelo's Ovanti 1 Virtual Out", serialOf(0), "YelosOvanti0100", "Yelo's Ovanti 1", 0},
          {"Yelo's Ovanti 2 Virtual Out", serialOf(1), "YelosOvanti0101", "Yelo's Ovanti 2", 1}}));
  EXPECT_EQ(serialOf(0).size(), 8u);
}

TEST_F(FactoryTest, WithTheDefaultPrefixesOtherProgramsSeeFromAndToNamesAndWeSeeTheSameDevices) {
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 1));
  EXPECT_EQ(
      Ports(),
      (std::vector<PortNames>{{"YelosOvanti0100", "From Yelo's Ovanti 1", "To Yelo's Ovanti 1"}}));
  // The first argument asks for a source when true and for a destination when false. Our output is
  // a source to others, so it is the "From" name.
  EXPECT_NE(EndpointNamed(true, "From Yelo's Ovanti 1"), 0u);
  EXPECT_NE(EndpointNamed(false, "To Yelo's Ovanti 1"), 0u);
  const std::vector<Listed> inputs = listing(true);
  const std::vector<Listed> outputs = listing(false);
  ASSERT_EQ(inputs.size(), 1u);
  ASSERT_EQ(outputs.size(), 1u);
  // The internal names are the same as with empty prefixes, so a change of prefix does not alter
  // what a device is called inside the program.
  EXPECT_EQ(inputs[0].name, "Yelo's Ovanti 1 Virtual In");
  EXPECT_EQ(inputs[0].publicName, "To Yelo's Ovanti 1");
  EXPECT_EQ(outputs[0].name, "Yelo's Ovanti 1 Virtual Out");
  EXPECT_EQ(outputs[0].publicName, "From Yelo's Ovanti 1");
}

TEST_F(FactoryTest, InternalNamesDropTheirPrefixAndCarryTheDisplaySuffixOnce) {
  struct Case {
    bool input;
    const char* publicName;
    const char* internal;
  };
  // Only the prefix of the same direction is removed: "To" from an input, "From" from an output. A
  // suffix that is already there is not added twice, but the comparison is case-sensitive, so
  // "virtual in" in small letters stays and gets the suffix after it.
  const Case cases[] = {
      {true, "To Keys", "Keys Virtual In"},
      {true, "From Keys", "From Keys Virtual In"},
      {true, "To Keys Virtual In", "Keys Virtual In"},
      {true, "To Keys virtual in", "Keys virtual in Virtual In"},
      {false, "From Keys", "Keys Virtual Out"},
      {false, "To Keys", "To Keys Virtual Out"},
      {false, "Keys", "Keys Virtual Out"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(YMIDIFactory::GetInternalNameFromPublicName(c.input, c.publicName), c.internal)
        << c.publicName;
  }
  // An empty suffix leaves no trailing space. A suffix given without a space, as in "Out" below,
  // is still set off by one.
  SetYMIDI_VirtualInputPortNameSuffix("");
  EXPECT_EQ(YMIDIFactory::GetInternalNameFromPublicName(true, "To Keys"), "Keys");
  SetYMIDI_VirtualOutputPortNameSuffix("Out");
  EXPECT_EQ(GetYMIDI_VirtualOutputPortNameSuffix(), "Out");
  EXPECT_EQ(YMIDIFactory::GetInternalNameFromPublicName(false, "From Keys"), "Keys Out");
}

TEST_F(FactoryTest, PortsOfAnotherProgramAreCountedButNotListed) {
  // The other program's port is added first and so takes index 0, which pushes ours to index 1.
  ASSERT_EQ(AddPort("OtherProgram0100", "From Other 1", "To Other 1"), 0);
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 1));
  YMIDIFactory* factory = YMIDIFactory::instance();
  // The device count is the number of all ports and can exceed the length of the list. Code that
  // runs through the indexes must expect some without a descriptor.
  EXPECT_EQ(factory->GetNumDevs(true), 2);
  EXPECT_EQ(factory->GetNumDevs(false), 2);
  const std::vector<Listed> inputs = listing(true);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].interfaceId, "YelosOvanti0100");
  // The index is the port's place among all ports, not its place in the list, where it is the
  // first entry.
  EXPECT_EQ(inputs[0].index, 1);
  EXPECT_EQ(factory->GetPublicNameByID(true, 0), "");
}

TEST_F(FactoryTest, TypeCodeTypeNamesAndDevicesByDirection) {
  YMIDIFactory* factory = YMIDIFactory::instance();
  EXPECT_EQ(factory->GetType(), MidiTypeCode("YMID"));
  EXPECT_EQ(factory->GetTypeName(true), "YMIDI Input");
  EXPECT_EQ(factory->GetTypeName(false), "YMIDI Output");
  EXPECT_EQ(YMIDIFactory::isLibAvailable(), 1);

  EXPECT_EQ(factory->CreateDevice(nullptr), nullptr);
  // No port has been published in this test. A device can be made from a descriptor alone, and the
  // port matters only when it is opened.
  const MidiDeviceDescriptor in(factory, true, 0, "A Virtual In", "", "", "To A");
  const MidiDeviceDescriptor out(factory, false, 0, "A Virtual Out", "", "", "From A");
  std::unique_ptr<TMidiDeviceBase> input(factory->CreateDevice(&in));
  std::unique_ptr<TMidiDeviceBase> output(factory->CreateDevice(&out));
  // The direction in the descriptor decides which class the factory creates.
  EXPECT_NE(dynamic_cast<TVMidiInput*>(input.get()), nullptr);
  EXPECT_NE(dynamic_cast<TVMidiOutput*>(output.get()), nullptr);
  EXPECT_EQ(input->GetName(), "A Virtual In");
}

TEST_F(FactoryTest, TheFactoryIsNotMadeAgainAfterShutdownDeletedIt) {
  EXPECT_TRUE(YMIDIFactory::IsInstanceAllocated());
  YeloSystem::shutdown();
  EXPECT_FALSE(YMIDIFactory::IsInstanceAllocated());
  // Asking for the current identifier base gives an empty text once the factory is gone and does
  // not try to create it. Calling instance() instead throws, as checked next.
  EXPECT_EQ(YMIDIFactory::CurrentBasePortID(), L"");
  try {
    YMIDIFactory::instance();
    FAIL() << "made again";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "Cannot re-instanciate YMIDIFactory!");
  }
}

TEST_F(FactoryTest, TheManagerGetsTheVirtualPortsBeforeTheServiceAndLosesThemWithTheFactory) {
  MidiManager* manager = MidiManager::instance();
  // The virtual ports' factory comes first in the manager's order and the one for Core MIDI
  // second.
  EXPECT_EQ(manager->GetFactoryIndex(kMidiTypeVirtual), 0);
  EXPECT_EQ(manager->GetFactoryIndex(kMidiTypeCoreMidi), 1);
  EXPECT_EQ(manager->GetFactory(kMidiTypeVirtual), YMIDIFactory::instance());
  // Deleting the factory must also take it out of the manager, or the manager would be left with a
  // pointer to a deleted object.
  delete YMIDIFactory::instance();
  EXPECT_EQ(manager->GetFactory(kMidiTypeVirtual), nullptr);
}

// The names of the manager's slots of the virtual-port factory that exist.
std::vector<std::string> virtualSlots(MidiManager* manager, bool input) {
  std::vector<std::string> names;
  for (int i = 0; i < manager->GetDevCount(input); ++i) {
    MidiManagerDev* slot = manager->GetDevDescriptor(i, input);
    // A slot is counted only while its device exists, so one kept for a removed port does not
    // appear among the names.
    if (slot->GetType() == kMidiTypeVirtual && slot->Exists()) names.push_back(slot->GetName());
  }
  return names;
}

class ManagedFactoryTest : public VirtualPortTest {
 protected:
  void SetUp() override {
    VirtualPortTest::SetUp();
    manager = MidiManager::instance();
    // Automatic detection is stopped so that the device list changes only when a test calls
    // Refresh().
    manager->StopDetectingMIDIDeviceChanges();
    manager->ClearFactoryCaches();
    manager->SetSuspended(false);
  }
  void Refresh() {
    // The caches go first, otherwise the refresh could work from device lists read before the
    // ports changed.
    manager->ClearFactoryCaches();
    manager->RefreshDevList(true, true);
  }
  // The device of the alias of that name and type, "-" when there is none.
  static std::string AliasDevice(const std::string& name, TAliasType type) {
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    const int32_t index = aliases->IndexOf(name, type);
    // A dash stands for an alias that is not found. An alias that exists but has no device gives
    // an empty text, so the two cases stay distinct.
    return index < 0 ? "-" : aliases->GetAlias(index)->DeviceName.Get();
  }

  MidiManager* manager = nullptr;
};

TEST_F(ManagedFactoryTest, ChangingThePortCountPublishesAndRemovesTheManagersDevices) {
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 2));
  Refresh();
  EXPECT_EQ(virtualSlots(manager, true),
            (std::vector<std::string>{"Yelo's Ovanti 1 Virtual In", "Yelo's Ovanti 2 Virtual In"}));
  EXPECT_EQ(
      virtualSlots(manager, false),
      (std::vector<std::string>{"Yelo's Ovanti 1 Virtual Out", "Yelo's Ovanti 2 Virtual Out"}));
  // Lowering the count from 2 to 1 removes the port with the highest number, and port 1 keeps its
  // names in both directions.
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 1));
  Refresh();
  EXPECT_EQ(virtualSlots(manager, true), (std::vector<std::string>{"Yelo's Ovanti 1 Virtual In"}));
  EXPECT_EQ(virtualSlots(manager, false),
            (std::vector<std::string>{"Yelo's Ovanti 1 Virtual Out"}));
}

TEST_F(ManagedFactoryTest, GenericAliasesFollowThePortsAfterEveryDeviceListChange) {
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 2));
  Refresh();
  for (const auto& [type, suffix] :
       {std::pair{aliasMidiIn, " Virtual In"}, std::pair{aliasMidiOut, " Virtual Out"}}) {
    // The number in the alias is the number of the port, and inputs and outputs have aliases of
    // the same name that differ in type.
    EXPECT_EQ(AliasDevice("Yelo Virtual Port 1", type), "Yelo's Ovanti 1" + std::string(suffix));
    EXPECT_EQ(AliasDevice("Yelo Virtual Port 2", type), "Yelo's Ovanti 2" + std::string(suffix));
  }

  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 1));
  Refresh();
  for (const TAliasType type : {aliasMidiIn, aliasMidiOut}) {
    EXPECT_NE(AliasDevice("Yelo Virtual Port 1", type), "-");
    EXPECT_EQ(AliasDevice("Yelo Virtual Port 2", type), "-");
  }
  // Both aliases 2 are kept, of type None.
  TMidiAliasManager* aliases = TMidiAliasManager::instance();
  // A search by name and type gives one index, but the input and the output have each left an
  // alias of this name behind. The whole list is therefore counted, and 2 is expected.
  int unassigned = 0;
  for (int32_t i = 0; i < aliases->GetCount(); ++i) {
    const TMidiAlias* alias = aliases->GetAlias(i);
    if (alias->Name == "Yelo Virtual Port 2" && alias->Type == aliasNone) ++unassigned;
  }
  EXPECT_EQ(unassigned, 2);
}

TEST_F(ManagedFactoryTest, ANewAliasBaseNameOrEndingMaintenanceRemovesTheOldAliases) {
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 1));
  Refresh();
  YMIDIFactory* factory = YMIDIFactory::instance();
  // The new name takes effect within the call: the old aliases disappear and those for the
  // existing port are made without a refresh.
  factory->setGenericAliasBaseName("Port");
  EXPECT_EQ(factory->getGenericAliasBaseName(), "Port");
  EXPECT_EQ(AliasDevice("Yelo Virtual Port 1", aliasMidiIn), "-");
  EXPECT_EQ(AliasDevice("Port 1", aliasMidiIn), "Yelo's Ovanti 1 Virtual In");
  EXPECT_EQ(AliasDevice("Port 1", aliasMidiOut), "Yelo's Ovanti 1 Virtual Out");

  factory->setMaintainingGenericAliases(false);
  EXPECT_FALSE(factory->isMaintainingGenericAliases());
  EXPECT_EQ(AliasDevice("Port 1", aliasMidiIn), "-");
  EXPECT_EQ(AliasDevice("Port 1", aliasMidiOut), "-");
  // The port count changes while maintenance is off, to show that a refresh then creates no
  // aliases.
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 2));
  Refresh();
  EXPECT_EQ(AliasDevice("Port 1", aliasMidiIn), "-");

  // Switching maintenance on again builds the aliases from the ports present now, under the base
  // name set earlier. The second port, added in the meantime, gets its alias without another
  // refresh.
  factory->setMaintainingGenericAliases(true);
  EXPECT_EQ(AliasDevice("Port 2", aliasMidiIn), "Yelo's Ovanti 2 Virtual In");
}

TEST(YMIDIErrorTexts, EveryCodeHasATextAndUnknownCodesAreNumbered) {
  // Codes without a text of their own give a numbered one. These include gaps such as 17, which
  // lies between two known codes, and -10844, just past the last Core MIDI code listed here.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "No error"},
      {1, "invalid parameter"},
      {2, "already exists"},
      {3, "port does not exist"},
      {4, "still connected"},
      {5, "invalid handle"},
      {6, "not open for output"},
      {7, "not open for input"},
      {8, "not enough system resources"},
      {9, "unknown IO error"},
      {10, "no more data"},
      {11, "already connected"},
      {12, "not connected"},
      {13, "error connecting to virtual MIDI bus"},
      {14, "error installing virtual MIDI bus"},
      {15, "error removing virtual MIDI bus"},
      {16, "internal error connecting to virtual MIDI port: input buffer too small"},
      {17, "YMIDI error code 17"},
      {18, "virtual MIDI driver version mismatch"},
      {19, "YMIDI error code 19"},
      {-1, "YMIDI error code -1"},
      {-10830, "An invalid MIDIClientRef was passed."},
      {-10837, "Internal error; there is no current MIDI setup object."},
      {-10843, "Attempt to set a non-unique kMIDIPropertyUniqueID on an object."},
      {-10844, "YMIDI error code -10844"},
  };
  // The code is added to the failure message, since the text alone would not always show which row
  // failed.
  for (const auto& [code, text] : cases) EXPECT_EQ(YMIDI_GetErrorString(code), text) << code;
}

TEST(YMIDIErrorTexts, TheExceptionJoinsContextAndErrorTextAndKeepsTheCode) {
  // Context and error text are joined by a carriage return and a line feed. With an empty context
  // the break is left out too, so code 5 alone gives just "invalid handle".
  const EYMIDIError withContext(3, "Error opening virtual MIDI IN device 'A':");
  EXPECT_STREQ(withContext.what(),
               "Error opening virtual MIDI IN device 'A':\r\nport does not exist");
  EXPECT_EQ(withContext.GetErrorCode(), 3u);
  EXPECT_STREQ(EYMIDIError(5, "").what(), "invalid handle");
  // Code that knows only the general device error can catch this one by reference and still find
  // the port library's type behind it.
  const EMidiError& asDeviceError = withContext;
  EXPECT_NE(dynamic_cast<const EYMIDIError*>(&asDeviceError), nullptr);

  // Code 0 means success and passes silently. Any failure code tried here becomes an exception
  // with the given context, such as 2 below with "already exists".
  EXPECT_NO_THROW(YMIDICheck(0, "context"));
  try {
    YMIDICheck(2, "context");
    FAIL() << "no exception";
  } catch (const EYMIDIError& error) {
    EXPECT_STREQ(error.what(), "context\r\nalready exists");
  }
}

}  // namespace
}  // namespace ymidi_devices_test
