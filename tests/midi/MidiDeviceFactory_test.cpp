/*
 * Checks how the factory names, caches, copies and hands out device descriptors, and how it passes
 * device errors on. A query first makes sure that the cache is fresh; if not, the factory rebuilds
 * both directions through recreateCache, numbers equal names and stamps the time. The fake counts
 * the rebuilds and takes its devices from plain records, so a changed record shows up only after
 * the next rebuild. Ageing is simulated by moving the time stamp instead of sleeping, which leaves
 * the tests depending on the real clock only for their short running time.
 */
#include "midi/MidiDeviceFactory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MidiDeviceFakes.h"
#include "base/MilliTime.h"
#include "tests/support/ErrorRecorders.h"

using midi_fakes::DeviceSpec;
using midi_fakes::FakeFactory;

namespace {

// Reads the names through the string list, the way a caller would show them, so suffixes are
// included and empty cache entries are left out.
std::vector<std::string> names(MidiDeviceFactory& factory, bool input) {
  TStringList list;
  factory.GetDeviceList(input, list);
  std::vector<std::string> result;
  for (int i = 0; i < list.GetCount(); ++i) result.push_back(list.GetString(i));
  return result;
}

// Dereferences each cached entry without a null check, so it must not be used after SetCacheCount
// has added empty entries.
std::vector<int32_t> counters(MidiDeviceFactory& factory, bool input) {
  std::vector<int32_t> result;
  for (int32_t i = 0; i < factory.GetNumDevs(input); ++i) {
    result.push_back(factory.getDevice(input, i)->GetDuplicateCounter());
  }
  return result;
}

}  // namespace

// A counter of 0 marks a name that occurs once. The first of several equal names gets counter 1
// but shows no suffix, and the later ones show theirs. Each keeps its own spelling: the third
// entry is "keys (2)", not "Keys (2)".
TEST(MidiDeviceFactory, NumbersEqualNamesIgnoringCaseInListOrder) {
  FakeFactory factory;
  factory.inputs = {{"Keys"}, {"Pads"}, {"keys"}, {"Keys"}};
  EXPECT_EQ((std::vector<std::string>{"Keys", "Pads", "keys (2)", "Keys (3)"}),
            names(factory, true));
  EXPECT_EQ((std::vector<int32_t>{1, 0, 2, 3}), counters(factory, true));
}

// An input and an output of the same name do not count as duplicates of each other, so the input
// stays at counter 0.
TEST(MidiDeviceFactory, NumbersEachDirectionOnItsOwn) {
  FakeFactory factory;
  factory.inputs = {{"Keys"}};
  factory.outputs = {{"Keys"}, {"Synth"}};
  EXPECT_EQ((std::vector<std::string>{"Keys"}), names(factory, true));
  EXPECT_EQ((std::vector<std::string>{"Keys", "Synth"}), names(factory, false));
  EXPECT_EQ((std::vector<int32_t>{0}), counters(factory, true));
}

// Twins share name, serial id and interface id, compared without case, so identity cannot tell
// them apart. The number then becomes part of the name itself and the counter goes back to 0,
// which is why the form is "Keys 2" and not "Keys (2)".
TEST(MidiDeviceFactory, GivesTwinsWithOneIdentityDistinctPlainNames) {
  FakeFactory factory;
  factory.inputs = {{"Keys", "S", "I"}, {"Keys", "s", "i"}};
  factory.outputs = {{"Keys", "S", "I"}, {"Keys", "S2", "I"}, {"Keys", "S", ""}};
  EXPECT_EQ((std::vector<std::string>{"Keys 1", "Keys 2"}), names(factory, true));
  EXPECT_EQ((std::vector<int32_t>{0, 0}), counters(factory, true));
  // Another identity, or no interface id, keeps the numbered form.
  EXPECT_EQ((std::vector<std::string>{"Keys", "Keys (2)", "Keys (3)"}), names(factory, false));
}

// Three equal devices form three pairs. Renaming pair by pair without remembering what is done
// could give a device two numbers, such as "Keys 1 2".
TEST(MidiDeviceFactory, RenamesEachTwinOnceAmongThreeEqualDevices) {
  FakeFactory factory;
  factory.inputs = {{"Keys", "S", "I"}, {"Keys", "S", "I"}, {"Keys", "S", "I"}};
  EXPECT_EQ((std::vector<std::string>{"Keys 1", "Keys 2", "Keys 3"}), names(factory, true));
}

// Age is now minus stamp in 32 bits, read as signed. 2499 - 1000 = 1499 is fresh and 1500 is not.
// Across the wrap, 0x100 - 0xFFFFFF00 gives 0x200, or 512 ms, and 0x500 gives 0x600, or 1536 ms.
// With the last pair swapped the age is -512, which counts as stale like any negative age.
TEST(MidiDeviceFactory, CacheFreshnessIsASigned32BitAgeBelow1500Ms) {
  struct Case {
    uint32_t stamp, now;
    bool fresh;
  };
  const Case cases[] = {
      {0, 0, false},  // no cache
      {0, 100, false},
      {1000, 1000, true},
      {1000, 2499, true},
      {1000, 2500, false},
      {1000, 999, false},                // the clock went backwards
      {0xFFFFFF00u, 0x00000100u, true},  // 512 ms across the wrap
      {0xFFFFFF00u, 0x00000500u, false},
      {0x00000100u, 0xFFFFFF00u, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.fresh, MidiDeviceFactory::IsCacheFresh(c.stamp, c.now)) << c.stamp << " " << c.now;
  }
}

// The device added after the first query stays unseen while the cache is fresh. The rebuild count
// rises although only inputs are asked for, because a rebuild covers both directions and the fake
// counts the output half.
TEST(MidiDeviceFactory, ReusesTheCacheForQueriesInQuickSuccession) {
  FakeFactory factory;
  factory.inputs = {{"Keys"}};
  EXPECT_EQ(1, factory.GetNumDevs(true));
  EXPECT_EQ(1, factory.rebuilds);
  factory.inputs.push_back({"Pads"});
  EXPECT_EQ(1, factory.GetNumDevs(true));
  EXPECT_EQ(1u, names(factory, true).size());
  EXPECT_EQ(1, factory.rebuilds);
  // A stamp of 0 would mean that there is no cache, so a filled cache has to carry another value.
  EXPECT_NE(0u, factory.GetCacheTimeStamp());
}

TEST(MidiDeviceFactory, RebuildsAfterClearingOrAgeingOrABackwardClock) {
  FakeFactory factory;
  factory.requireCache();
  ASSERT_EQ(1, factory.rebuilds);

  factory.SetCacheTimeStamp(0);
  factory.requireCache();
  EXPECT_EQ(2, factory.rebuilds) << "a cleared time stamp forces a rebuild";

  // Time that passes before the query only adds to the age, so it is at least 1500 and the limit
  // itself is tested without a race.
  factory.SetCacheTimeStamp(getMilliTime() - 1500);
  factory.requireCache();
  EXPECT_EQ(3, factory.rebuilds) << "a query 1500 ms after the last rebuilds";

  // Puts the stamp about a second into the future, which gives a negative age.
  factory.SetCacheTimeStamp(getMilliTime() + 1000);
  factory.requireCache();
  EXPECT_EQ(4, factory.rebuilds) << "a clock that went backwards rebuilds";

  // An age of 1000 leaves nearly 500 ms for the query to run before the cache would count as
  // stale.
  factory.SetCacheTimeStamp(getMilliTime() - 1000);
  factory.requireCache();
  EXPECT_EQ(4, factory.rebuilds) << "a query 1000 ms after the last reuses";
}

// Age runs from the last query, not from the last rebuild, so a caller that polls often enough
// keeps the same cache and the descriptors in it.
TEST(MidiDeviceFactory, StampsEveryQuerySoThatSteadyQueriesKeepTheCache) {
  FakeFactory factory;
  factory.requireCache();
  // Two queries 1000 ms apart each: 2000 ms after the rebuild, still reused.
  factory.SetCacheTimeStamp(getMilliTime() - 1000);
  factory.requireCache();
  const uint32_t restamped = factory.GetCacheTimeStamp();
  // The stamp had been set 1000 ms back, so an age below 1000 shows that the query itself wrote a
  // new one.
  EXPECT_LT(static_cast<int32_t>(getMilliTime() - restamped), 1000);
  // Moves the new stamp back by another second. Measured from the rebuild this would be 2000 ms
  // and stale; measured from the last query it is 1000 ms and fresh.
  factory.SetCacheTimeStamp(restamped - 1000);
  factory.requireCache();
  EXPECT_EQ(1, factory.rebuilds);
}

// The fake throws at its second output, after the first is already in the list. The stamp has to
// stay 0, or the next query would take the list with only "A" for a complete one.
TEST(MidiDeviceFactory, AFailedRebuildPropagatesAndIsNotReused) {
  FakeFactory factory;
  factory.outputs = {{"A"}, {"B"}};
  factory.failNextRebuild = true;
  EXPECT_THROW(factory.GetNumDevs(false), Exception);
  EXPECT_EQ(0u, factory.GetCacheTimeStamp());
  EXPECT_EQ(2, factory.GetNumDevs(false));
  // The failed attempt counts as well, because the fake counts before it throws.
  EXPECT_EQ(2, factory.rebuilds);
}

TEST(MidiDeviceFactory, FillsDescriptorListsWithOwnedClonesOverwritingAndTrimming) {
  FakeFactory factory;
  factory.outputs = {{"A", "sa", "ia"}, {"B"}};
  // A plain list with more entries than the cache: overwritten and trimmed
  // without leaks (the sanitizer checks).
  YList<MidiDeviceDescriptor*> plain;
  // Four entries against two cached devices: the first two are overwritten in place, and the call
  // deletes the other two itself, since a plain list would not.
  for (int i = 0; i < 4; ++i) plain.add(new MidiDeviceDescriptor());
  MidiDeviceDescriptor* reused = plain[0];
  factory.GetDeviceList(false, plain);
  ASSERT_EQ(2, plain.getCount());
  // The same address with new content shows that existing descriptors are assigned to, not
  // replaced. A caller's pointer into the list therefore survives, but then describes whatever
  // device is now at that position.
  EXPECT_EQ(reused, plain[0]);
  EXPECT_EQ("A", plain[0]->GetName());
  EXPECT_EQ("sa", plain[0]->GetSerialId());
  EXPECT_EQ("B", plain[1]->GetName());
  EXPECT_NE(factory.getDevice(false, 1), plain[1]);
  // What remains belongs to the caller, and this list type does not free its entries.
  for (int i = 0; i < plain.getCount(); ++i) delete plain[i];

  // An owned list with a null entry and surplus entries.
  YOwnedList<MidiDeviceDescriptor*> owned;
  // A null entry cannot be assigned to, so the call has to put a new clone in its place.
  owned.add(nullptr);
  owned.add(new MidiDeviceDescriptor());
  owned.add(new MidiDeviceDescriptor());
  factory.GetDeviceList(false, owned);
  ASSERT_EQ(2, owned.getCount());
  EXPECT_EQ("A", owned[0]->GetName());
  EXPECT_EQ("B", owned[1]->GetName());
  EXPECT_TRUE(owned[1]->IsEqual(factory.getDevice(false, 1)));
}

// The object pointer of each row carries the device index, not an address, and must not be
// dereferenced. It is needed because rows and indexes drift apart: the second device has no public
// name and is left out, so row 1 of the public list stands for device 2.
TEST(MidiDeviceFactory, ListsNamesAndPublicNamesWithTheDeviceIndexAsObject) {
  FakeFactory factory;
  factory.inputs = {{"Keys", "", "", "Keys Public"}, {"Keys"}, {"Pads", "", "", "Pads Public"}};
  TStringList list;
  // A leftover row shows that the call clears the list before filling it.
  list.Add("stale");
  factory.GetDeviceList(true, list);
  ASSERT_EQ(3, list.GetCount());
  EXPECT_EQ("Keys (2)", list.GetString(1));
  EXPECT_EQ(reinterpret_cast<void*>(2), list.GetObject(2));

  factory.GetPublicDeviceNameList(true, list);
  ASSERT_EQ(2, list.GetCount());
  EXPECT_EQ("Keys Public", list.GetString(0));
  EXPECT_EQ(reinterpret_cast<void*>(0), list.GetObject(0));
  EXPECT_EQ("Pads Public", list.GetString(1));
  EXPECT_EQ(reinterpret_cast<void*>(2), list.GetObject(1));
}

// The pointer leads to the cache's own descriptor, so repeated calls give the same address while
// the cache is reused. Indexes outside the list, negative ones included, give null.
TEST(MidiDeviceFactory, GetDeviceGivesTheCachedDescriptorOrNull) {
  FakeFactory factory;
  factory.outputs = {{"A"}};
  const MidiDeviceDescriptor* cached = factory.getDevice(false, 0);
  ASSERT_NE(nullptr, cached);
  EXPECT_EQ(cached, factory.getDevice(false, 0));
  EXPECT_EQ(nullptr, factory.getDevice(false, 1));
  EXPECT_EQ(nullptr, factory.getDevice(false, -1));
  EXPECT_EQ(nullptr, factory.getDevice(true, 0));
}

// The last argument says whether the cache may grow. Cutting works without it, from 3 to 1, but
// asking for 3 again changes nothing until it is true. The added entries are null, so code that
// walks the cache has to expect that.
TEST(MidiDeviceFactory, SetCacheCountCutsFromTheEndAndGrowsWithEmptyEntries) {
  FakeFactory factory;
  factory.inputs = {{"A"}, {"B"}, {"C"}};
  ASSERT_EQ(3, factory.GetNumDevs(true));
  factory.SetCacheCount(true, 1, false);
  EXPECT_EQ(1, factory.GetNumDevs(true));
  EXPECT_EQ("A", factory.getDevice(true, 0)->GetName());
  factory.SetCacheCount(true, 3, false);
  EXPECT_EQ(1, factory.GetNumDevs(true));
  factory.SetCacheCount(true, 3, true);
  EXPECT_EQ(3, factory.GetNumDevs(true));
  EXPECT_EQ(nullptr, factory.getDevice(true, 2));
  // Empty entries are skipped by the lists and kept empty in copies.
  EXPECT_EQ((std::vector<std::string>{"A"}), names(factory, true));
  YOwnedList<MidiDeviceDescriptor*> copies;
  factory.GetDeviceList(true, copies);
  ASSERT_EQ(3, copies.getCount());
  EXPECT_EQ(nullptr, copies[1]);
}

TEST(MidiDeviceFactory, ReportsDeviceErrorsToItsListenerWhenOneIsSet) {
  FakeFactory factory;
  factory.inputs = {{"Keys"}};
  std::unique_ptr<TMidiInputBase> device(factory.getDevice(true, 0)->CreateInputDevice());
  ASSERT_NE(nullptr, device);
  // With no listener set the error is dropped silently, and it is not kept for a listener that
  // comes later.
  device->FireMidiErrorEvent("lost before a listener");

  RecordingDeviceErrors listener;
  // The device was made before this point and still reaches the listener, so the listener is
  // looked up when an error is reported, not when a device is created.
  factory.SetErrorListener(&listener);
  EXPECT_EQ(&listener, factory.GetErrorListener());
  device->FireMidiErrorEvent("Error in virtual MIDI input: x");
  // An error need not belong to a device; the null pointer is passed on as it is.
  factory.FireMidiErrorEvent(nullptr, "direct");
  const std::vector<RecordingDeviceErrors::Error> expected = {
      {device.get(), "Error in virtual MIDI input: x"}, {nullptr, "direct"}};
  EXPECT_EQ(listener.errors(), expected);

  // A device of a descriptor without factory reports nowhere.
  midi_fakes::FakeInput orphan(MidiDeviceDescriptor(nullptr, true, -1, "Keys", "", "", ""));
  orphan.FireMidiErrorEvent("nowhere");
  EXPECT_EQ(listener.errors(), expected);
}

// The fake's CreateDevice would gladly make a device for either descriptor, so the null results
// for the wrong direction come from the factory's typed create methods.
TEST(MidiDeviceFactory, CreatesDevicesOnlyForTheAskedDirection) {
  FakeFactory factory;
  const MidiDeviceDescriptor input(&factory, true, 0, "In", "", "", "");
  const MidiDeviceDescriptor output(&factory, false, 0, "Out", "", "", "");
  EXPECT_EQ(nullptr, factory.CreateInputDevice(&output));
  EXPECT_EQ(nullptr, factory.CreateOutputDevice(&input));
  EXPECT_EQ(nullptr, factory.CreateInputDevice(nullptr));
  std::unique_ptr<TMidiInputBase> in(factory.CreateInputDevice(&input));
  EXPECT_NE(nullptr, in);
}
