/*
 * Checks the value object that identifies a MIDI device: how it is copied, compared, and turned
 * into a device. Two kinds of comparison are kept apart, an exact one over the stored fields and a
 * looser one meant to recognise a device again. Descriptors are either built directly or taken
 * from a fake factory, because the duplicate counter is set while the factory numbers its list.
 * The descriptors keep a plain pointer to their factory, so each test declares the factory before
 * what refers to it, and it is destroyed last.
 */
#include "midi/MidiDeviceDescriptor.h"

#include <gtest/gtest.h>

#include <memory>

#include "MidiDeviceFakes.h"
#include "base/YList.h"

using midi_fakes::FakeFactory;
using midi_fakes::FakeInput;
using midi_fakes::FakeOutput;

namespace {

using Owned = std::unique_ptr<MidiDeviceDescriptor>;

// Descriptors as the factory numbers them: the inputs' device list.
YOwnedList<MidiDeviceDescriptor*>* numberedInputs(FakeFactory& factory,
                                                  std::vector<midi_fakes::DeviceSpec> specs) {
  // The specs must be in place before the query below, since the fake reads them during the
  // rebuild.
  factory.inputs = std::move(specs);
  // A stamp of 0 means there is no cache, so the next query rebuilds from the new specs even if
  // the factory was queried a moment ago.
  factory.SetCacheTimeStamp(0);
  // The caller owns the returned list, and the list owns the clones in it. They stay valid when
  // the factory rebuilds its cache.
  auto* list = new YOwnedList<MidiDeviceDescriptor*>;
  factory.GetDeviceList(true, *list);
  return list;
}

}  // namespace

TEST(MidiDeviceDescriptor, DefaultIsAnOutputWithoutFactoryOrDevice) {
  MidiDeviceDescriptor descriptor;
  EXPECT_EQ(nullptr, descriptor.GetFactory());
  EXPECT_FALSE(descriptor.IsInput());
  EXPECT_EQ(0, descriptor.GetIndex());
  EXPECT_EQ("", descriptor.GetName());
  EXPECT_EQ(0u, descriptor.GetType());
  EXPECT_EQ("", descriptor.GetTypeName());
  // Without a factory nothing can make a device, and the create methods answer null instead of
  // failing.
  EXPECT_EQ(nullptr, descriptor.CreateDevice());
  EXPECT_EQ(nullptr, descriptor.CreateOutputDevice());
  // The direction is right here, so the null result below comes from the missing factory alone.
  MidiDeviceDescriptor byName(nullptr, true, -1, "Keys", "", "", "");
  EXPECT_EQ(nullptr, byName.CreateInputDevice());
}

// The second of two equal names is used for the clone because its counter is not 0. A copy that
// lost the counter would show the name "Keys" instead of "Keys (2)".
TEST(MidiDeviceDescriptor, CloneAndAssignFromCopyEveryField) {
  FakeFactory factory;
  std::unique_ptr<YOwnedList<MidiDeviceDescriptor*>> list(
      numberedInputs(factory, {{"Keys", "s1", "i1", "pub"}, {"Keys", "s2", "i2", ""}}));
  const MidiDeviceDescriptor* second = (*list)[1];
  ASSERT_EQ(2, second->GetDuplicateCounter());

  Owned clone(second->Clone());
  EXPECT_TRUE(clone->IsEqual(second));
  EXPECT_EQ("Keys (2)", clone->GetName());
  EXPECT_EQ(&factory, clone->GetFactory());

  MidiDeviceDescriptor target;
  // The target starts as a default output without factory, so direction, factory and strings all
  // have to be overwritten for the comparison to hold.
  target.AssignFrom(*(*list)[0]);
  EXPECT_TRUE(target.IsEqual((*list)[0]));
  EXPECT_EQ("pub", target.GetPublicName());
  EXPECT_EQ("s1", target.GetSerialId());
  EXPECT_EQ("i1", target.GetInterfaceId());
  EXPECT_TRUE(target.IsInput());
}

// Exact equality: each entry below differs from the base in one field. Letter case counts here
// even in the serial and interface ids, unlike in Matches.
TEST(MidiDeviceDescriptor, IsEqualComparesEveryFieldAndTheFactoryPointer) {
  FakeFactory factory, other;
  const MidiDeviceDescriptor base(&factory, true, 3, "Keys", "s", "i", "p");
  // The temporary owner lives until the end of the full expression, so the clone is still alive
  // during the comparison and is freed after it.
  EXPECT_TRUE(base.IsEqual(Owned(base.Clone()).get()));
  EXPECT_FALSE(base.IsEqual(nullptr));
  const MidiDeviceDescriptor different[] = {
      {&other, true, 3, "Keys", "s", "i", "p"},    {nullptr, true, 3, "Keys", "s", "i", "p"},
      {&factory, false, 3, "Keys", "s", "i", "p"}, {&factory, true, 4, "Keys", "s", "i", "p"},
      {&factory, true, 3, "keys", "s", "i", "p"},  {&factory, true, 3, "Keys", "S", "i", "p"},
      {&factory, true, 3, "Keys", "s", "I", "p"},  {&factory, true, 3, "Keys", "s", "i", "P"},
  };
  for (const MidiDeviceDescriptor& d : different) EXPECT_FALSE(base.IsEqual(&d)) << d.GetName();
}

// The looser comparison: index and public name may change between two sightings of a device, while
// direction, name and both ids have to agree. Factories rule out a match only when both sides have
// one and they differ.
TEST(MidiDeviceDescriptor, MatchesByFactoryDirectionNameAndIdentityIgnoringCase) {
  FakeFactory factory, other;
  const MidiDeviceDescriptor base(&factory, true, 3, "Keys", "serial", "iface", "p");
  struct Case {
    MidiDeviceDescriptor other;
    bool matches;
  };
  const Case cases[] = {
      {{&factory, true, 7, "Keys", "SERIAL", "IFACE", ""},
       true},  // index and public name do not count
      {{nullptr, true, 0, "Keys", "serial", "iface", ""}, true},  // one side without factory
      {{&other, true, 3, "Keys", "serial", "iface", "p"}, false},
      {{&factory, false, 3, "Keys", "serial", "iface", "p"}, false},
      {{&factory, true, 3, "keys", "serial", "iface", "p"}, false},  // names byte for byte
      {{&factory, true, 3, "Keys", "serial2", "iface", "p"}, false},
      {{&factory, true, 3, "Keys", "serial", "", "p"}, false},
  };
  for (const Case& c : cases) {
    // The base is the side asked. That matters because the asked side decides whether identity or
    // duplicate counter is compared.
    EXPECT_EQ(c.matches, base.Matches(&c.other))
        << c.other.GetName() << " " << c.other.GetSerialId() << " " << c.other.GetInterfaceId();
  }
  EXPECT_FALSE(base.Matches(nullptr));
}

// Two devices with equal names and no ids can be told apart only by their place among the
// duplicates: the counters are 1 and 2, so the first does not match the second, while a clone that
// keeps counter 2 does.
TEST(MidiDeviceDescriptor, WithoutIdentityMatchesByDuplicateCounter) {
  FakeFactory factory;
  std::unique_ptr<YOwnedList<MidiDeviceDescriptor*>> list(
      numberedInputs(factory, {{"Keys", "", "", ""}, {"Keys", "", "", ""}}));
  const MidiDeviceDescriptor* first = (*list)[0];
  const MidiDeviceDescriptor* second = (*list)[1];
  EXPECT_FALSE(first->Matches(second));
  EXPECT_TRUE(second->Matches(Owned(second->Clone()).get()));
  // The counter test is taken when this side has no identity, whatever the
  // other side holds.
  const MidiDeviceDescriptor identified(&factory, true, 0, "Keys", "s", "i", "");
  EXPECT_FALSE(first->Matches(&identified));  // counters 1 and 0
  EXPECT_FALSE(identified.Matches(first));    // identities differ
}

// Clearing the ids on a copy makes the original, which still has them, stop matching it. The
// original is the side asked, so "s" and "i" are compared with empty strings, although the names
// and counters are still equal.
TEST(MidiDeviceDescriptor, InvalidateSerialAndInterfaceStopsTheIdentityMatch) {
  MidiDeviceDescriptor descriptor(nullptr, false, 0, "Keys", "s", "i", "");
  Owned copy(descriptor.Clone());
  // Guards the last check: the two match before the ids are cleared, so the later mismatch can
  // come only from the clearing.
  ASSERT_TRUE(copy->Matches(&descriptor));
  copy->InvalidateSerialAndInterface();
  EXPECT_EQ("", copy->GetSerialId());
  EXPECT_EQ("", copy->GetInterfaceId());
  EXPECT_FALSE(descriptor.Matches(copy.get()));
}

// A descriptor makes devices of its own direction and gives null when asked for the other.
// CreateDevice follows the direction without being told.
TEST(MidiDeviceDescriptor, MakesDevicesOfItsOwnDirectionThroughItsFactory) {
  FakeFactory factory;
  const MidiDeviceDescriptor input(&factory, true, 2, "In", "", "", "");
  const MidiDeviceDescriptor output(&factory, false, 1, "Out", "", "", "");
  EXPECT_EQ(midi_fakes::kFakeType, input.GetType());
  EXPECT_EQ("Fake In", input.GetTypeName());
  EXPECT_EQ("Fake Out", output.GetTypeName());

  std::unique_ptr<TMidiInputBase> in(input.CreateInputDevice());
  ASSERT_NE(nullptr, in);
  // The device's descriptor has equal content but another address, so the device does not depend
  // on the lifetime of the descriptor it was made from.
  EXPECT_TRUE(in->GetDescriptor()->IsEqual(&input));
  EXPECT_NE(&input, in->GetDescriptor());  // the device holds its own copy
  std::unique_ptr<TMidiOutputBase> out(output.CreateOutputDevice());
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(nullptr, input.CreateOutputDevice());
  EXPECT_EQ(nullptr, output.CreateInputDevice());
  std::unique_ptr<TMidiDeviceBase> any(output.CreateDevice());
  // The cast to the fake's type shows that the generic call on an output descriptor really reached
  // the output branch of the factory.
  EXPECT_NE(nullptr, dynamic_cast<FakeOutput*>(any.get()));
}
