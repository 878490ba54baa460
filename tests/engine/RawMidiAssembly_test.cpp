/*
 * Checks how single MIDI bytes are gathered into messages and handed to a receiver.
 * HandleRawMidiData interprets a stream, tracking the running status and the expected length,
 * while AddByte, Flush and AddAndFlush fill and deliver the same buffer under the caller's
 * control. The first tests attach a recording receiver directly to an assembler; the last one
 * sends bytes through the engine and observes what its translators are offered.
 */
#include "engine/RawMidiAssembly.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/TransEngineTestKinds.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps a copy of each message, since the assembler reuses its buffer after delivery. The incoming
// handled value is stored before answer overwrites it, so a test can check both directions of that
// reference.
class Recorder : public TRawMidiReceiver {
 public:
  void OnRawMidiMessage(const uint8_t* bytes, int length, int& handled) override {
    messages.emplace_back(bytes, bytes + length);
    handledOnEntry.push_back(handled);
    handled = answer;
  }
  std::vector<Bytes> messages;
  std::vector<int> handledOnEntry;
  int answer = 0;
};

// Builds a new assembler for each stream, so no running status or unfinished message carries over
// from one case to the next.
std::vector<Bytes> assemble(const Bytes& stream) {
  Recorder recorder;
  TRawMidiAssembler assembler(recorder);
  for (uint8_t byte : stream) assembler.HandleRawMidiData(byte);
  return recorder.messages;
}

TEST(RawMidiAssemblyTest, AssemblesMessagesFromSingleBytes) {
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<Bytes> messages;
  };
  // The status byte fixes the length, three bytes for 0x90 and two for 0xC0, and under running
  // status it is put back in front: 3E 40 after a complete note arrives as 90 3E 40. Real-time
  // bytes such as F8 are delivered at once, ahead of the message they interrupt, and leave it
  // intact. F0 and F4 have no fixed length and end at F7, which is included, or at another status
  // byte, which starts its own message.
  const Case cases[] = {
      {"running status", {0x90, 0x3C, 0x7F, 0x3E, 0x40}, {{0x90, 0x3C, 0x7F}, {0x90, 0x3E, 0x40}}},
      {"two-byte running status", {0xC0, 0x05, 0x06}, {{0xC0, 0x05}, {0xC0, 0x06}}},
      {"real-time bytes inside a message",
       {0x90, 0xF8, 0x3C, 0xFE, 0x7F},
       {{0xF8}, {0xFE}, {0x90, 0x3C, 0x7F}}},
      {"real-time bytes keep the running status",
       {0x90, 0x3C, 0x7F, 0xF8, 0x3E, 0x40},
       {{0x90, 0x3C, 0x7F}, {0xF8}, {0x90, 0x3E, 0x40}}},
      {"system exclusive across many bytes",
       {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7},
       {{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}}},
      {"system exclusive with a clock inside",
       {0xF0, 0x01, 0xF8, 0x02, 0xF7},
       {{0xF8}, {0xF0, 0x01, 0x02, 0xF7}}},
      {"system exclusive ended by a status byte",
       {0xF0, 0x01, 0x02, 0x90, 0x3C, 0x7F},
       {{0xF0, 0x01, 0x02}, {0x90, 0x3C, 0x7F}}},
      {"F4 is open like system exclusive", {0xF4, 0x01, 0x02, 0xF7}, {{0xF4, 0x01, 0x02, 0xF7}}},
      {"a status byte delivers the message it cuts short",
       {0x90, 0x3C, 0x80, 0x3C, 0x00},
       {{0x90, 0x3C}, {0x80, 0x3C, 0x00}}},
      {"F7 alone", {0xF7}, {{0xF7}}},
      {"system common messages",
       {0xF1, 0x01, 0xF2, 0x01, 0x02, 0xF3, 0x05},
       {{0xF1, 0x01}, {0xF2, 0x01, 0x02}, {0xF3, 0x05}}},
      {"a data byte first is dropped", {0x3C, 0x7F, 0x90, 0x3C, 0x7F}, {{0x90, 0x3C, 0x7F}}},
      {"data after system exclusive has no status",
       {0xF0, 0x01, 0xF7, 0x3C, 0x7F},
       {{0xF0, 0x01, 0xF7}}},
      {"data after a system common message has no status",
       {0xF2, 0x01, 0x02, 0x03},
       {{0xF2, 0x01, 0x02}}},
      {"F6 goes alone and ends the running status",
       {0x90, 0x3C, 0x7F, 0xF6, 0x3C, 0x7F},
       {{0x90, 0x3C, 0x7F}, {0xF6}}},
      {"F6 delivers the message it cuts short first", {0x90, 0x3C, 0xF6}, {{0x90, 0x3C}, {0xF6}}},
      {"an incomplete message waits", {0x90, 0x3C}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.messages, assemble(c.stream)) << c.name;
}

TEST(RawMidiAssemblyTest, AnOverLongSystemExclusiveStopsGrowingAtItsLimit) {
  Recorder recorder;
  TRawMidiAssembler assembler(recorder);
  assembler.HandleRawMidiData(0xF0);
  // The first byte already allocates a full growth step.
  EXPECT_EQ(TRawMidiAssembler::kGrowthStep, assembler.getCapacity());
  // The mask keeps every value below 0x80, since a status byte would end the system exclusive
  // early. The count is chosen to exceed the limit, so the surplus bytes are discarded.
  for (int i = 0; i < 1100000; ++i) assembler.HandleRawMidiData(static_cast<uint8_t>(i & 0x7F));
  EXPECT_EQ(TRawMidiAssembler::kMaxLength + 1, assembler.getLength());
  EXPECT_EQ(TRawMidiAssembler::kMaxLength + 1, assembler.getCapacity()) << "grown in steps of 1024";
  // Still ends and delivers the message although there is no room left to store it.
  assembler.HandleRawMidiData(0xF7);
  ASSERT_EQ(1u, recorder.messages.size());
  const Bytes& message = recorder.messages[0];
  ASSERT_EQ(static_cast<size_t>(TRawMidiAssembler::kMaxLength + 1), message.size());
  EXPECT_EQ(0xF0, message.front());
  // Data byte i sits at index i + 1 behind the F0. With a total that is a multiple of 1024, the
  // last index holds total - 2, whose low seven bits are 0x7E.
  EXPECT_EQ(0x7E, message.back()) << "the closing F7 no longer fits";
  EXPECT_EQ(0, assembler.getLength());
}

TEST(RawMidiAssemblyTest, FlushAndAddAndFlushUseTheCallersHandledWord) {
  Recorder recorder;
  recorder.answer = 1;
  TRawMidiAssembler assembler(recorder);
  // Differs from both 0 and the recorder's answer of 1, so it shows whether the word was passed in
  // and whether it was written.
  int handled = 7;
  assembler.Flush(handled);
  EXPECT_TRUE(recorder.messages.empty()) << "nothing gathered, nothing delivered";
  EXPECT_EQ(7, handled);

  assembler.AddAndFlush(0xFA, handled);
  EXPECT_EQ((std::vector<Bytes>{{0xFA}}), recorder.messages);
  EXPECT_EQ(7, recorder.handledOnEntry[0]);
  EXPECT_EQ(1, handled);

  // AddByte only gathers; nothing is delivered until AddAndFlush appends the third byte.
  assembler.AddByte(0xB0);
  assembler.AddByte(0x07);
  // Reset so that the 1 expected below can only come from this delivery.
  handled = 0;
  assembler.AddAndFlush(0x64, handled);
  EXPECT_EQ((Bytes{0xB0, 0x07, 0x64}), recorder.messages.back());
  EXPECT_EQ(1, handled);
  EXPECT_EQ(0, assembler.getLength());

  // The stream's own deliveries start from a word of their own.
  assembler.HandleRawMidiData(0xF8);
  // The caller's word still holds 1 here, so a 0 on entry shows that it was not used.
  EXPECT_EQ(0, recorder.handledOnEntry.back());
}

TEST(RawMidiAssemblyTest, ClearingTheRunningStatusDropsTheDataThatFollows) {
  Recorder recorder;
  TRawMidiAssembler assembler(recorder);
  assembler.ClearRunningStatus();
  // -1 means that no status is in force, so data bytes have nothing to belong to.
  EXPECT_EQ(-1, assembler.getExpectedLength());
  for (uint8_t byte : {0x90, 0x3C, 0x7F}) assembler.HandleRawMidiData(byte);
  // Stays 3 after the note is complete, because the running status remains valid for further data.
  EXPECT_EQ(3, assembler.getExpectedLength());
  assembler.ClearRunningStatus();
  EXPECT_EQ(-1, assembler.getExpectedLength());
  // Without the clearing these two bytes would form a second note, 90 3E 40.
  for (uint8_t byte : {0x3E, 0x40}) assembler.HandleRawMidiData(byte);
  EXPECT_EQ((std::vector<Bytes>{{0x90, 0x3C, 0x7F}}), recorder.messages);
}

// ---- Through the engine

class RawMidiEngineTest : public enginetest::EngineFixture {};

TEST_F(RawMidiEngineTest, AssembledMessagesReachTheWalkFromDeviceMinusOneInContextOne) {
  std::vector<Bytes> seen;
  std::vector<int> devices;
  std::vector<TExecuteContext> contexts;
  // Copies the bytes during the call and records device and context alongside, so the three
  // vectors stay aligned by index.
  Add({.tag = "raw", .accept = [&](const TIncomingActionParams& e) {
         seen.emplace_back(e.midiData, e.midiData + e.midiLength);
         devices.push_back(e.value);
         contexts.push_back(e.context);
         return true;
       }});
  // The leading 3C has no status and is dropped, F8 overtakes the note it interrupts, and the
  // final 3E waits as the start of a second note under running status.
  for (uint8_t byte : {0x3C, 0x90, 0x3C, 0xF8, 0x7F, 0x3E})
    engine->HandleRawMidiData(nullptr, byte);
  // Joins the pending 90 3E, which shows that the stream and the direct calls share one buffer;
  // Flush then delivers the three bytes.
  engine->AddByte(0x40);
  int handled = 0;
  engine->Flush(handled);
  // Makes the next 3C get dropped; otherwise it would be pending and go out together with the FC.
  engine->ClearRunningStatus();
  engine->HandleRawMidiData(nullptr, 0x3C);
  engine->AddAndFlush(0xFC, handled);

  EXPECT_EQ((std::vector<Bytes>{{0xF8}, {0x90, 0x3C, 0x7F}, {0x90, 0x3E, 0x40}, {0xFC}}), seen);
  EXPECT_EQ((std::vector<int>{-1, -1, -1, -1}), devices);
  EXPECT_EQ((std::vector<TExecuteContext>{1, 1, 1, 1}), contexts);
}

}  // namespace
