// The virtual-port library: publishing ports with their names and ids, the
// port-info records, adding and removing ports, connections and sending out
// of our virtual sources.
#include "midi/YMidiLib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "MidiDeviceFakes.h"
#include "YMidiLibTestSupport.h"
#include "base/AutoDelete.h"
#include "midi/MidiManager.h"
#include "sys/midi/HostTime.h"

namespace ymidi_test {
namespace {

using sys::testing::HeardBy;
using sys::testing::ListenAsOtherProgram;
using sys::testing::MidiOperation;

// Calls the library's public functions and checks the effect from outside: endpoints are looked up
// by name, their properties read with the helpers below, and sent data is heard by a listener
// posing as another program. Tests of sending go through AddPort, Connect and the handle it
// returns; the listener must be attached before the send, and Idle must return before HeardBy is
// asked. Service errors are provoked with FailNextCall. The fixture removes the ports after each
// test, so that indexes and counts start at 0 again. The last test needs no service and covers
// version, message lengths and error texts.
int32_t integerProperty(sys::MIDIObjectRef object, sys::MidiProperty key) {
  int32_t value = -1;
  EXPECT_EQ(sys::MIDIObjectGetIntegerProperty(object, key, &value), sys::kMidiOk);
  return value;
}

std::u32string stringProperty(sys::MIDIObjectRef object, sys::MidiProperty key) {
  sys::SystemStringRef value = nullptr;
  if (sys::MIDIObjectGetStringProperty(object, key, &value) != sys::kMidiOk) return U"<none>";
  std::u32string text = sys::StringGetUTF32(value);
  sys::StringRelease(value);
  return text;
}

class YMidiPortsTest : public YMidiLibTest {
 protected:
  // Removal by index 0 empties the list because the later ports move down each time.
  void TearDown() override {
    while (YMIDI_GetPortCount() > 0) Manager::instance().removePortAtIndex(0);
    YeloSystem::shutdown();
  }
};

TEST_F(YMidiPortsTest, AddedPortsPublishTheirNamedEndpointsWithManufacturerSpeedAndUniqueIds) {
  Record first(L"YelosOvanti0100", L"Yelo's Ovanti 1", L"Yelo's Ovanti 1 Dest", 3);
  Record second(L"YelosOvanti0101", L"Yelo's Ovanti 2", L"Yelo's Ovanti 2 Dest", 3);
  AddPort(first);
  AddPort(second);

  EXPECT_EQ(YMIDI_GetPortCount(), 2);
  EXPECT_EQ(first.info.index, 0);
  EXPECT_EQ(second.info.index, 1);
  EXPECT_GT(first.info.serial, 0);
  // Serials are compared with each other, as the first value is left open apart from being above
  // 0.
  EXPECT_EQ(second.info.serial, first.info.serial + 1);

  std::vector<int32_t> ids;
  for (const auto& [source, name] :
       {std::pair{true, U"Yelo's Ovanti 1"}, std::pair{false, U"Yelo's Ovanti 1 Dest"},
        std::pair{true, U"Yelo's Ovanti 2"}, std::pair{false, U"Yelo's Ovanti 2 Dest"}}) {
    // The IDs collected so far number the endpoints: "destination 1" is the second one looked at.
    SCOPED_TRACE(std::string(source ? "source " : "destination ") + std::to_string(ids.size()));
    const sys::MIDIEndpointRef endpoint = EndpointNamed(source, name);
    ASSERT_NE(endpoint, 0u);
    EXPECT_EQ(stringProperty(endpoint, sys::MidiProperty::kManufacturer), U"Yelo");
    EXPECT_EQ(integerProperty(endpoint, sys::MidiProperty::kMaxSysExSpeed), 4194304);
    ids.push_back(integerProperty(endpoint, sys::MidiProperty::kUniqueId));
    EXPECT_NE(ids.back(), 0);
    // Compares the newest ID with the earlier ones, so after the fourth endpoint each pair has
    // been checked.
    for (std::size_t i = 0; i + 1 < ids.size(); ++i) EXPECT_NE(ids[i], ids.back());
  }
}

TEST_F(YMidiPortsTest, ThePortTypeDecidesWhichEndpointsExistAndMissingNamesGetDefaults) {
  Record sourceOnly(L"S", L"Only Source", L"", 1);
  Record destinationOnly(L"D", L"", L"Only Destination", 2);
  // Type 0 publishes nothing, even though both names are given.
  Record neither(L"N", L"Nothing In", L"Nothing Out", 0);
  Record unnamed(L"U", L"", L"", 3);
  for (Record* record : {&sourceOnly, &destinationOnly, &neither, &unnamed}) AddPort(*record);

  EXPECT_NE(EndpointNamed(true, U"Only Source"), 0u);
  EXPECT_NE(EndpointNamed(false, U"Only Destination"), 0u);
  EXPECT_EQ(EndpointNamed(true, U"Nothing In"), 0u);
  EXPECT_EQ(EndpointNamed(false, U"Nothing Out"), 0u);
  EXPECT_NE(EndpointNamed(true, U"unnamed In"), 0u);
  EXPECT_NE(EndpointNamed(false, U"unnamed Out"), 0u);
  // The two sources are "Only Source" and the default-named one; the destinations pair up in the
  // same way.
  EXPECT_EQ(sys::MIDIGetNumberOfSources(), 2u);
  EXPECT_EQ(sys::MIDIGetNumberOfDestinations(), 2u);

  // In the order of adding, which is also the order of the indexes.
  const std::vector<int32_t> types = {1, 2, 0, 3};
  for (int32_t i = 0; i < 4; ++i) {
    YMIDI_PORT_INFO* info = nullptr;
    ASSERT_EQ(YMIDI_GetPortInfo(i, &info), kYMIDINoError);
    EXPECT_EQ(info->type, types[i]) << i;
    // GetPortInfo hands out a record that the caller has to give back with YMIDI_DestroyInfo.
    EXPECT_EQ(YMIDI_DestroyInfo(info), kYMIDINoError);
  }
}

TEST_F(YMidiPortsTest, APortInfoRecordIsOneBlockWithItsStringsAfterTheHeader) {
  Record record(L"YelosOvanti0100", L"Yelo's Ovanti 1", L"To Yelo's Ovanti 1", 2);
  AddPort(record);
  YMIDI_PORT_INFO* info = nullptr;
  ASSERT_EQ(YMIDI_GetPortInfo(0, &info), kYMIDINoError);

  EXPECT_EQ(info->version, 0x1001);
  EXPECT_EQ(info->type, 2);
  EXPECT_EQ(info->index, 0);
  EXPECT_EQ(info->serial, record.info.serial);
  // The ID starts right after the header; a port without source has no IN
  // name pointer, but its IN name is still stored between ID and OUT name.
  const wchar_t* id = reinterpret_cast<const wchar_t*>(info + 1);
  EXPECT_EQ(info->ID, id);
  EXPECT_EQ(std::wstring(info->ID), L"YelosOvanti0100");
  EXPECT_EQ(info->inName, nullptr);
  // The strings follow each other with their terminators: the ID has 15 characters, so the IN name
  // starts 16 characters after it, and the OUT name at 32.
  const wchar_t* in = id + std::wcslen(id) + 1;
  EXPECT_EQ(std::wstring(in), L"Yelo's Ovanti 1");
  EXPECT_EQ(info->outName, in + std::wcslen(in) + 1);
  EXPECT_EQ(std::wstring(info->outName), L"To Yelo's Ovanti 1");
  EXPECT_EQ(info->outName[std::wcslen(info->outName)], L'\0');
  EXPECT_EQ(YMIDI_DestroyInfo(info), kYMIDINoError);
}

TEST_F(YMidiPortsTest, BadRecordsAndIndexesAreRefusedWithoutChangingAnything) {
  Record good(L"Good", L"In", L"Out", 3);
  AddPort(good);

  Record wrongVersion(L"Other", L"A", L"B", 3);
  wrongVersion.info.version = 0x1000;
  Record emptyId(L"", L"A", L"B", 3);
  Record nullId(L"X", L"A", L"B", 3);
  nullId.info.ID = nullptr;
  // Shares just the ID with the first port; the different names would show if it were published by
  // mistake.
  Record duplicate(L"Good", L"Second In", L"Second Out", 3);
  const struct {
    const char* what;
    YMIDI_PORT_INFO* info;
    int32_t result;
  } cases[] = {
      {"null record", nullptr, kYMIDIInvalidParameter},
      {"wrong version", &wrongVersion.info, kYMIDIInvalidParameter},
      {"empty ID", &emptyId.info, kYMIDIInvalidParameter},
      {"null ID", &nullId.info, kYMIDIInvalidParameter},
      {"ID in use", &duplicate.info, kYMIDIAlreadyExists},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(YMIDI_AddPort(c.info), c.result);
    // Removal goes by the ID alone. The record with the ID in use therefore removes the good port,
    // although its names differ; the others fail the same parameter check as in adding.
    EXPECT_EQ(YMIDI_RemovePort(c.info),
              c.result == kYMIDIAlreadyExists ? kYMIDINoError : kYMIDIInvalidParameter);
    // Puts the good port back, so that the checks after the loop find one port again.
    if (c.result == kYMIDIAlreadyExists) AddPort(good);
  }
  EXPECT_EQ(YMIDI_GetPortCount(), 1);
  EXPECT_EQ(sys::MIDIGetNumberOfSources(), 1u);
  EXPECT_EQ(EndpointNamed(true, U"Second In"), 0u);

  YMIDI_PORT_INFO* info = nullptr;
  // With one port, index 1 is the first one past the end.
  EXPECT_EQ(YMIDI_GetPortInfo(1, &info), kYMIDIInvalidParameter);
  EXPECT_EQ(YMIDI_GetPortInfo(-1, &info), kYMIDIInvalidParameter);
  EXPECT_EQ(YMIDI_GetPortInfo(0, nullptr), kYMIDIInvalidParameter);
  // The refused calls left the pointer as it was.
  EXPECT_EQ(info, nullptr);

  Record unknown(L"Unknown", L"", L"", 3);
  EXPECT_EQ(YMIDI_RemovePort(&unknown.info), kYMIDIPortDoesNotExist);
  uint32_t handle = 0;
  EXPECT_EQ(YMIDI_Connect(&unknown.info, 1, &handle), kYMIDIPortDoesNotExist);
}

TEST_F(YMidiPortsTest, DestroyingARecordOfAnotherVersionFreesNothing) {
  Record record(L"P", L"In", L"Out", 3);
  AddPort(record);
  YMIDI_PORT_INFO* info = nullptr;
  ASSERT_EQ(YMIDI_GetPortInfo(0, &info), kYMIDINoError);
  // The version is checked before anything is freed; a record of another version may be laid out
  // differently.
  info->version = 0x1002;
  EXPECT_EQ(YMIDI_DestroyInfo(info), kYMIDIInvalidParameter);
  EXPECT_EQ(YMIDI_DestroyInfo(nullptr), kYMIDIInvalidParameter);
  // Still readable, so it was not freed (AddressSanitizer would object).
  EXPECT_EQ(std::wstring(info->ID), L"P");
  // With the right version back, the record can be released and does not leak.
  info->version = 0x1001;
  EXPECT_EQ(YMIDI_DestroyInfo(info), kYMIDINoError);
}

TEST_F(YMidiPortsTest, AFailedEndpointCreationRemovesThePortAgainAndPassesTheCodeOn) {
  // Type 3 needs both endpoints. With the destination failing, a source must not stay behind
  // either, which the lookup of "Half In" checks.
  sys::testing::FailNextCall(MidiOperation::kDestinationCreate, sys::kMidiServerCommunication);
  Record record(L"P", L"Half In", L"Half Out", 3);
  // The service's own error code comes back, not one of the library's.
  EXPECT_EQ(YMIDI_AddPort(&record.info), sys::kMidiServerCommunication);
  EXPECT_EQ(YMIDI_GetPortCount(), 0);
  EXPECT_EQ(EndpointNamed(true, U"Half In"), 0u);

  // The ID is free again.
  AddPort(record);
  EXPECT_EQ(YMIDI_GetPortCount(), 1);
}

TEST_F(YMidiPortsTest, RemovingAPortDisposesItsEndpointsAndMovesTheLaterPortsDown) {
  Record a(L"A", L"A In", L"A Out", 3), b(L"B", L"B In", L"B Out", 3),
      c(L"C", L"C In", L"C Out", 3);
  for (Record* record : {&a, &b, &c}) AddPort(*record);

  ASSERT_EQ(YMIDI_RemovePort(&b.info), kYMIDINoError);
  EXPECT_EQ(YMIDI_GetPortCount(), 2);
  EXPECT_EQ(EndpointNamed(true, U"B In"), 0u);
  EXPECT_EQ(EndpointNamed(false, U"B Out"), 0u);
  YMIDI_PORT_INFO* info = nullptr;
  // C was at index 2 and is now at 1, and the index in its record follows.
  ASSERT_EQ(YMIDI_GetPortInfo(1, &info), kYMIDINoError);
  EXPECT_EQ(std::wstring(info->ID), L"C");
  EXPECT_EQ(info->index, 1);
  YMIDI_DestroyInfo(info);
}

TEST_F(YMidiPortsTest, AHandleNamesItsPortForLifeAndARemovedPortsHandleIsRefused) {
  Record a(L"A", L"A In", L"A Out", 3);
  Record b(L"B", L"B In", L"B Out", 3);
  Record c(L"C", L"C In", L"C Out", 3);
  for (Record* record : {&a, &b, &c}) AddPort(*record);
  // Handles are built from a port's serial and not from its position, so a removal does not shift
  // them.
  const uint32_t handleOfB = Connect(b, kYMIDIConnectBoth);
  const uint32_t handleOfC = Connect(c, kYMIDIConnectBoth);
  const auto hearC = ListenAsOtherProgram(EndpointNamed(true, U"C In"));

  ASSERT_EQ(YMIDI_RemovePort(&b.info), kYMIDINoError);
  // C moved to B's position; its handle still reaches C and only C.
  EXPECT_EQ(YMIDI_SendShort(handleOfC, 0x7F3C90), kYMIDINoError);
  // B's handle reaches nobody, also once a new port takes the last position.
  Record d(L"D", L"D In", L"D Out", 3);
  // Takes index 2, where C was before the removal.
  AddPort(d);
  const auto hearD = ListenAsOtherProgram(EndpointNamed(true, U"D In"));
  // D gets a writer and a reader, so that a message wrongly sent through B's handle would go out
  // and be heard, not be refused for want of a connection.
  Connect(d, kYMIDIConnectBoth);
  const uint8_t note[] = {0x90, 0x3E, 0x7F};
  // A valid record, so that the receive calls are refused because of the handle and not because of
  // a parameter.
  Message message;
  EXPECT_EQ(YMIDI_SendShort(handleOfB, 0x7F3C90), kYMIDIInvalidHandle);
  EXPECT_EQ(YMIDI_SendLong(handleOfB, note, 3), kYMIDIInvalidHandle);
  EXPECT_EQ(YMIDI_Receive_NB(handleOfB, &message.record), kYMIDIInvalidHandle);
  // The blocking call must return at once too; nothing would ever wake a reader of a removed port.
  EXPECT_EQ(YMIDI_Receive(handleOfB, &message.record), kYMIDIInvalidHandle);
  EXPECT_EQ(YMIDI_Disconnect(handleOfB, kYMIDIConnectBoth), kYMIDIInvalidHandle);
  EXPECT_EQ(YMIDI_SendShort(handleOfC, 0x7F3E90), kYMIDINoError);
  ASSERT_TRUE(Idle());
  const auto heardC = HeardBy(hearC);
  // Just the two messages sent through C's handle.
  ASSERT_EQ(heardC.size(), 2u);
  EXPECT_EQ(heardC[0].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));
  EXPECT_EQ(heardC[1].bytes, (std::vector<uint8_t>{0x90, 0x3E, 0x7F}));
  EXPECT_TRUE(HeardBy(hearD).empty());
  // C's reader is still connected through the old handle.
  EXPECT_EQ(YMIDI_Disconnect(handleOfC, kYMIDIConnectBoth), kYMIDINoError);
  // The writer count is back at 0, so sending is refused while the port itself still exists.
  EXPECT_EQ(YMIDI_SendShort(handleOfC, 0xF8), kYMIDINotOpenForOutput);
}

TEST_F(YMidiPortsTest, AddingAndRemovingPortsClearsTheMidiManagersFactoryCaches) {
  midi_fakes::FakeFactory factory;
  MidiManager::instance()->AddFactory(&factory, false);
  Record record(L"P", L"In", L"Out", 3);

  // Any stamp other than 0 will do; the cleared cache is recognised by the 0.
  factory.SetCacheTimeStamp(1234);
  AddPort(record);
  EXPECT_EQ(factory.GetCacheTimeStamp(), 0u);

  // Set again, as adding the port has just cleared it.
  factory.SetCacheTimeStamp(1234);
  ASSERT_EQ(YMIDI_RemovePort(&record.info), kYMIDINoError);
  EXPECT_EQ(factory.GetCacheTimeStamp(), 0u);
  // The factory lives on the stack and must leave the manager before the test returns.
  MidiManager::instance()->RemoveFactory(&factory, false);
}

TEST_F(YMidiPortsTest, ConnectionsNeedTheSideTheyUse) {
  Record both(L"Both", L"Both In", L"Both Out", 3);
  Record destinationOnly(L"DestOnly", L"", L"DestOnly Out", 2);
  Record sourceOnly(L"SourceOnly", L"SourceOnly In", L"", 1);
  for (Record* record : {&both, &destinationOnly, &sourceOnly}) AddPort(*record);
  uint32_t handle = 0;

  // Output goes through our source, which this port does not have; the next line is the reverse
  // case.
  EXPECT_EQ(YMIDI_Connect(&destinationOnly.info, kYMIDIConnectOutput, &handle),
            kYMIDIInvalidParameter);
  EXPECT_EQ(YMIDI_Connect(&sourceOnly.info, kYMIDIConnectInput, &handle), kYMIDIInvalidParameter);
  EXPECT_EQ(YMIDI_Connect(&both.info, 0, &handle), kYMIDIInvalidParameter);
  EXPECT_EQ(YMIDI_Connect(&both.info, 4, &handle), kYMIDIInvalidParameter);
  EXPECT_EQ(YMIDI_Connect(&both.info, kYMIDIConnectBoth, nullptr), kYMIDIInvalidParameter);
  // None of the refused calls wrote a handle.
  EXPECT_EQ(handle, 0u);

  // Both sides asked of a port with a destination only: only the input counts.
  const uint32_t destinationHandle = Connect(destinationOnly, kYMIDIConnectBoth);
  EXPECT_EQ(destinationHandle,
            kYMIDIHandleBase + static_cast<uint32_t>(destinationOnly.info.serial));
  EXPECT_EQ(YMIDI_SendShort(destinationHandle, 0xF8), kYMIDINotOpenForOutput);
  Message message;
  // "No more data" means that the port is open for input and its queue is empty; without a reader
  // the answer would be kYMIDINotOpenForInput.
  EXPECT_EQ(YMIDI_Receive_NB(destinationHandle, &message.record), kYMIDINoMoreData);

  const uint32_t bothHandle = Connect(both, kYMIDIConnectBoth);
  // Two ports have two serials, hence two handles.
  EXPECT_EQ(bothHandle, kYMIDIHandleBase + static_cast<uint32_t>(both.info.serial));
  EXPECT_EQ(YMIDI_SendShort(bothHandle, 0xF8), kYMIDINoError);
  EXPECT_EQ(YMIDI_Receive_NB(bothHandle, &message.record), kYMIDINoMoreData);
}

TEST_F(YMidiPortsTest, DisconnectingLowersTheCountsButNotBelowZero) {
  Record record(L"P", L"In", L"Out", 3);
  AddPort(record);
  const uint32_t handle = Connect(record, kYMIDIConnectOutput);
  // The second writer shares the handle, and the port counts two connections.
  Connect(record, kYMIDIConnectOutput);
  Message message;

  EXPECT_EQ(YMIDI_Disconnect(handle + 1, kYMIDIConnectOutput), kYMIDIInvalidHandle);
  EXPECT_EQ(YMIDI_Disconnect(0, kYMIDIConnectOutput), kYMIDIInvalidHandle);
  // An unknown connection type is refused and leaves both counts alone.
  EXPECT_EQ(YMIDI_Disconnect(handle, 7), kYMIDIInvalidParameter);
  EXPECT_EQ(YMIDI_Disconnect(handle, kYMIDIConnectOutput), kYMIDINoError);
  EXPECT_EQ(YMIDI_SendShort(handle, 0xF8), kYMIDINoError);  // one writer left
  // Takes the last writer off. The reader count is already 0 and stays there.
  EXPECT_EQ(YMIDI_Disconnect(handle, kYMIDIConnectBoth), kYMIDINoError);
  EXPECT_EQ(YMIDI_SendShort(handle, 0xF8), kYMIDINotOpenForOutput);
  // Disconnecting with both counts at 0 is still reported as success.
  EXPECT_EQ(YMIDI_Disconnect(handle, kYMIDIConnectBoth), kYMIDINoError);
  EXPECT_EQ(YMIDI_Receive_NB(handle, &message.record), kYMIDINotOpenForInput);

  // One new writer is enough again: the count did not go below 0.
  Connect(record, kYMIDIConnectOutput);
  // Had the count dropped to -1, the new writer would have raised it just to 0 and this send would
  // be refused.
  EXPECT_EQ(YMIDI_SendShort(handle, 0xF8), kYMIDINoError);
}

TEST_F(YMidiPortsTest, ShortMessagesLeaveTheSourceAsOnePacketOfTheirLength) {
  Record record(L"P", L"Our Out", L"Our In", 3);
  AddPort(record);
  const uint32_t handle = Connect(record, kYMIDIConnectOutput);
  const auto listener = ListenAsOtherProgram(EndpointNamed(true, U"Our Out"));
  ASSERT_NE(listener, 0u);

  // The two clock readings enclose the sends, so each packet's time stamp must lie between them.
  const uint64_t before = sys::AudioGetCurrentHostTime();
  EXPECT_EQ(YMIDI_SendShort(handle, 0x05C0), kYMIDINoError);    // program change
  EXPECT_EQ(YMIDI_SendShort(handle, 0x7F3C90), kYMIDINoError);  // note on
  // The status decides the length, so the two upper bytes of the value are not sent.
  EXPECT_EQ(YMIDI_SendShort(handle, 0x7F3CF8), kYMIDINoError);  // clock: one byte
  const uint64_t after = sys::AudioGetCurrentHostTime();
  ASSERT_TRUE(Idle());

  const auto heard = HeardBy(listener);
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0].bytes, (std::vector<uint8_t>{0xC0, 0x05}));
  EXPECT_EQ(heard[1].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));
  EXPECT_EQ(heard[2].bytes, (std::vector<uint8_t>{0xF8}));
  for (const auto& packet : heard) {
    EXPECT_GE(packet.time, before);
    EXPECT_LE(packet.time, after);
  }
}

TEST_F(YMidiPortsTest, SendsAreRefusedWithoutWriterForBadHandlesAndBadData) {
  Record record(L"P", L"Our Out", L"Our In", 3);
  AddPort(record);
  const uint8_t note[] = {0x90, 0x3C, 0x7F};
  // A reader's connection gives a valid handle but no right to send.
  const uint32_t readerHandle = Connect(record, kYMIDIConnectInput);
  EXPECT_EQ(YMIDI_SendShort(readerHandle, 0x7F3C90), kYMIDINotOpenForOutput);
  EXPECT_EQ(YMIDI_SendLong(readerHandle, note, 3), kYMIDINotOpenForOutput);

  const uint32_t handle = Connect(record, kYMIDIConnectOutput);
  EXPECT_EQ(YMIDI_SendShort(handle + 1, 0x7F3C90), kYMIDIInvalidHandle);
  EXPECT_EQ(YMIDI_SendLong(handle + 1, note, 3), kYMIDIInvalidHandle);
  EXPECT_EQ(YMIDI_SendLong(handle, nullptr, 3), kYMIDIInvalidParameter);
  EXPECT_EQ(YMIDI_SendLong(handle, note, 0), kYMIDIInvalidParameter);
  // A status that starts no short message would make an empty packet.
  EXPECT_EQ(YMIDI_SendShort(handle, 0x3C), kYMIDIInvalidParameter);
  // F0 has no fixed length; YMIDI_GetShortMessageLength gives 0 for it.
  EXPECT_EQ(YMIDI_SendShort(handle, 0xF0), kYMIDIInvalidParameter);
}

TEST_F(YMidiPortsTest, LongSendsSplitIntoOnePacketPerMessageAllAtTheSameTime) {
  Record record(L"P", L"Our Out", L"Our In", 3);
  AddPort(record);
  const uint32_t handle = Connect(record, kYMIDIConnectOutput);
  const auto listener = ListenAsOtherProgram(EndpointNamed(true, U"Our Out"));

  // A system-exclusive message, then 200 notes: more packets than one list
  // of length + 272 bytes holds, so several lists go out.
  std::vector<uint8_t> data = SysEx(20000);
  for (int i = 0; i < 200; ++i) {
    // The notes add 600 bytes, so 20600 bytes are sent in one call as 201 packets.
    data.insert(data.end(), {0x90, static_cast<uint8_t>(i % 128), 0x40});
  }
  EXPECT_EQ(YMIDI_SendLong(handle, data.data(), static_cast<int32_t>(data.size())), kYMIDINoError);
  ASSERT_TRUE(Idle());

  const auto heard = HeardBy(listener);
  ASSERT_EQ(heard.size(), 201u);
  EXPECT_EQ(heard[0].bytes, SysEx(20000));
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(heard[i + 1].bytes,
              (std::vector<uint8_t>{0x90, static_cast<uint8_t>(i % 128), 0x40}));
    // The time is the same across the lists too, so splitting the data does not spread the notes
    // out.
    ASSERT_EQ(heard[i + 1].time, heard[0].time);
  }
}

TEST_F(YMidiPortsTest, ALongSendThatCannotBePlacedIsReportedAsFailure) {
  Record record(L"P", L"Our Out", L"Our In", 3);
  AddPort(record);
  const uint32_t handle = Connect(record, kYMIDIConnectOutput);
  const auto listener = ListenAsOtherProgram(EndpointNamed(true, U"Our Out"));

  // A note that fits, then a system-exclusive message above the largest
  // packet: the note goes out, the rest is reported as not sent.
  std::vector<uint8_t> data = {0x90, 0x3C, 0x7F};
  // Together with the note the data is valid MIDI; its size alone is the obstacle.
  const std::vector<uint8_t> huge = SysEx(70000);
  data.insert(data.end(), huge.begin(), huge.end());
  // A failure does not mean that nothing was sent. Repeating the whole call would play the note
  // twice.
  EXPECT_EQ(YMIDI_SendLong(handle, data.data(), static_cast<int32_t>(data.size())),
            kYMIDIInvalidParameter);
  ASSERT_TRUE(Idle());
  const auto heard = HeardBy(listener);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));
}

TEST_F(YMidiPortsTest, ASendFailureOfTheServiceIsPassedOn) {
  Record record(L"P", L"Our Out", L"Our In", 3);
  AddPort(record);
  const uint32_t handle = Connect(record, kYMIDIConnectOutput);
  const uint8_t note[] = {0x90, 0x3C, 0x7F};
  sys::testing::FailNextCall(MidiOperation::kReceived, sys::kMidiServerCommunication);
  EXPECT_EQ(YMIDI_SendShort(handle, 0x7F3C90), sys::kMidiServerCommunication);
  // The first failure has been used up by the short send, so another one is set for the long send.
  sys::testing::FailNextCall(MidiOperation::kReceived, sys::kMidiServerCommunication);
  EXPECT_EQ(YMIDI_SendLong(handle, note, 3), sys::kMidiServerCommunication);
}

TEST_F(YMidiPortsTest, ThePortsOwnSettersAndRemovalByIndexWork) {
  Port* port = Manager::instance().addPort();
  ASSERT_NE(port, nullptr);
  // A port made directly by the Manager starts with default texts, which stay until they are
  // replaced.
  EXPECT_EQ(sys::StringGetUTF32(port->getSid()), U"noid");
  EXPECT_EQ(sys::StringGetUTF32(port->getInName()), U"unnamed In");
  EXPECT_EQ(sys::StringGetUTF32(port->getOutName()), U"unnamed Out");
  sys::SystemStringRef text = sys::StringCreateWithWide(L"Renamed");
  port->setSid(text);
  port->setInName(text);
  port->setOutName(text);
  // A null name must be accepted without a crash; the name that results is not checked.
  port->setOutName(nullptr);
  // The port keeps its ID after this release, as the record read below shows.
  sys::StringRelease(text);

  YMIDI_PORT_INFO* info = nullptr;
  ASSERT_EQ(YMIDI_GetPortInfo(0, &info), kYMIDINoError);
  EXPECT_EQ(std::wstring(info->ID), L"Renamed");
  // No endpoint has been created, so the type is 0 in spite of the names.
  EXPECT_EQ(info->type, 0);
  EXPECT_EQ(info->serial, port->getSerial());
  YMIDI_DestroyInfo(info);

  EXPECT_FALSE(Manager::instance().removePortAtIndex(1));
  EXPECT_TRUE(Manager::instance().removePortAtIndex(0));
  EXPECT_EQ(YMIDI_GetPortCount(), 0);
  // The device can be initialised again when no port is left.
  EXPECT_EQ(Manager::instance().initMidiDevice(), sys::kMidiOk);
}

TEST_F(YMidiPortsTest, OwnedListsOfPortInfoHoldersReleaseTheirRecords) {
  for (const wchar_t* id : {L"A", L"B", L"C", L"D"}) {
    // The record ends with each pass while its port stays, so the library must have copied the
    // texts.
    Record record(id, L"In", L"Out", 3);
    AddPort(record);
  }
  YOwnedList<ref_PYMIDI_PORT_INFO*> list;
  for (int32_t i = 0; i < 4; ++i) {
    YMIDI_PORT_INFO* info = nullptr;
    ASSERT_EQ(YMIDI_GetPortInfo(i, &info), kYMIDINoError);
    // The list owns the holder and the holder owns the record, so deleting a holder also gives the
    // record back.
    list.add(new ref_PYMIDI_PORT_INFO(info));
  }
  // Leak checking of AddressSanitizer shows that every record is released
  // by removeAndDelete, clear and the list's end, and that steal keeps it.
  EXPECT_TRUE(list.removeAndDelete(1));
  // B has just been deleted, and this hands A over to the caller, who must delete it. C and D
  // remain.
  ref_PYMIDI_PORT_INFO* stolen = list.steal(0);
  ASSERT_NE(stolen, nullptr);
  EXPECT_EQ(std::wstring(stolen->info->ID), L"A");
  delete stolen;
  list.sort();
  EXPECT_EQ(list.getCount(), 2);
  // The elements are pointers, so this compares addresses and not IDs.
  EXPECT_LT(list[0], list[1]);
}

}  // namespace

TEST(YMidiLibTexts, VersionBusAndErrorTexts) {
  EXPECT_EQ(YMIDI_GetVersion(), 0x1001);
  EXPECT_EQ(YMIDI_IsBusInstalled(), 1);
  EXPECT_EQ(YMIDI_InstallBusDriver(), 0);
  EXPECT_EQ(YMIDI_UninstallBusDriver(), 0);
  EXPECT_EQ(YMIDI_GetShortMessageLength(0xC0), 2);
  EXPECT_EQ(YMIDI_GetShortMessageLength(0xF0), 0);

  EXPECT_STREQ(errorDescription(0), "No error");
  EXPECT_STREQ(errorDescription(10), "no more data");
  EXPECT_STREQ(errorDescription(16),
               "internal error connecting to virtual MIDI port: input buffer too small");
  EXPECT_STREQ(errorDescription(18), "virtual MIDI driver version mismatch");
  // Negative codes of the MIDI service have texts as well, in the same function.
  EXPECT_STREQ(errorDescription(-10837), "Internal error; there is no current MIDI setup object.");
  // Unknown codes give a null pointer and not a text, even in a gap between known ones such as 17,
  // so a caller must check before printing.
  EXPECT_EQ(errorDescription(17), nullptr);
  EXPECT_EQ(errorDescription(19), nullptr);
  EXPECT_EQ(errorDescription(-1), nullptr);

  ::testing::internal::CaptureStdout();
  YMIDI_DebugOutWinMsg(5);
  // Code 42 has no text, and the function prints "unknown error" in its place.
  YMIDI_DebugOutWinMsg(42);
  // Pushes buffered output into the capture before it is read.
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "YMIDI(5): invalid handle\nYMIDI(42): unknown error\n");
}

}  // namespace ymidi_test
