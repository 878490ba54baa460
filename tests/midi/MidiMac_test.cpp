// The helpers of the MIDI service back end: error texts, property reads,
// the shared client and the splitting of messages into packet lists.
#include "midi/MidiMac.h"

#include <gtest/gtest.h>

#include <vector>

#include "sys/midi/MidiPacketList.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/midi/MidiMacTestSupport.h"

namespace midi_mac_test {
namespace {

// The listed codes run without a gap from -10843 to -10830. The codes just outside, -10844 and
// -10829, check that neither end of the range is off by one, and 0 has no text of its own either.
TEST(MidiMacErrorText, ServiceCodesReadAsTheirTextsAndOtherCodesAsTheirNumber) {
  const std::vector<std::pair<int32_t, const char*>> cases = {
      {-10830, "An invalid MIDIClientRef was passed."},
      {-10831, "An invalid MIDIPortRef was passed."},
      {-10832,
       "A source endpoint was passed to a function expecting a destination, or vice versa."},
      {-10833, "Attempt to close a non-existant connection."},
      {-10834, "An invalid MIDIEndpointRef was passed."},
      {-10835, "Attempt to query a property not set on the object."},
      {-10836, "Attempt to set a property with a value not of the correct type."},
      {-10837, "Internal error; there is no current MIDI setup object."},
      {-10838, "Communication with MIDIServer failed."},
      {-10839, "Unable to start MIDIServer."},
      {-10840, "Unable to read the saved state."},
      {-10841,
       "A driver is calling a non-I/O function in the server from a thread other than the "
       "server's main thread."},
      {-10842, "The requested object does not exist."},
      {-10843, "Attempt to set a non-unique kMIDIPropertyUniqueID on an object."},
      {-50, "MIDI ERROR -50"},
      {-10829, "MIDI ERROR -10829"},
      {-10844, "MIDI ERROR -10844"},
      {0, "MIDI ERROR 0"},
      {7, "MIDI ERROR 7"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(midiGetErrorText(code), text) << code;
}

TEST(MidiMacStrContains, FindsThePartIgnoringTheCaseOfAsciiLettersOnly) {
  struct Case {
    const char* part;
    const char* text;
    bool contained;
  };
  // The part comes first and the text second. In "xabxbc" the match of "abc" breaks after "ab", so
  // a search that went on counting from there would wrongly find it. An empty part is found in
  // every text, even an empty one.
  const Case cases[] = {
      {"interface", "My INTERFACE 2", true},
      {"Maker", "maker", true},
      {"", "anything", true},
      {"", "", true},
      {"Keys", "Key", false},
      {"abc", "xabxbc", false},
      {"\x8E", "\xE9", false},  // non-ASCII bytes have no case
      {"port 1", "Interface : Port 1", true},
  };
  for (const Case& c : cases) EXPECT_EQ(StrContains(c.part, c.text), c.contained) << c.part;
}

TEST(MidiMacProperties, StringsReadAsMacRomanMissingOnesEmptyAndIntegersFallBack) {
  const AddedDevice device = sys::testing::AddDevice(
      {.name = "Caf\x8E", .uniqueId = 0x1234, .entities = {{.sources = {{"S"}}}}});
  // Below, 0 stands for an object that does not exist, so the first reads mean something only with
  // a real device.
  ASSERT_NE(device.device, 0u);
  EXPECT_EQ(GetMidiStringProperty(device.device, sys::MidiProperty::kName), "Caf\x8E");
  EXPECT_EQ(GetMidiStringProperty(device.device, sys::MidiProperty::kModel), "");
  // An unknown object and an unset property both give the empty string, so a caller cannot tell
  // them apart by the result.
  EXPECT_EQ(GetMidiStringProperty(0, sys::MidiProperty::kName), "");
  EXPECT_EQ(GetMidiIntegerProperty(device.device, sys::MidiProperty::kUniqueId, -7), 0x1234);
  EXPECT_EQ(GetMidiIntegerProperty(0, sys::MidiProperty::kUniqueId, -7), -7);
  // The property exists but holds a string. Reading it as an integer gives the fallback, just as
  // an unknown object does.
  EXPECT_EQ(GetMidiIntegerProperty(device.device, sys::MidiProperty::kName, -7), -7);
}

TEST(MidiMacClient, TheSharedClientIsMadeOnceAndARefusalIsTriedAgain) {
  // The failure is set up for the next client creation, so it has to come before the first request
  // for the shared client, and no client may exist yet at this point.
  sys::testing::FailNextCall(sys::testing::MidiOperation::kClientCreate, sys::kMidiServerStart);
  EXPECT_EQ(GetGlobalMidiClientRef(), 0u);
  // The 0 of the refused attempt must not be kept as the shared client, or every later port
  // creation would be given an invalid client.
  const sys::MIDIClientRef client = GetGlobalMidiClientRef();
  EXPECT_NE(client, 0u);
  EXPECT_EQ(GetGlobalMidiClientRef(), client);
  // A usable client: a port can be made on it.
  sys::MIDIPortRef port = 0;
  EXPECT_EQ(sys::MIDIOutputPortCreate(client, nullptr, &port), sys::kMidiOk);
}

// The packets of a list.
std::vector<TimedPacket> packetsOf(const sys::MIDIPacketList& list) {
  std::vector<TimedPacket> packets;
  const sys::MIDIPacket* packet = list.first();
  // Only numPackets ends the walk: the step to next() also runs after the last packet, and its
  // result is then not read.
  for (uint32_t i = 0; i < list.numPackets; ++i, packet = packet->next()) {
    // The bytes are copied out, so the result stays valid when the list is filled again.
    packets.push_back({packet->timeStamp, {packet->data(), packet->data() + packet->length}});
  }
  return packets;
}

// A packet's time is the start time plus the byte time for each byte before it. The sysex starts
// at offset 3, so it gets 1000 + 3 * 10 = 1030, and the message after it starts at offset 7 and
// gets 1070.
TEST(MidiMacSplit, EachMessageBecomesOnePacketTimedByTheBytesBeforeIt) {
  const std::vector<uint8_t> data = {0x90, 0x3C, 0x7F, 0xF0, 0x01, 0x02, 0xF7, 0xC0,
                                     0x05, 0x01, 0x02, 0xF8, 0xF0, 0x7E, 0x90, 0x3C};
  // The list needs room for its own header and each packet's header besides the 16 data bytes. All
  // seven packets must fit for one call to consume everything.
  sys::MIDIPacketListBuffer buffer(data.size() + 272);
  const uint8_t* next = data.data();
  int remaining = static_cast<int>(data.size());
  // The data pointer and the remaining length are taken by reference and moved past what was
  // stored, which lets a caller go on from there.
  EXPECT_TRUE(
      SplitMessageIntoMIDIPacketList(buffer.list(), buffer.size(), next, remaining, 1000, 10));
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(next, data.data() + data.size());
  const std::vector<TimedPacket> expected = {
      {1000, {0x90, 0x3C, 0x7F}},
      {1030, {0xF0, 0x01, 0x02, 0xF7}},
      {1070, {0xC0, 0x05}},
      {1090, {0x01, 0x02}},  // a run of data bytes up to the next status
      {1110, {0xF8}},
      {1120, {0xF0, 0x7E}},  // an unterminated sysex ends at the next status
      {1140, {0x90, 0x3C}},  // cut at the end of the data
  };
  EXPECT_EQ(packetsOf(*buffer.list()), expected);
}

// With a byte time of 0 the offset adds nothing: the second message starts at offset 3 and still
// gets 555 + 3 * 0 = 555.
TEST(MidiMacSplit, WithoutByteTimeEveryPacketCarriesTheGivenTime) {
  const std::vector<uint8_t> data = {0x90, 0x3C, 0x7F, 0x80, 0x3C, 0x00};
  sys::MIDIPacketListBuffer buffer(data.size() + 272);
  const uint8_t* next = data.data();
  int remaining = static_cast<int>(data.size());
  EXPECT_TRUE(
      SplitMessageIntoMIDIPacketList(buffer.list(), buffer.size(), next, remaining, 555, 0));
  const std::vector<TimedPacket> expected = {{555, {0x90, 0x3C, 0x7F}}, {555, {0x80, 0x3C, 0x00}}};
  EXPECT_EQ(packetsOf(*buffer.list()), expected);
}

TEST(MidiMacSplit, AFullListKeepsWhatFittedAndTheRestStaysToBeConsumed) {
  const std::vector<uint8_t> data = {0x90, 1, 2, 0x90, 3, 4, 0x90, 5, 6};
  // Room for the list header and two three-byte packets.
  const std::size_t size = sizeof(sys::MIDIPacketList) + 2 * sys::MIDIPacketSpace(3);
  sys::MIDIPacketListBuffer buffer(size);
  const uint8_t* next = data.data();
  int remaining = static_cast<int>(data.size());
  // True does not mean that everything was stored: three of the nine bytes remain here. A caller
  // has to repeat the call until the remaining length is 0.
  EXPECT_TRUE(SplitMessageIntoMIDIPacketList(buffer.list(), size, next, remaining, 0, 1));
  EXPECT_EQ(buffer.list()->numPackets, 2u);
  EXPECT_EQ(remaining, 3);
  EXPECT_EQ(next, data.data() + 6);
  // The list is started afresh, so it holds just the third message. The caller moves the time on
  // itself: six bytes consumed at 1 per byte give 6.
  EXPECT_TRUE(SplitMessageIntoMIDIPacketList(buffer.list(), size, next, remaining, 6, 1));
  const std::vector<TimedPacket> expected = {{6, {0x90, 5, 6}}};
  EXPECT_EQ(packetsOf(*buffer.list()), expected);
  EXPECT_EQ(remaining, 0);
}

TEST(MidiMacSplit, APacketTooLargeForAnEmptyListConsumesNothing) {
  const std::vector<uint8_t> data = {0x90, 1, 2};
  // After the packet's own struct this leaves two bytes, too few for the three-byte message.
  const std::size_t size = sizeof(sys::MIDIPacketList) + sizeof(sys::MIDIPacket) + 2;
  sys::MIDIPacketListBuffer buffer(64);
  const uint8_t* next = data.data();
  int remaining = 3;
  // False with nothing consumed tells the caller that repeating the call with the same list size
  // cannot make progress.
  EXPECT_FALSE(SplitMessageIntoMIDIPacketList(buffer.list(), size, next, remaining, 0, 1));
  EXPECT_EQ(buffer.list()->numPackets, 0u);
  EXPECT_EQ(remaining, 3);
  EXPECT_EQ(next, data.data());

  // A null data pointer is refused even with a positive length and enough room, and the length
  // stays as it was.
  const uint8_t* none = nullptr;
  int length = 5;
  EXPECT_FALSE(SplitMessageIntoMIDIPacketList(buffer.list(), 64, none, length, 0, 1));
  EXPECT_EQ(length, 5);
}

}  // namespace
}  // namespace midi_mac_test
