// The MIDI service's objects: clients, devices and their endpoints, the
// endpoint lists, properties, ports, notices, planted failures, status
// texts and the host clock.
#include "sys/midi/MidiService.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "sys/testing/MidiServiceControl.h"
#include "tests/support/MidiServiceTestSupport.h"

namespace midi_test {
namespace {

using namespace sys;
using sys::testing::AddDevice;
using sys::testing::MidiOperation;

TEST(MidiStatusText, CoversTheServiceCodesAndNothingElse) {
  EXPECT_STREQ(MIDIStatusText(kMidiInvalidClient), "An invalid MIDIClientRef was passed.");
  EXPECT_STREQ(MIDIStatusText(kMidiNoConnection), "Attempt to close a non-existant connection.");
  EXPECT_STREQ(MIDIStatusText(kMidiIdNotUnique),
               "Attempt to set a non-unique kMIDIPropertyUniqueID on an object.");
  // Zero and codes outside the service's own give null rather than a fallback text, so a caller
  // must test the result before printing it.
  for (MIDIStatus other : {0, -50, -10829, -10844}) EXPECT_EQ(MIDIStatusText(other), nullptr);
}

// The sleep lasts at least 2 ms, so the two readings differ by at least 2,000,000. Only a lower
// bound is checked, since a busy machine may sleep longer. The conversion returns its argument
// unchanged: one unit of host time is one nanosecond.
TEST(HostTime, CountsNanosecondsForward) {
  const uint64_t before = AudioGetCurrentHostTime();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const uint64_t after = AudioGetCurrentHostTime();
  EXPECT_GE(after - before, 2'000'000u);
  EXPECT_EQ(AudioConvertNanosToHostTime(320000), 320000u);
}

TEST_F(MidiServiceTest, ClientsAreCreatedAndDisposedOnce) {
  // Without a place to store the new reference the call is refused.
  EXPECT_EQ(MIDIClientCreate(Name("x").get(), nullptr, nullptr, nullptr), kMidiBadParameter);
  const MIDIClientRef client = NewClient();
  EXPECT_NE(client, 0u);
  EXPECT_NE(NewClient(), client);
  EXPECT_EQ(MIDIClientDispose(client), kMidiOk);
  // A reference is good for one disposal; after that it is treated like one that never existed,
  // such as 0.
  EXPECT_EQ(MIDIClientDispose(client), kMidiInvalidClient);
  EXPECT_EQ(MIDIClientDispose(0), kMidiInvalidClient);
}

TEST_F(MidiServiceTest, DeviceEndpointsAreListedInOrderWithTheirEntityAndDevice) {
  const auto added = AddDevice(
      {.name = "Interface",
       .entities = {{.sources = {{"A"}, {"B"}}, .destinations = {{"C"}}}, {.sources = {{"D"}}}}});
  ASSERT_NE(added.device, 0u);
  ASSERT_EQ(added.sources.size(), 3u);
  EXPECT_EQ(MIDIGetNumberOfSources(), 3u);
  EXPECT_EQ(MIDIGetNumberOfDestinations(), 1u);
  // Sources are numbered straight through the device's entities: A and B of the first entity get 0
  // and 1, D of the second gets 2.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(MIDIGetSource(i), added.sources[i]);
  // An index one past the end answers 0 instead of failing, so a loop over endpoints can treat 0
  // as "none".
  EXPECT_EQ(MIDIGetSource(3), 0u);
  EXPECT_EQ(MIDIGetDestination(0), added.destinations[0]);
  EXPECT_EQ(MIDIGetDestination(1), 0u);

  MIDIEntityRef entity = 0;
  // D is the only source of the second entity, so climbing from it must lead to entities[1] and
  // from there to the device.
  ASSERT_EQ(MIDIEndpointGetEntity(added.sources[2], &entity), kMidiOk);
  EXPECT_EQ(entity, added.entities[1]);
  MIDIDeviceRef device = 0;
  ASSERT_EQ(MIDIEntityGetDevice(entity, &device), kMidiOk);
  EXPECT_EQ(device, added.device);
  EXPECT_EQ(StringProperty(added.sources[1], MidiProperty::kName), U"B");
}

TEST_F(MidiServiceTest, RemovingADeviceMovesTheEndpointsBehindItDown) {
  const auto first = AddKeyboard("One");
  const auto second = AddKeyboard("Two");
  const auto third = AddKeyboard("Three");
  ASSERT_EQ(MIDIGetNumberOfSources(), 3u);

  EXPECT_EQ(sys::testing::RemoveDevice(second.device), kMidiOk);
  EXPECT_EQ(MIDIGetNumberOfSources(), 2u);
  // An index is a position, not an identity: with "Two" gone, the source of "Three" moves from 2
  // to 1 while its reference stays the same. Code that keeps an index across a removal would reach
  // another endpoint.
  EXPECT_EQ(MIDIGetSource(0), first.sources[0]);
  EXPECT_EQ(MIDIGetSource(1), third.sources[0]);
  EXPECT_EQ(MIDIGetDestination(1), third.destinations[0]);
  EXPECT_EQ(MIDIGetSource(2), 0u);
  EXPECT_EQ(sys::testing::RemoveDevice(second.device), kMidiObjectNotFound);
  // Reading from an endpoint that went with its device fails, and the helper shows the failing
  // status as text in place of a name.
  EXPECT_EQ(StringProperty(second.sources[0], MidiProperty::kName), U"<-10842>");
}

TEST_F(MidiServiceTest, EndpointsInheritTextsAndSysexSpeedButNotTheUniqueId) {
  const auto added =
      AddDevice({.name = "Box",
                 .model = "Interface",
                 .manufacturer = "Maker",
                 .uniqueId = 0x1234,
                 .maxSysExSpeed = 6250,
                 .entities = {{.uniqueId = 0x5678, .destinations = {{"Port 1", 0x9ABC}, {""}}}}});
  // Port 1 has a name and an id of its own but neither model nor manufacturer; those come from the
  // device, two levels up past the entity.
  const MIDIEndpointRef port1 = added.destinations[0];
  EXPECT_EQ(StringProperty(port1, MidiProperty::kName), U"Port 1");
  EXPECT_EQ(StringProperty(port1, MidiProperty::kModel), U"Interface");
  EXPECT_EQ(StringProperty(port1, MidiProperty::kManufacturer), U"Maker");
  EXPECT_EQ(StringProperty(added.destinations[1], MidiProperty::kName), U"Box");

  int32_t value = 0;
  ASSERT_EQ(MIDIObjectGetIntegerProperty(port1, MidiProperty::kMaxSysExSpeed, &value), kMidiOk);
  EXPECT_EQ(value, 6250);
  ASSERT_EQ(MIDIObjectGetIntegerProperty(port1, MidiProperty::kUniqueId, &value), kMidiOk);
  EXPECT_EQ(value, 0x9ABC);
  ASSERT_EQ(MIDIObjectGetIntegerProperty(added.entities[0], MidiProperty::kUniqueId, &value),
            kMidiOk);
  EXPECT_EQ(value, 0x5678);
  // This destination was given no id. Inheritance would show the entity's 0x5678, so a different,
  // nonzero value proves that it received one of its own.
  ASSERT_EQ(MIDIObjectGetIntegerProperty(added.destinations[1], MidiProperty::kUniqueId, &value),
            kMidiOk);
  EXPECT_NE(value, 0x5678);
  EXPECT_NE(value, 0);

  // The new name shows through the endpoint at once, so an inherited name must follow the device
  // and not stay as it was when the device was added.
  EXPECT_EQ(sys::testing::RenameObject(added.device, "Renamed"), kMidiOk);
  EXPECT_EQ(StringProperty(added.destinations[1], MidiProperty::kName), U"Renamed");
}

TEST_F(MidiServiceTest, PropertyErrorsAreReportedAndChangeNothing) {
  const MIDIClientRef client = NewClient();
  MIDIEndpointRef source = 0;
  ASSERT_EQ(MIDISourceCreate(client, Name("Virtual").get(), &source), kMidiOk);
  const auto device = AddKeyboard("Keys");
  // The keyboard's id is read here so that the virtual source can be given the same one below and
  // collide with it.
  int32_t deviceId = 0;
  ASSERT_EQ(MIDIObjectGetIntegerProperty(device.device, MidiProperty::kUniqueId, &deviceId),
            kMidiOk);

  // 77 and the null text are markers: the failing reads that follow must leave both outputs as
  // they are.
  int32_t value = 77;
  SystemStringRef text = nullptr;
  // A virtual source has no device to inherit a model from, so a property that was never set is
  // unknown.
  EXPECT_EQ(MIDIObjectGetStringProperty(source, MidiProperty::kModel, &text), kMidiUnknownProperty);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(MIDIObjectGetIntegerProperty(source, MidiProperty::kName, &value),
            kMidiWrongPropertyType);
  EXPECT_EQ(MIDIObjectGetIntegerProperty(0xDEAD, MidiProperty::kUniqueId, &value),
            kMidiObjectNotFound);
  // A client reference is valid for the client calls, yet it is not an object with properties.
  EXPECT_EQ(MIDIObjectGetIntegerProperty(client, MidiProperty::kUniqueId, &value),
            kMidiObjectNotFound);
  EXPECT_EQ(value, 77);
  EXPECT_EQ(MIDIObjectSetStringProperty(source, MidiProperty::kUniqueId, Name("1").get()),
            kMidiWrongPropertyType);
  EXPECT_EQ(MIDIObjectSetStringProperty(source, MidiProperty::kName, nullptr), kMidiBadParameter);
  EXPECT_EQ(MIDIObjectSetIntegerProperty(source, MidiProperty::kUniqueId, deviceId),
            kMidiIdNotUnique);
  // An id must be unique against the objects already present and also within the description being
  // added: "Self" uses 9 for both the device and its entity. A refused device comes back as
  // reference 0.
  EXPECT_EQ(sys::testing::AddDevice({.name = "Twin", .uniqueId = deviceId}).device, 0u);
  EXPECT_EQ(sys::testing::AddDevice({.name = "Self", .uniqueId = 9, .entities = {{.uniqueId = 9}}})
                .device,
            0u);
  // The two are the virtual source and the keyboard's own.
  EXPECT_EQ(MIDIGetNumberOfSources(), 2u);

  EXPECT_EQ(MIDIObjectSetStringProperty(source, MidiProperty::kManufacturer, Name("Maker").get()),
            kMidiOk);
  EXPECT_EQ(StringProperty(source, MidiProperty::kManufacturer), U"Maker");
  // A large speed is stored and read back as given, without being clamped.
  EXPECT_EQ(MIDIObjectSetIntegerProperty(source, MidiProperty::kMaxSysExSpeed, 0x400000), kMidiOk);
  ASSERT_EQ(MIDIObjectGetIntegerProperty(source, MidiProperty::kMaxSysExSpeed, &value), kMidiOk);
  EXPECT_EQ(value, 0x400000);
}

TEST_F(MidiServiceTest, VirtualEndpointsJoinTheListsAndHaveNoEntity) {
  // The keyboard is added first and takes index 0 in both lists, which puts the virtual endpoints
  // at index 1.
  const auto device = AddKeyboard("Keys");
  const MIDIClientRef client = NewClient();
  Recorder recorder;
  MIDIEndpointRef source = 0, destination = 0;
  ASSERT_EQ(MIDISourceCreate(client, Name("My In").get(), &source), kMidiOk);
  ASSERT_EQ(
      MIDIDestinationCreate(client, Name("My Out").get(), &Recorder::Read, &recorder, &destination),
      kMidiOk);
  // A destination needs a read procedure. The call is handed the variable that already holds the
  // good destination, and the checks below still rely on that value, so a refusal must not
  // overwrite it.
  EXPECT_EQ(MIDIDestinationCreate(client, Name("x").get(), nullptr, nullptr, &destination),
            kMidiBadParameter);
  EXPECT_EQ(MIDIGetSource(1), source);
  EXPECT_EQ(MIDIGetDestination(1), destination);
  EXPECT_EQ(StringProperty(destination, MidiProperty::kName), U"My Out");
  // Nobody outside the process sees them.
  EXPECT_TRUE(MIDIGetOwnPorts().empty());
  EXPECT_FALSE(MIDIServiceReachesJack());

  MIDIEntityRef entity = 0;
  EXPECT_EQ(MIDIEndpointGetEntity(source, &entity), kMidiObjectNotFound);
  EXPECT_EQ(entity, 0u);
  // Only virtual endpoints can be disposed of one by one; one that belongs to a device leaves with
  // the device.
  EXPECT_EQ(MIDIEndpointDispose(device.sources[0]), kMidiInvalidEndpoint);

  EXPECT_EQ(MIDIEndpointDispose(source), kMidiOk);
  EXPECT_EQ(MIDIEndpointDispose(source), kMidiInvalidEndpoint);
  EXPECT_EQ(MIDIGetNumberOfSources(), 1u);
  EXPECT_EQ(MIDIClientDispose(client), kMidiOk);  // takes its destination along
  EXPECT_EQ(MIDIGetNumberOfDestinations(), 1u);
  EXPECT_EQ(MIDIGetDestination(0), device.destinations[0]);
}

TEST_F(MidiServiceTest, PortAndConnectionErrorsNameTheWrongArgument) {
  const auto device = AddKeyboard("Keys");
  const MIDIClientRef client = NewClient();
  Recorder recorder;
  const MIDIPortRef input = NewInputPort(client, &Recorder::Read, &recorder);
  const MIDIPortRef output = NewOutputPort(client);
  MIDIPortRef port = 0;
  EXPECT_EQ(MIDIInputPortCreate(0xBAD, Name("p").get(), &Recorder::Read, nullptr, &port),
            kMidiInvalidClient);
  EXPECT_EQ(MIDIInputPortCreate(client, Name("p").get(), nullptr, nullptr, &port),
            kMidiBadParameter);
  EXPECT_EQ(port, 0u);

  const MIDIEndpointRef source = device.sources[0], destination = device.destinations[0];
  // Each call has one wrong argument and the rest valid, so the status can only be about that
  // argument: the port's direction, the endpoint's direction, or an unknown reference.
  EXPECT_EQ(MIDIPortConnectSource(output, source, nullptr), kMidiInvalidPort);
  EXPECT_EQ(MIDIPortConnectSource(input, destination, nullptr), kMidiWrongEndpointType);
  EXPECT_EQ(MIDIPortConnectSource(input, 0xBAD, nullptr), kMidiInvalidEndpoint);
  // Disconnecting is an error before the connection is made and again after it is undone, so a
  // disconnect is not idempotent.
  EXPECT_EQ(MIDIPortDisconnectSource(input, source), kMidiNoConnection);
  EXPECT_EQ(MIDIPortConnectSource(input, source, nullptr), kMidiOk);
  EXPECT_EQ(MIDIPortDisconnectSource(input, source), kMidiOk);
  EXPECT_EQ(MIDIPortDisconnectSource(input, source), kMidiNoConnection);

  MIDIPacketListBuffer list(272);
  const uint8_t note[] = {0x90, 0x40, 0x40};
  // MIDIPacketListInit returns the first packet position, which the add needs. As an argument it
  // is evaluated before the call, so the list is initialised in time. The packet is a three-byte
  // note-on with time stamp 0.
  MIDIPacketListAdd(list.list(), list.size(), MIDIPacketListInit(list.list()), 0, 3, note);
  EXPECT_EQ(MIDISend(input, destination, list.list()), kMidiInvalidPort);
  EXPECT_EQ(MIDISend(output, source, list.list()), kMidiWrongEndpointType);
  EXPECT_EQ(MIDISend(output, 0, list.list()), kMidiInvalidEndpoint);
  EXPECT_EQ(MIDISend(output, destination, nullptr), kMidiBadParameter);
  // Preparing a destination checks what a send checks, and sends nothing.
  EXPECT_EQ(MIDIPortPrepareDestination(input, destination), kMidiInvalidPort);
  EXPECT_EQ(MIDIPortPrepareDestination(output, source), kMidiWrongEndpointType);
  EXPECT_EQ(MIDIPortPrepareDestination(output, 0xBAD), kMidiInvalidEndpoint);
  EXPECT_EQ(MIDIPortPrepareDestination(output, destination), kMidiOk);
  // The service is left to finish its work before the log is read, so that a packet sent by
  // mistake would show up.
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(sys::testing::SentTo(destination).empty());
  EXPECT_EQ(MIDIReceived(source, list.list()), kMidiInvalidEndpoint);  // not a virtual source
  EXPECT_EQ(MIDIFlushOutput(0xBAD), kMidiInvalidEndpoint);

  EXPECT_EQ(MIDIPortDispose(input), kMidiOk);
  EXPECT_EQ(MIDIPortDispose(input), kMidiInvalidPort);
  EXPECT_EQ(MIDIClientDispose(client), kMidiOk);
  EXPECT_EQ(MIDIPortDispose(output), kMidiInvalidPort);  // went with its client
}

// ---- notices ---------------------------------------------------------------

struct NoticeLog {
  // The mutex guards both vectors, which the notification thread fills while the test thread
  // waits. They grow together: threads[i] is the thread that delivered notices[i].
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<MIDINotification> notices;
  std::vector<std::thread::id> threads;

  static void Notify(const MIDINotification& notice, void* refCon) {
    auto* log = static_cast<NoticeLog*>(refCon);
    std::lock_guard lock(log->mutex);
    log->notices.push_back(notice);
    log->threads.push_back(std::this_thread::get_id());
    log->cv.notify_all();
  }
  // Returns false on timeout. The condition is "at least", so surplus notices do not make it fail;
  // a test that wants an exact number must compare the size afterwards.
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kTimeout, [&] { return notices.size() >= count; });
  }
};

TEST_F(MidiServiceTest, AddingAndRemovingObjectsSendsNoticesOnTheNotificationThread) {
  // The log is declared before the client that writes to it and has to outlive it.
  NoticeLog log;
  const MIDIClientRef listener = NewClient(&NoticeLog::Notify, &log);
  const MIDIClientRef other = NewClient();
  const auto device = AddKeyboard("Keys");
  MIDIEndpointRef source = 0;
  ASSERT_EQ(MIDISourceCreate(other, Name("V").get(), &source), kMidiOk);
  ASSERT_EQ(sys::testing::RemoveDevice(device.device), kMidiOk);
  // Disposing of the client takes its virtual source along, which causes the fourth notice.
  // Clients coming and going cause none themselves.
  ASSERT_EQ(MIDIClientDispose(other), kMidiOk);

  ASSERT_TRUE(log.WaitFor(4));
  // Waiting for idle after the fourth notice gives a surplus fifth the chance to arrive and be
  // counted. It has to happen before the lock is taken, because the callback needs the same mutex.
  ASSERT_TRUE(Idle());
  std::lock_guard lock(log.mutex);
  ASSERT_EQ(log.notices.size(), 4u);
  const struct {
    int32_t id;
    MIDIObjectRef child;
    // A device is announced once, as a whole; its endpoints get no notices of their own. The order
    // is that of the calls above.
    MidiObjectType type;
  } expected[] = {{kMidiNoticeObjectAdded, device.device, MidiObjectType::kDevice},
                  {kMidiNoticeObjectAdded, source, MidiObjectType::kSource},
                  {kMidiNoticeObjectRemoved, device.device, MidiObjectType::kDevice},
                  {kMidiNoticeObjectRemoved, source, MidiObjectType::kSource}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log.notices[i].messageID, expected[i].id);
    EXPECT_EQ(log.notices[i].child, expected[i].child);
    EXPECT_EQ(log.notices[i].childType, expected[i].type);
    EXPECT_EQ(log.notices[i].parent, 0u);
    EXPECT_NE(log.threads[i], std::this_thread::get_id());
  }
  EXPECT_EQ(MIDIClientDispose(listener), kMidiOk);
}

struct BlockingNotice {
  // Two gates hold the first callback in place: it opens `entered` to say that it is running, then
  // waits until the test opens `release`.
  Gate entered, release;
  // `calls` counts callbacks begun and `finished` those that ran to their end; between the two
  // gates they read 1 and 0.
  std::atomic<int> calls{0};
  std::atomic<int> finished{0};
  static void Notify(const MIDINotification&, void* refCon) {
    auto* self = static_cast<BlockingNotice*>(refCon);
    // The increment yields the old value, so only the first callback sees 0 and blocks; later ones
    // would run straight through.
    if (self->calls++ == 0) {
      self->entered.Open();
      self->release.Wait();
    }
    ++self->finished;
  }
};

TEST_F(MidiServiceTest, DisposingAClientWaitsForItsNoticeAndDropsTheRest) {
  // Allocated on the heap so that it can be deleted while the service lives on: once the dispose
  // call has returned, no callback may touch it.
  auto* notices = new BlockingNotice;
  const MIDIClientRef client = NewClient(&BlockingNotice::Notify, notices);
  AddKeyboard("A");
  AddKeyboard("B");
  AddKeyboard("C");
  // From here on the notice for "A" is inside its callback, and those for "B" and "C" cannot be
  // delivered before it ends.
  ASSERT_TRUE(notices->entered.Wait());

  std::atomic<int> finishedAtReturn{-1};
  // Disposal blocks until the running callback ends, and that needs `release`, which this thread
  // opens. Called from here directly, it would wait for something only the caller can do.
  std::thread disposer([&] {
    EXPECT_EQ(MIDIClientDispose(client), kMidiOk);
    // Taken right after the return: 1 means that disposal waited for the callback, 0 that it came
    // back early, and -1 that this line was never reached.
    finishedAtReturn = notices->finished.load();
  });
  // Give the disposer time to reach its wait; one that does not wait
  // returns meanwhile and is caught below.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  notices->release.Open();
  disposer.join();
  EXPECT_EQ(finishedAtReturn, 1);
  // One call in all: the notices still waiting for "B" and "C" were dropped with the client.
  EXPECT_EQ(notices->calls, 1);
  delete notices;
  // One more device after the deletion: a client still on the notification list would now be
  // called with a dangling pointer.
  AddKeyboard("D");
  EXPECT_TRUE(Idle());
}

// ---- planted failures ------------------------------------------------------

TEST_F(MidiServiceTest, APlantedFailureFailsOnlyTheNextCallOfItsOperation) {
  const auto device = AddKeyboard("Keys");
  const MIDIClientRef client = NewClient();
  const MIDIPortRef output = NewOutputPort(client);
  Recorder recorder;
  const MIDIPortRef input = NewInputPort(client, &Recorder::Read, &recorder);
  MIDIPacketListBuffer list(272);
  const uint8_t note[] = {0x90, 0x40, 0x40};
  MIDIPacketListAdd(list.list(), list.size(), MIDIPacketListInit(list.list()), 0, 3, note);

  // Each case pairs an operation with a call that succeeds when nothing is planted, so a failure
  // can only come from the plant.
  const struct {
    MidiOperation operation;
    std::function<MIDIStatus()> call;
  } cases[] = {
      {MidiOperation::kClientCreate,
       [] {
         MIDIClientRef c = 0;
         return MIDIClientCreate(Name("c").get(), nullptr, nullptr, &c);
       }},
      {MidiOperation::kOutputPortCreate,
       [&] {
         MIDIPortRef p = 0;
         return MIDIOutputPortCreate(client, Name("p").get(), &p);
       }},
      {MidiOperation::kPortConnectSource,
       [&] { return MIDIPortConnectSource(input, device.sources[0], nullptr); }},
      {MidiOperation::kSend, [&] { return MIDISend(output, device.destinations[0], list.list()); }},
      {MidiOperation::kPortPrepareDestination,
       [&] { return MIDIPortPrepareDestination(output, device.destinations[0]); }},
      {MidiOperation::kGetIntegerProperty,
       [&] {
         int32_t v = 0;
         return MIDIObjectGetIntegerProperty(device.device, MidiProperty::kUniqueId, &v);
       }},
      {MidiOperation::kSourceCreate,
       [&] {
         MIDIEndpointRef s = 0;
         return MIDISourceCreate(client, Name("s").get(), &s);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.operation));
    // Counted before the failing call and compared before the second one, since the source
    // creation case adds a source when it succeeds.
    const uint32_t sources = MIDIGetNumberOfSources();
    sys::testing::FailNextCall(c.operation, kMidiServerCommunication);
    EXPECT_EQ(c.call(), kMidiServerCommunication);
    EXPECT_EQ(MIDIGetNumberOfSources(), sources);
    // The first call used the plant up, so the same call now goes through.
    EXPECT_EQ(c.call(), kMidiOk);
  }
  ASSERT_TRUE(Idle());
  EXPECT_EQ(sys::testing::SentTo(device.destinations[0]).size(), 1u);  // the one send that worked
}

TEST_F(MidiServiceTest, AFailedClientCreationLeavesTheOutputAlone) {
  // The planted status is passed on as it is, whatever its number, and the output keeps its 0.
  sys::testing::FailNextCall(MidiOperation::kClientCreate, -10839);
  MIDIClientRef client = 0;
  EXPECT_EQ(MIDIClientCreate(Name("c").get(), nullptr, nullptr, &client), -10839);
  EXPECT_EQ(client, 0u);
  sys::testing::FailNextCall(MidiOperation::kEndpointGetEntity, kMidiObjectNotFound);
  MIDIEntityRef entity = 0;
  // The keyboard is added after the failure was planted, while the arguments are evaluated. That
  // does not use the plant up, because it is tied to one operation. A keyboard's source does have
  // an entity, so the error is the planted one.
  EXPECT_EQ(MIDIEndpointGetEntity(AddKeyboard("K").sources[0], &entity), kMidiObjectNotFound);
  EXPECT_EQ(entity, 0u);
}

}  // namespace
}  // namespace midi_test
