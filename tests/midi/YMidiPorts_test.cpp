// The port functions of the virtual-port devices: cleaning port IDs, telling
// this program's ports and names, choosing free IDs, counting ports, and
// setting the number of ports.
#include "midi/YMidiPorts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/MidiManager.h"
#include "tests/midi/YMidiDevicesTestSupport.h"

namespace ymidi_devices_test {
namespace {

using PortFunctionsTest = VirtualPortTest;

// The nine characters are the apostrophe, backslash, slash, colon, asterisk, question mark, both
// angle brackets and the double quote. The sample holds each of them, along with blanks, a tab and
// the control character 0x01.
TEST_F(PortFunctionsTest, PortIdsLoseBlanksControlCharactersAndTheNineForbiddenCharacters) {
  std::string id = std::string("Yelo's Ovanti\x01\tA\\B/C:D*E?F<G>H\"I") + "\x7F\xE9";
  MakeValidPortID(id);
  // 0x7F and 0xE9 stay. Where char is signed, 0xE9 is a negative number, so a plain comparison
  // with the blank would wrongly drop it.
  EXPECT_EQ(id, "YelosOvantiABCDEFGHI\x7F\xE9");
  std::wstring wide = L"a b\u00E9\u4E2D'";
  MakeValidPortID(wide);
  EXPECT_EQ(wide, L"ab\u00E9\u4E2D");

  // The setter cleans the ID before keeping it: the colon goes, and so do the blanks at both ends.
  YMIDIFactory::instance()->SetBasePortID(L" My:Port ");
  EXPECT_EQ(YMIDIFactory::instance()->GetBasePortID(), L"MyPort");
}

TEST_F(PortFunctionsTest, BaseIdsPortNamesAndPrefixesAreMatchedAsTheNamesAreBuilt) {
  struct BaseCase {
    const wchar_t* base;
    const wchar_t* id;
    bool same;
  };
  // The results fit a comparison, with case, after all trailing digits are taken off the ID.
  // YelosOvanti0100 leaves YelosOvanti, which matches. Port10100 leaves Port, which is not Port1,
  // so a base that itself ends in a digit does not match here. An empty base matches any ID.
  const BaseCase bases[] = {
      {L"", L"Anything", true},
      {L"YelosOvanti", L"YelosOvanti0100", true},
      {L"YelosOvanti", L"YelosOvanti", true},
      {L"YelosOvanti", L"yelosovanti0100", false},
      {L"YelosOvanti", L"YelosOvantiX0100", false},
      {L"Yelos", L"YelosOvanti0100", false},
      {L"Port1", L"Port10100", false},
  };
  for (const BaseCase& c : bases) EXPECT_EQ(isSameBasePortID(c.base, c.id), c.same) << c.id;

  struct NameCase {
    const char* portName;
    const char* name;
    bool matches;
  };
  // The name is looked for after the From or To prefix, without regard to case. A number must
  // match whole, so 12 is not taken for 1, and a port name without either prefix does not match.
  const NameCase names[] = {
      {"From Yelo's Ovanti 1", "", true},
      {"From Yelo's Ovanti 1", "yelo's ovanti", true},
      {"To Yelo's Ovanti 12", "Yelo's Ovanti", true},
      {"From Yelo's Ovanti 12", "Yelo's Ovanti 1", false},
      {"From Yelo's Ovanti 1", "YELO'S OVANTI 1", true},
      {"Other Yelo's Ovanti 1", "Yelo's Ovanti", false},
  };
  for (const NameCase& c : names) {
    EXPECT_EQ(portNameStartsWith(c.portName, c.name), c.matches) << c.portName << " / " << c.name;
  }

  EXPECT_EQ(RemoveVirtualInputPrefix("From Keys"), "Keys");
  // Unlike the names above, prefixes are compared with their case, so a small "from" stays.
  EXPECT_EQ(RemoveVirtualInputPrefix("from Keys"), "from Keys");
  EXPECT_EQ(RemoveVirtualOutputPrefix("To Keys"), "Keys");
  EXPECT_EQ(RemoveVirtualPrefix("In: Keys", "In: "), "Keys");
  // Another prefix is removed first; the default one is still recognised.
  SetYMIDI_InputPortNamePrefix("In ");
  // An empty prefix of its own leaves the default To as the only one to remove.
  SetYMIDI_OutputPortNamePrefix("");
  EXPECT_EQ(GetYMIDI_InputPortNamePrefix(), "In ");
  EXPECT_EQ(RemoveVirtualInputPrefix("In Keys"), "Keys");
  EXPECT_EQ(RemoveVirtualInputPrefix("From Keys"), "Keys");
  // At most one prefix is removed: once "In " is gone, the From behind it counts as part of the
  // name.
  EXPECT_EQ(RemoveVirtualInputPrefix("In From Keys"), "From Keys");
  EXPECT_EQ(RemoveVirtualOutputPrefix("To Keys"), "Keys");
  EXPECT_EQ(RemoveVirtualOutputPrefix("Keys"), "Keys");
}

TEST_F(PortFunctionsTest, InfoIsValidForTheSidesAPortHasWithNamesAndThisProgramsBase) {
  // Type 3 describes a port with both sides and type 1 a source alone. The descriptor gets bare
  // pointers, which is fine for literals because they last as long as the program.
  const auto info = [](int32_t type, const wchar_t* id, const wchar_t* in, const wchar_t* out) {
    return ymidilib::YMIDI_PORT_INFO{ymidilib::kYMIDIVersion, type, id, in, out, 0, 0};
  };
  const ymidilib::YMIDI_PORT_INFO both = info(3, L"YelosOvanti0100", L"From A", L"To A");
  EXPECT_TRUE(YMIDI_IsInfoValid(true, &both));
  EXPECT_TRUE(YMIDI_IsInfoValid(false, &both));
  // The flag picks the side: true asks for the output, which needs the To name, and false for the
  // input, which needs the From name. A source alone is therefore valid for false only.
  const ymidilib::YMIDI_PORT_INFO sourceOnly = info(1, L"YelosOvanti0100", L"From A", nullptr);
  EXPECT_FALSE(YMIDI_IsInfoValid(true, &sourceOnly));
  EXPECT_TRUE(YMIDI_IsInfoValid(false, &sourceOnly));
  // The type promises both sides, but a side with an empty name is still not valid.
  const ymidilib::YMIDI_PORT_INFO emptyOut = info(3, L"YelosOvanti0100", L"From A", L"");
  EXPECT_FALSE(YMIDI_IsInfoValid(true, &emptyOut));
  const ymidilib::YMIDI_PORT_INFO other = info(3, L"Other0100", L"From A", L"To A");
  EXPECT_FALSE(YMIDI_IsInfoValid(true, &other));
  EXPECT_FALSE(YMIDI_IsInfoValid(false, &other));
  const ymidilib::YMIDI_PORT_INFO lowerCase = info(3, L"yelosovanti0100", L"From A", L"To A");
  EXPECT_FALSE(YMIDI_IsInfoValid(true, &lowerCase));
  EXPECT_FALSE(YMIDI_IsInfoValid(true, nullptr));
  // With an empty base any ID counts as this program's, so the descriptor refused above now
  // passes.
  YMIDIFactory::instance()->SetBasePortID("");
  EXPECT_TRUE(YMIDI_IsInfoValid(true, &other));
}

TEST_F(PortFunctionsTest, TheNextFreeIdFillsGapsAmongThePortsOfExactlyThatBase) {
  // The base is cleaned first, so the apostrophe and the blank do not matter. Numbering starts at
  // 0100.
  EXPECT_EQ(YMIDI_GetAvailablePortID(L"Yelo's Ovanti"), L"YelosOvanti0100");
  ASSERT_EQ(AddPort("YelosOvanti0100", "From A", "To A"), 0);
  ASSERT_EQ(AddPort("yelosovanti0101", "From B", "To B"), 0);
  ASSERT_EQ(AddPort("YelosOvanti0103", "From C", "To C"), 0);
  ASSERT_EQ(AddPort("YelosOvantiX0102", "From D", "To D"), 0);
  // yelosovanti0101 and YelosOvantiX0102 are of other bases.
  EXPECT_EQ(YMIDI_GetAvailablePortID(L"YelosOvanti"), L"YelosOvanti0101");
  // With 0100, 0101 and 0103 taken, the gap at 0102 is offered before 0104.
  ASSERT_EQ(AddPort("YelosOvanti0101", "From E", "To E"), 0);
  EXPECT_EQ(YMIDI_GetAvailablePortID(L"YelosOvanti"), L"YelosOvanti0102");
  EXPECT_EQ(YMIDI_GetAvailablePortID(L"Other"), L"Other0100");
}

TEST_F(PortFunctionsTest, PortsAreCountedByBaseAndNameWithHalfPortsCountingHalf) {
  ASSERT_EQ(AddPort("YelosOvanti0100", "From Yelo's Ovanti 1", "To Yelo's Ovanti 1"), 0);
  ASSERT_EQ(AddPort("YelosOvanti0101", "From Yelo's Ovanti 2", "To Yelo's Ovanti 2"), 0);
  ASSERT_EQ(AddPort("YelosOvanti0102", "From Drums", "To Drums"), 0);
  ASSERT_EQ(AddPort("Other0100", "From Yelo's Ovanti 1", "To Yelo's Ovanti 1"), 0);
  const std::wstring wideId = L"YelosOvanti0103";
  const std::wstring wideIn = L"From Yelo's Ovanti 3";
  // The descriptor points into the two wide strings, so they are named variables that outlive the
  // call.
  ymidilib::YMIDI_PORT_INFO sourceOnly{
      ymidilib::kYMIDIVersion, 1, wideId.c_str(), wideIn.c_str(), nullptr, 0, 0};
  ASSERT_EQ(ymidilib::YMIDI_AddPort(&sourceOnly), 0);

  EXPECT_EQ(YMIDI_GetPortCountByID("YelosOvanti"), 3);  // (2 + 2 + 2 + 1) / 2
  EXPECT_EQ(YMIDI_GetPortCountByID(L"Yelo's Ovanti"), 3);
  EXPECT_EQ(YMIDI_GetPortCountByIDAndName("YelosOvanti", "Yelo's Ovanti"), 2);  // (2 + 2 + 1) / 2
  // Blanks around the name are ignored.
  EXPECT_EQ(YMIDI_GetPortCountByIDAndName(L"YelosOvanti", " Drums "), 1);
  // This name fits only the source without a destination. Half a port would be 1 / 2 = 0 in whole
  // numbers, yet the count is 1, so a lone half is not reported as no port.
  EXPECT_EQ(YMIDI_GetPortCountByIDAndName("YelosOvanti", "Yelo's Ovanti 3"), 1);
  // An empty base takes in the other program too: YelosOvanti0100 and Other0100 both carry this
  // name.
  EXPECT_EQ(YMIDI_GetPortCountByIDAndName("", "Yelo's Ovanti 1"), 2);
  EXPECT_EQ(YMIDI_GetPortCountByID("Nobody"), 0);

  YOwnedList<ymidilib::ref_PYMIDI_PORT_INFO*> list;
  // The list has an entry for each matching port, so the half port counts whole here: 0100, 0101
  // and 0103. Drums at 0102 is left out by its name and Other0100 by its base.
  GetPortsByBasePortID(&list, L"YelosOvanti", "Yelo's Ovanti");
  ASSERT_EQ(list.getCount(), 3);
  EXPECT_EQ(StringFrom(list[0]->info->ID), "YelosOvanti0100");
  EXPECT_EQ(StringFrom(list[2]->info->ID), "YelosOvanti0103");
  EXPECT_EQ(CanInstallVirtualMidiPorts(), 1);
}

TEST_F(PortFunctionsTest, ThePortCountGrowsAndShrinksOnlyAmongThisProgramsPortsOfThatName) {
  ASSERT_EQ(AddPort("Other0100", "From Yelo's Ovanti 1", "To Yelo's Ovanti 1"), 0);
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 2));
  // The third argument turns off the number and the fourth the From and To prefixes, so both sides
  // are called just Drums.
  ASSERT_TRUE(SetVirtualMidiPortCount("Drums", 1, false, false));
  EXPECT_EQ(YMIDI_GetPortCountByIDAndName(L"YelosOvanti", "Yelo's Ovanti"), 2);

  // The other program's source is an input of the service: its name is
  // skipped, as are the names of our ports.
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 3));
  // Two ports exist and three are wanted, so one is added. It takes the free ID 0103, and number 4
  // because 1 belongs to the other program and 2 and 3 to ours. ID and name number are chosen
  // separately.
  EXPECT_EQ(Ports(), (std::vector<PortNames>{
                         {"Other0100", "From Yelo's Ovanti 1", "To Yelo's Ovanti 1"},
                         {"YelosOvanti0100", "From Yelo's Ovanti 2", "To Yelo's Ovanti 2"},
                         {"YelosOvanti0101", "From Yelo's Ovanti 3", "To Yelo's Ovanti 3"},
                         {"YelosOvanti0102", "Drums", "Drums"},
                         {"YelosOvanti0103", "From Yelo's Ovanti 4", "To Yelo's Ovanti 4"}}));

  // The last ports go first.
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 1));
  // Going from three to one removes 0103 and 0101. Drums lies between them but has another name,
  // so it is neither counted nor removed.
  EXPECT_EQ(Ports(), (std::vector<PortNames>{
                         {"Other0100", "From Yelo's Ovanti 1", "To Yelo's Ovanti 1"},
                         {"YelosOvanti0100", "From Yelo's Ovanti 2", "To Yelo's Ovanti 2"},
                         {"YelosOvanti0102", "Drums", "Drums"}}));

  // An empty name means every port of this program; a negative count is 0.
  ASSERT_TRUE(SetVirtualMidiPortCount("", -1));
  EXPECT_EQ(Ports(),
            (std::vector<PortNames>{{"Other0100", "From Yelo's Ovanti 1", "To Yelo's Ovanti 1"}}));
}

TEST_F(PortFunctionsTest, NewNamesSkipNamesInUseByOurPortsAndByTheServicesInputs) {
  // This source belongs to an ordinary device, not to a virtual port, yet its name alone is enough
  // to block number 1.
  ASSERT_NE(sys::testing::AddDevice(
                {.name = "Box", .entities = {{.sources = {{"From Yelo's Ovanti 1"}}}}})
                .device,
            0u);
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 2));
  EXPECT_EQ(Ports(), (std::vector<PortNames>{
                         {"YelosOvanti0100", "From Yelo's Ovanti 2", "To Yelo's Ovanti 2"},
                         {"YelosOvanti0101", "From Yelo's Ovanti 3", "To Yelo's Ovanti 3"}}));

  // Unnumbered: a name in use gets numbered.
  ASSERT_TRUE(SetVirtualMidiPortCount("Keys", 2, false, true));
  EXPECT_EQ(Ports()[2], (PortNames{"YelosOvanti0102", "From Keys", "To Keys"}));
  // The second port cannot be called plain Keys again. It gets number 3, although no Keys 2
  // exists.
  EXPECT_EQ(Ports()[3], (PortNames{"YelosOvanti0103", "From Keys 3", "To Keys 3"}));
  EXPECT_TRUE(AddVirtualMidiPort("Pads", false));
  EXPECT_EQ(Ports()[4], (PortNames{"YelosOvanti0104", "From Pads", "To Pads"}));
  EXPECT_TRUE(RemoveVirtualMidiPort("Pads"));
  EXPECT_EQ(Ports().size(), 4u);
}

TEST_F(PortFunctionsTest, APortThatCannotBeAddedStopsTheAddingAndFails) {
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 1));
  // Only the next source creation fails, which is the first of the two ports to add. Had the
  // adding gone on, the second would have succeeded and left two ports instead of one.
  sys::testing::FailNextCall(sys::testing::MidiOperation::kSourceCreate, sys::kMidiNoCurrentSetup);
  EXPECT_FALSE(SetVirtualMidiPortCount("Yelo's Ovanti", 3));
  EXPECT_EQ(Ports().size(), 1u);
  // The planned failure is used up, so the same call now adds both ports.
  EXPECT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 3));
  EXPECT_EQ(Ports().size(), 3u);
}

TEST_F(PortFunctionsTest, RemovingPortsClosesTheirOpenDevicesInTheMidiManagerFirst) {
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 2));
  // The manager is shared by the whole process, so its state is set here rather than taken as
  // found.
  MidiManager* manager = MidiManager::instance();
  manager->StopDetectingMIDIDeviceChanges();
  manager->ClearFactoryCaches();
  manager->SetSuspended(false);
  std::vector<std::pair<int, bool>> opened;
  for (const char* port : {"Yelo's Ovanti 1", "Yelo's Ovanti 2"}) {
    for (const bool input : {true, false}) {
      // Indexes are counted per direction, so each is kept together with its input flag. Two ports
      // with two directions give four open devices.
      const int index =
          manager->GetDevIndex(std::string(port) + (input ? " Virtual In" : " Virtual Out"), input);
      ASSERT_GE(index, 0);
      manager->Open(index, input, true);
      ASSERT_TRUE(manager->GetDevDescriptor(index, input)->IsOpen());
      opened.emplace_back(index, input);
    }
  }

  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 0));
  EXPECT_TRUE(Ports().empty());
  // The old indexes are used again after the ports are gone, so the descriptors must still be
  // there to answer that they are closed.
  for (const auto& [index, input] : opened) {
    EXPECT_FALSE(manager->GetDevDescriptor(index, input)->IsOpen()) << index << " " << input;
  }
}

}  // namespace
}  // namespace ymidi_devices_test
