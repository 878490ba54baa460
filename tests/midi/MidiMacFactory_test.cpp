// The factory of the MIDI service back end: listing simulated and virtual
// endpoints with their names and identities, making devices, the singleton
// and its place in the MIDI manager.
#include "midi/MidiMacFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/AutoDelete.h"
#include "base/TStringList.h"
#include "base/YList.h"
#include "midi/MidiManager.h"
#include "tests/midi/MidiMacTestSupport.h"

namespace midi_mac_test {
namespace {

using sys::testing::AddDevice;
using sys::testing::SimulatedDevice;

// Copies the list into a vector, so that one comparison checks its entries, their number and their
// order.
std::vector<std::string> namesOf(const TStringList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.GetCount(); ++i) names.push_back(list.GetString(i));
  return names;
}

// The entity's id becomes the serial id and the device's id the interface id, each written as
// eight upper case hex digits with leading zeros kept: 0x00C0FFEE gives "00C0FFEE". Source and
// destination have the same names and ids, so one set of expectations serves both directions.
TEST(MidiMacFactory, ADestinationShowsAsModelNameAndManufacturerWithTheIdsOfItsEntityAndDevice) {
  const AddedDevice device = AddDevice({.name = "Interface",
                                        .model = "Interface",
                                        .manufacturer = "Maker",
                                        .uniqueId = 0x1234ABCD,
                                        .entities = {{.name = "Port 1",
                                                      .uniqueId = 0x00C0FFEE,
                                                      .sources = {{"Port 1"}},
                                                      .destinations = {{"Port 1"}}}}});
  ASSERT_NE(device.device, 0u);
  MidiMacFactory* factory = MidiMacFactory::instance();
  for (const bool input : {true, false}) {
    const int32_t index =
        input ? SourceIndex(device.sources[0]) : DestinationIndex(device.destinations[0]);
    // The caller owns the descriptor that CreateDescriptor returns, so it is put in a unique_ptr
    // at once.
    std::unique_ptr<MidiDeviceDescriptor> descriptor(factory->CreateDescriptor(input, index));
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->GetName(), "Interface : Port 1 (Maker)");
    EXPECT_EQ(descriptor->GetSerialId(), "00C0FFEE");
    EXPECT_EQ(descriptor->GetInterfaceId(), "1234ABCD");
    EXPECT_EQ(descriptor->GetPublicName(), "");
    EXPECT_EQ(descriptor->GetFactory(), factory);
    EXPECT_EQ(descriptor->IsInput(), input);
    EXPECT_EQ(descriptor->GetIndex(), index);
    EXPECT_EQ(descriptor->GetType(), 0x4944494Du);
  }
}

// The model goes in front with " : " and the manufacturer behind in brackets, each only if it is
// not empty and not already there. "INTERFACE Port 2" contains "Interface" when case is ignored,
// so only " (Maker)" is added. The manufacturer is compared with the text that already has the
// model in it: "Port 4" becomes "MAKER box : Port 4", which contains "Maker", so no suffix
// follows.
TEST(MidiMacFactory, ModelAndManufacturerAreAddedOnlyWhenTheNameDoesNotContainThemInAnyCase) {
  struct Case {
    const char* name;
    const char* model;
    const char* manufacturer;
    const char* shown;
  };
  const Case cases[] = {
      {"Port 1", "Interface", "Maker", "Interface : Port 1 (Maker)"},
      {"INTERFACE Port 2", "Interface", "Maker", "INTERFACE Port 2 (Maker)"},
      {"Port 3 by maker", "Interface", "Maker", "Interface : Port 3 by maker"},
      {"Port 4", "MAKER box", "Maker", "MAKER box : Port 4"},
      {"Port 5", "", "Maker", "Port 5 (Maker)"},
      {"Port 6", "Interface", "", "Interface : Port 6"},
      {"Port 7", "", "", "Port 7"},
  };
  for (const Case& c : cases) {
    const AddedDevice device = AddDevice({.name = "Box",
                                          .model = c.model,
                                          .manufacturer = c.manufacturer,
                                          .entities = {{.destinations = {{c.name}}}}});
    ASSERT_NE(device.device, 0u);
    // The devices of earlier rounds are still there, so the index is looked up from the endpoint
    // instead of being taken as 0.
    auto descriptor = DescriptorOf(false, DestinationIndex(device.destinations[0]));
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->GetName(), c.shown) << c.name;
  }
}

// An id of -1 stands for no id and gives an empty text. The device's id and the entity's id are
// tried separately, to show that one being empty leaves the other filled.
TEST(MidiMacFactory, UniqueIdsOfMinusOneAndVirtualEndpointsWithoutEntityGiveEmptyIds) {
  // The service keeps ids unique, so -1 goes to one object at a time.
  const AddedDevice device =
      AddDevice({.name = "Box", .uniqueId = -1, .entities = {{.sources = {{"Out"}}}}});
  ASSERT_NE(device.device, 0u);
  auto descriptor = DescriptorOf(true, SourceIndex(device.sources[0]));
  ASSERT_NE(descriptor, nullptr);
  EXPECT_NE(descriptor->GetSerialId(), "");
  EXPECT_EQ(descriptor->GetInterfaceId(), "");
  // This frees the -1 held by the first device, so that the entity of the next one can have it.
  ASSERT_EQ(sys::testing::RemoveDevice(device.device), sys::kMidiOk);

  const AddedDevice other =
      AddDevice({.name = "Box", .entities = {{.uniqueId = -1, .sources = {{"Out"}}}}});
  ASSERT_NE(other.device, 0u);
  descriptor = DescriptorOf(true, SourceIndex(other.sources[0]));
  ASSERT_NE(descriptor, nullptr);
  EXPECT_EQ(descriptor->GetSerialId(), "");
  // No id was given for this device, so its value is not known here; only the length of eight hex
  // digits can be checked.
  EXPECT_EQ(descriptor->GetInterfaceId().size(), 8u);

  // A virtual source belongs to a client, not to an entity of a device, so there is nothing to
  // take either id from, and no model or manufacturer to add to its name.
  sys::MIDIClientRef client = 0;
  ASSERT_EQ(sys::MIDIClientCreate(nullptr, nullptr, nullptr, &client), sys::kMidiOk);
  sys::SystemStringRef name = sys::StringCreateWithBytes("Virtual In", sys::StringEncoding::ASCII);
  sys::MIDIEndpointRef source = 0;
  ASSERT_EQ(sys::MIDISourceCreate(client, name, &source), sys::kMidiOk);
  // The string came from a create call, so this test holds a reference and must release it once
  // the source has been made.
  sys::StringRelease(name);
  auto virtualDescriptor = DescriptorOf(true, SourceIndex(source));
  ASSERT_NE(virtualDescriptor, nullptr);
  EXPECT_EQ(virtualDescriptor->GetName(), "Virtual In");
  EXPECT_EQ(virtualDescriptor->GetSerialId(), "");
  EXPECT_EQ(virtualDescriptor->GetInterfaceId(), "");
}

// Covers the edges of the index range: 0 while there are no endpoints, a negative index, and 1
// when the only source is at 0. Each gives null rather than an exception.
TEST(MidiMacFactory, NoEndpointAtAnIndexGivesNoDescriptor) {
  MidiMacFactory* factory = MidiMacFactory::instance();
  EXPECT_EQ(factory->CreateDescriptor(true, 0), nullptr);
  EXPECT_EQ(factory->CreateDescriptor(false, -1), nullptr);
  AddKeys();
  EXPECT_EQ(factory->CreateDescriptor(true, 1), nullptr);
}

TEST(MidiMacFactory, TheListFollowsTheServiceAndTheCountIsAskedEveryTime) {
  MidiMacFactory* factory = MidiMacFactory::instance();
  EXPECT_EQ(factory->GetNumDevs(true), 0);
  const AddedDevice first =
      AddDevice({.name = "A", .entities = {{.sources = {{"A Out"}}, .destinations = {{"A In"}}}}});
  const AddedDevice second = AddDevice({.name = "B", .entities = {{.sources = {{"B Out"}}}}});
  EXPECT_EQ(factory->GetNumDevs(true), 2);
  EXPECT_EQ(factory->GetNumDevs(false), 1);

  TStringList names;
  factory->GetDeviceList(true, names);
  EXPECT_EQ(namesOf(names), (std::vector<std::string>{"A Out", "B Out"}));

  ASSERT_EQ(sys::testing::RemoveDevice(first.device), sys::kMidiOk);
  // The counts are right straight after the removal, with no reset of the cache in between; the
  // list of names below gets one first.
  EXPECT_EQ(factory->GetNumDevs(true), 1);
  EXPECT_EQ(factory->GetNumDevs(false), 0);
  // A time stamp of 0 makes the cached list count as old, so the next GetDeviceList reads the
  // endpoints again. The names are replaced, not appended: the same TStringList held "A Out" and
  // "B Out" before and ends with "B Out" alone.
  factory->SetCacheTimeStamp(0);
  factory->GetDeviceList(true, names);
  EXPECT_EQ(namesOf(names), std::vector<std::string>{"B Out"});
  factory->GetDeviceList(false, names);
  EXPECT_TRUE(namesOf(names).empty());
}

// The direction in the descriptor decides the class of the device. The device keeps a descriptor
// of its own, equal to the one passed but at another address, so the caller still owns and frees
// the original. A null descriptor gives a null device.
TEST(MidiMacFactory, DevicesAreMadeByDirectionOnACopyOfTheDescriptor) {
  const AddedDevice keys = AddKeys();
  MidiMacFactory* factory = MidiMacFactory::instance();
  EXPECT_EQ(factory->CreateDevice(nullptr), nullptr);

  auto inputDescriptor = DescriptorOf(true, SourceIndex(keys.sources[0]));
  std::unique_ptr<TMidiDeviceBase> input(factory->CreateDevice(inputDescriptor.get()));
  ASSERT_NE(dynamic_cast<TMidiInputMac*>(input.get()), nullptr);
  EXPECT_NE(input->GetDescriptor(), inputDescriptor.get());
  EXPECT_TRUE(input->GetDescriptor()->IsEqual(inputDescriptor.get()));

  auto outputDescriptor = DescriptorOf(false, DestinationIndex(keys.destinations[0]));
  std::unique_ptr<TMidiDeviceBase> output(factory->CreateDevice(outputDescriptor.get()));
  ASSERT_NE(dynamic_cast<TMidiOutputMac*>(output.get()), nullptr);
  EXPECT_EQ(output->GetName(), "Keys In");
}

// The factory's cached descriptors of that direction, freshly listed.
std::vector<std::unique_ptr<MidiDeviceDescriptor>> listedDescriptors(bool input) {
  MidiMacFactory* factory = MidiMacFactory::instance();
  factory->SetCacheTimeStamp(0);
  // This list owns its entries and would delete them on return. Stealing passes each one to a
  // unique_ptr instead, and taking always the first keeps the factory's order.
  YOwnedList<MidiDeviceDescriptor*> list;
  factory->GetDeviceList(input, list);
  std::vector<std::unique_ptr<MidiDeviceDescriptor>> descriptors;
  while (list.getCount() > 0) descriptors.emplace_back(list.steal(0));
  return descriptors;
}

// Makes a source that has no entity behind it. A failure is recorded with EXPECT, because the
// ASSERT macros cannot be used in a function that returns a value; the result is then 0 unless the
// call has set it.
sys::MIDIEndpointRef virtualSource(sys::MIDIClientRef client, const char* name) {
  sys::SystemStringRef text = sys::StringCreateWithBytes(name, sys::StringEncoding::ASCII);
  sys::MIDIEndpointRef source = 0;
  EXPECT_EQ(sys::MIDISourceCreate(client, text, &source), sys::kMidiOk);
  sys::StringRelease(text);
  return source;
}

// A descriptor keeps the index it was made with, which goes stale when devices come and go. At
// first the sources are A Out 0, B Out 1 and B Out 2 at 2. With A gone and C added they are B Out
// 0, B Out 2 at 1, then C's B Out 2 at 2 and C's B Out at 3. Trusting the old index, even with a
// check of the name, would take C's source for the third descriptor; the ids prevent that.
TEST(MidiMacFactory, AnEndpointIsFoundByItsIdsAndNameAfterTheListMovedAndNotWhenItIsGone) {
  const AddedDevice a = AddDevice({.name = "A", .entities = {{.sources = {{"A Out"}}}}});
  const AddedDevice b =
      AddDevice({.name = "B", .entities = {{.sources = {{"B Out"}}}, {.sources = {{"B Out 2"}}}}});
  auto second = DescriptorOf(true, SourceIndex(b.sources[0]));
  auto third = DescriptorOf(true, SourceIndex(b.sources[1]));
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(MidiMacFactory::ResolveEndpoint(*second), b.sources[0]);

  // B's sources move down: the second's old index holds the third, the
  // third's an endpoint of the same name on another device.
  ASSERT_EQ(sys::testing::RemoveDevice(a.device), sys::kMidiOk);
  const AddedDevice c =
      AddDevice({.name = "C", .entities = {{.sources = {{"B Out 2"}, {"B Out"}}}}});
  // These two make sure that the old indexes really point at the wrong endpoints now; otherwise
  // the checks below would prove nothing.
  ASSERT_EQ(SourceIndex(b.sources[1]), second->GetIndex());
  ASSERT_EQ(SourceIndex(c.sources[0]), third->GetIndex());
  EXPECT_EQ(MidiMacFactory::ResolveEndpoint(*second), b.sources[0]);
  EXPECT_EQ(MidiMacFactory::ResolveEndpoint(*third), b.sources[1]);

  // Renamed since: its entity's and device's ids still name it alone.
  ASSERT_EQ(sys::testing::RenameObject(b.sources[1], "Renamed"), sys::kMidiOk);
  EXPECT_EQ(MidiMacFactory::ResolveEndpoint(*third), b.sources[1]);

  // C still has sources named "B Out" and "B Out 2". Getting 0 shows that an equal name is not
  // enough when the ids differ.
  ASSERT_EQ(sys::testing::RemoveDevice(b.device), sys::kMidiOk);
  EXPECT_EQ(MidiMacFactory::ResolveEndpoint(*second), 0u);
  EXPECT_EQ(MidiMacFactory::ResolveEndpoint(*third), 0u);
}

// The two pads share one entity and so have the same ids and the same name, while the virtual
// sources have no ids at all. For both kinds, what tells equal ones apart is their place among
// their equals, which the cache also writes into the shown names.
TEST(MidiMacFactory, TwinsAndEndpointsWithoutIdsAreFoundAsTheCacheNumberedThem) {
  const AddedDevice before = AddDevice({.name = "X", .entities = {{.sources = {{"X Out"}}}}});
  const AddedDevice twins = AddDevice({.name = "T", .entities = {{.sources = {{"Pad"}, {"Pad"}}}}});
  sys::MIDIClientRef client = 0;
  ASSERT_EQ(sys::MIDIClientCreate(nullptr, nullptr, nullptr, &client), sys::kMidiOk);
  const sys::MIDIEndpointRef other = virtualSource(client, "Other");
  const sys::MIDIEndpointRef firstKeys = virtualSource(client, "Keys");
  const sys::MIDIEndpointRef secondKeys = virtualSource(client, "Keys");
  const sys::MIDIEndpointRef solo = virtualSource(client, "Solo");

  const auto listed = listedDescriptors(true);
  ASSERT_EQ(listed.size(), 7u);
  EXPECT_EQ(listed[1]->GetName(), "Pad 1");
  EXPECT_EQ(listed[2]->GetName(), "Pad 2");
  EXPECT_EQ(listed[5]->GetName(), "Keys (2)");
  // In the order of the list, so that expected[i] is the endpoint behind listed[i].
  const std::vector<sys::MIDIEndpointRef> expected = {
      before.sources[0], twins.sources[0], twins.sources[1], other, firstKeys, secondKeys, solo};

  // Unchanged, then after the endpoints before them have gone.
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved" : "unchanged");
    // The second pass leaves out 0 and 3, X Out and Other, as these are gone by then. The rest
    // have moved: Pad 1 from 1 to 0, the first Keys from 4 to 2, Solo from 6 to 4. Their
    // descriptors still carry the old indexes.
    for (std::size_t i = moved ? 1 : 0; i < listed.size(); ++i) {
      if (moved && i == 3) continue;
      EXPECT_EQ(MidiMacFactory::ResolveEndpoint(*listed[i]), expected[i]) << i;
    }
    // Done at the end of the first pass, so the same descriptors are resolved once before and once
    // after the change.
    if (!moved) {
      ASSERT_EQ(sys::testing::RemoveDevice(before.device), sys::kMidiOk);
      ASSERT_EQ(sys::MIDIEndpointDispose(other), sys::kMidiOk);
    }
  }
  // Without ids, equal names are told apart by their order only: with one
  // Keys left there is no second.
  ASSERT_EQ(sys::MIDIEndpointDispose(firstKeys), sys::kMidiOk);
  EXPECT_EQ(MidiMacFactory::ResolveEndpoint(*listed[5]), 0u);
  ASSERT_EQ(sys::MIDIEndpointDispose(solo), sys::kMidiOk);
  EXPECT_EQ(MidiMacFactory::ResolveEndpoint(*listed[6]), 0u);
  sys::MIDIClientDispose(client);
}

// The suffix brings its own leading blank and can be appended to a name directly; an empty
// manufacturer adds nothing, not even empty brackets.
TEST(MidiMacFactory, TypeCodeTypeNamesAndManufacturerSuffix) {
  MidiMacFactory* factory = MidiMacFactory::instance();
  EXPECT_EQ(factory->GetType(), 0x4944494Du);
  EXPECT_EQ(factory->GetTypeName(true), "MIDI Input");
  EXPECT_EQ(factory->GetTypeName(false), "MIDI Output");
  EXPECT_EQ(MidiMacFactory::GetNameManufacturerSuffix(""), "");
  EXPECT_EQ(MidiMacFactory::GetNameManufacturerSuffix("Maker"), " (Maker)");
}

TEST(MidiMacFactory, TheFactoryCannotBeMadeAgainAfterShutdownDeletedIt) {
  // Asked before the first instance() call, since that call creates the factory. The test
  // therefore needs a start where no factory exists yet.
  EXPECT_FALSE(MidiMacFactory::IsInstanceAllocated());
  MidiMacFactory* factory = MidiMacFactory::instance();
  EXPECT_EQ(MidiMacFactory::instance(), factory);
  EXPECT_TRUE(MidiMacFactory::IsInstanceAllocated());
  // The shutdown deletes the factory, and from then on instance() throws instead of making a
  // second one.
  YeloSystem::shutdown();
  EXPECT_FALSE(MidiMacFactory::IsInstanceAllocated());
  try {
    MidiMacFactory::instance();
    FAIL() << "made again";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "Cannot re-instanciate MidiMacFactory!");
  }
}

TEST(MidiMacFactory, TheManagerGetsTheFactoryWhenItIsSetUpAndLosesItWhenTheFactoryGoes) {
  MidiManager* manager = MidiManager::instance();
  // Nothing in this test has called MidiMacFactory::instance() yet, so an existing factory shows
  // that setting up the manager made it. Asking after the next line would prove nothing, because
  // instance() creates a missing factory itself.
  ASSERT_TRUE(MidiMacFactory::IsInstanceAllocated());
  EXPECT_EQ(manager->GetFactory(kMidiTypeCoreMidi), MidiMacFactory::instance());
  // Deleting the factory directly must also take it out of the manager, which would otherwise hand
  // out a dangling pointer.
  delete MidiMacFactory::instance();
  EXPECT_EQ(manager->GetFactory(kMidiTypeCoreMidi), nullptr);
}

}  // namespace
}  // namespace midi_mac_test
