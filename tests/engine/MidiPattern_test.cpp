// The pattern's start test and the partial match's lock-free rejection: a
// message is turned away without the lock only when it could not begin the
// pattern and no partial match is in progress.
#include "engine/MidiPattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(MidiPatternStart, AMessageBeginsThePatternWhenEveryFixedByteAgrees) {
  TMidiPattern pattern;
  pattern.Setup("F043pp4C10F7");
  const struct {
    Bytes message;
    bool begins;
  } cases[] = {
      {{0xF0}, true},
      {{0xF0, 0x43}, true},
      {{0xF0, 0x43, 0x7F}, true},
      {{0xF0, 0x43, 0x99}, false},
      {{0xF0, 0x43, 0xF7}, false},
      {{0xF0, 0x43, 0x00, 0x4C}, true},
      {{0xF0, 0x43, 0x00, 0x4D}, false},
      {{0xF0, 0x43, 0x7F, 0x4C, 0x10}, true},
      {{0xF0, 0x43, 0x7F, 0x4C, 0x11}, false},
      {{0xF0, 0x43, 0x7F, 0x4C, 0x10, 0xF7}, true},
      {{0xF0, 0x43, 0x7F, 0x4C, 0x10, 0xF7, 0x00}, false},
      {{0x90}, false},
      {{0xF0, 0x44}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.begins,
              pattern.canStartWith(c.message.data(), static_cast<int32_t>(c.message.size())))
        << testing::PrintToString(c.message);
  }
}

TEST(MidiPatternStart, AnEmptyOrFailedPatternBeginsWithNothing) {
  TMidiPattern pattern;
  const uint8_t byte = 0x90;
  EXPECT_FALSE(pattern.canStartWith(&byte, 1));
  pattern.Setup("90");
  EXPECT_TRUE(pattern.canStartWith(&byte, 1));
  EXPECT_THROW(pattern.Setup("9"), std::exception);
  EXPECT_FALSE(pattern.canStartWith(&byte, 1));
}

TEST(MidiPartialMatchRejection, OnlyWithoutAPartialMatchInProgress) {
  TMidiPattern pattern;
  pattern.Setup("F043ppF7");
  TMidiPartialMatch partial;
  partial.Resize(pattern.getByteCount());
  uint8_t matched[MaxMidiPatternBytes];
  const Bytes note{0x90, 0x3C, 0x7F};
  const Bytes first{0xF0, 0x43};
  EXPECT_TRUE(partial.Rejects(pattern, note.data(), 3));
  EXPECT_EQ(0, partial.Match(pattern, first.data(), 2, matched));
  // The note must reach the locked path: it abandons the match in progress.
  EXPECT_FALSE(partial.Rejects(pattern, note.data(), 3));
  EXPECT_EQ(0, partial.Match(pattern, note.data(), 3, matched));
  EXPECT_EQ(0, partial.getPartialCount());
  EXPECT_TRUE(partial.Rejects(pattern, note.data(), 3));
}

TEST(MidiPartialMatchRejection, GatheringWorksWithAndWithoutRoomMadeBeforehand) {
  TMidiPattern pattern;
  pattern.Setup("F043ppF7");
  const Bytes first{0xF0, 0x43};
  const Bytes second{0x21, 0xF7};
  for (const bool resized : {false, true}) {
    TMidiPartialMatch partial;
    if (resized) partial.Resize(pattern.getByteCount());
    uint8_t matched[MaxMidiPatternBytes] = {};
    EXPECT_EQ(0, partial.Match(pattern, first.data(), 2, matched));
    EXPECT_EQ(4, partial.Match(pattern, second.data(), 2, matched));
    EXPECT_EQ((Bytes{0xF0, 0x43, 0x21, 0xF7}), Bytes(matched, matched + 4));
    // Resizing forgets a partial match.
    EXPECT_EQ(0, partial.Match(pattern, first.data(), 2, matched));
    partial.Resize(pattern.getByteCount());
    EXPECT_EQ(0, partial.getPartialCount());
  }
}

// What the input splits off a system-exclusive message never lands in its
// data positions: a real-time byte between its parts is passed over, and a
// status byte that ends it begins anew.
TEST(MidiPartialMatchOpenSysEx, TakesOnlyItsOwnPartsIntoAnOpenSystemExclusiveMessage) {
  struct Case {
    const char* what;
    const char* pattern;
    std::vector<Bytes> messages;
    Bytes matched;  // empty: the last message matches nothing
    int32_t partialAfter;
  };
  const Case cases[] = {
      {"a timing clock between the parts",
       "F043ppF7",
       {{0xF0, 0x43}, {0xF8}, {0x10, 0xF7}},
       {0xF0, 0x43, 0x10, 0xF7},
       0},
      {"a real-time byte before the closing F7 alone",
       "F043ppF7",
       {{0xF0, 0x43, 0x10}, {0xFE}, {0xF7}},
       {0xF0, 0x43, 0x10, 0xF7},
       0},
      {"a pattern that would take the real-time byte at a variable",
       "F043ppqq",
       {{0xF0, 0x43}, {0xF8}, {0x01, 0x02}},
       {0xF0, 0x43, 0x01, 0x02},
       0},
      {"a system-common message ends the open message",
       "F043ppqq",
       {{0xF0, 0x43}, {0xF1, 0x10}},
       {},
       0},
      {"a new system exclusive ends the open one and begins the pattern again",
       "F043ppF7",
       {{0xF0, 0x43}, {0xF0, 0x43, 0x20, 0xF7}},
       {0xF0, 0x43, 0x20, 0xF7},
       0},
      {"the beginning of a new one is gathered in its place",
       "F043ppF7",
       {{0xF0, 0x43}, {0xF0}},
       {},
       1},
      {"a later part of a system exclusive continues only an open one",
       "ppqqrr",
       {{0xFF}, {0x17, 0x18}},
       {},
       0},
      {"nor does the end of a system exclusive alone", "ppqqF7", {{0xFF}, {0xFF}, {0xF7}}, {}, 2},
      {"after a complete message, a real-time byte may stand where the pattern has one",
       "C005F8",
       {{0xC0, 0x05}, {0xF8}},
       {0xC0, 0x05, 0xF8},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMidiPattern pattern;
    pattern.Setup(c.pattern);
    TMidiPartialMatch partial;
    partial.Resize(pattern.getByteCount());
    uint8_t matched[MaxMidiPatternBytes] = {};
    int32_t result = 0;
    for (const Bytes& message : c.messages) {
      result =
          partial.Match(pattern, message.data(), static_cast<int32_t>(message.size()), matched);
    }
    EXPECT_EQ(c.matched, Bytes(matched, matched + result));
    EXPECT_EQ(c.partialAfter, partial.getPartialCount());
  }
}

// A variable takes only the kind of byte its place in the stream holds: a
// data byte inside a message or a run of data bytes, a status byte that
// begins a message elsewhere; past a variable where a message begins, the
// bytes taken there decide where the next one begins.
TEST(MidiPatternVariables, TakeOnlyTheKindOfByteTheirPlaceHolds) {
  struct Case {
    const char* what;
    const char* pattern;
    std::vector<Bytes> messages;
    Bytes matched;  // empty: the last message matches nothing
  };
  const Case cases[] = {
      {"a data byte inside a message", "903Cpp", {{0x90, 0x3C, 0x40}}, {0x90, 0x3C, 0x40}},
      {"no status byte inside a message", "903Cpp", {{0x90, 0x3C, 0xF8}}, {}},
      {"no end inside a system-exclusive body", "F043ppF7", {{0xF0, 0x43}, {0xF7}}, {}},
      {"a status byte where a message begins", "pp3C7F", {{0x91, 0x3C, 0x7F}}, {0x91, 0x3C, 0x7F}},
      {"no data byte where a message begins", "pp3C7F", {{0x3C, 0x3C, 0x7F}}, {}},
      {"no lone end where a message begins", "F043F7pp", {{0xF0, 0x43, 0xF7}, {0xF7}}, {}},
      {"no undefined status where a message begins", "pp3C7F", {{0xF4, 0x3C, 0x7F}}, {}},
      {"a real-time byte where a message begins",
       "F043F7pp",
       {{0xF0, 0x43, 0xF7}, {0xFE}},
       {0xF0, 0x43, 0xF7, 0xFE}},
      {"a later part of a system-exclusive message",
       "10ppF7",
       {{0x10, 0x20, 0xF7}},
       {0x10, 0x20, 0xF7}},
      {"the status taken decides: three bytes", "ppqqrr", {{0x90, 0x3C, 0x7F}}, {0x90, 0x3C, 0x7F}},
      {"the status taken decides: two bytes, then a message",
       "ppqqrr",
       {{0xC0, 0x05}, {0xF8}},
       {0xC0, 0x05, 0xF8}},
      {"the status taken decides: a system-exclusive body", "ppqqrr", {{0xF0, 0x43}, {0xF7}}, {}},
      {"the status taken decides: one byte, then a message begins",
       "ppqqrr",
       {{0xF6}, {0x90, 0x3C}},
       {0xF6, 0x90, 0x3C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMidiPattern pattern;
    pattern.Setup(c.pattern);
    TMidiPartialMatch partial;
    partial.Resize(pattern.getByteCount());
    uint8_t matched[MaxMidiPatternBytes] = {};
    int32_t result = 0;
    for (const Bytes& message : c.messages) {
      result =
          partial.Match(pattern, message.data(), static_cast<int32_t>(message.size()), matched);
    }
    EXPECT_EQ(c.matched, Bytes(matched, matched + result));
  }
}

// Filled values stay in their place: limited at a data position, reported
// as no status byte where a message begins; fixed bytes stay as written.
TEST(MidiPatternVariables, FilledValuesKeepToTheirPlace) {
  struct Case {
    const char* pattern;
    int32_t pp;
    int32_t qq;
    Bytes filled;
    int32_t limited;    // the variable reported as limited, -1 for none
    int32_t notStatus;  // the variable reported as no status byte, -1 for none
  };
  constexpr int32_t kPP = 1;
  constexpr int32_t kQQ = 2;
  const Case cases[] = {
      {"90ppqq", 0x3C, 0x40, {0x90, 0x3C, 0x40}, -1, -1},
      {"90ppqq", 0x80, -5, {0x90, 0x7F, 0x00}, kPP, -1},
      {"F0ppqqF7", 0xF7, 0x10, {0xF0, 0x7F, 0x10, 0xF7}, kPP, -1},
      {"ppqq7F", 0x90, 0x3C, {0x90, 0x3C, 0x7F}, -1, -1},
      {"ppqq7F", 0x3C, 0x3C, {0x3C, 0x3C, 0x7F}, -1, kPP},
      {"ppqq7F", 0x190, 0x3C, {0x90, 0x3C, 0x7F}, -1, kPP},
      // Running status: 7F would reach the wire as a data byte alone.
      {"ppqq7F", 0xC0, 0x05, {0xC0, 0x05, 0x7F}, -1, kPP},
      {"pp05qq", 0xC0, 0x3C, {0xC0, 0x05, 0x3C}, -1, kQQ},
      {"pp05qq", 0xC0, 0xF8, {0xC0, 0x05, 0xF8}, -1, -1},
      {"pp05qq", 0xB0, 0xF8, {0xB0, 0x05, 0x7F}, kQQ, -1},
      {"903C7Fqq", 0, 0x3E, {0x90, 0x3C, 0x7F, 0x3E}, -1, kQQ},
      {"903C7F3Eqq", 0, 0x100, {0x90, 0x3C, 0x7F, 0x3E, 0x7F}, kQQ, -1},
      {"10ppF7", 0x80, 0, {0x10, 0x7F, 0xF7}, kPP, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + std::to_string(c.pp) + " " + std::to_string(c.qq));
    TMidiPattern pattern;
    pattern.Setup(c.pattern);
    TLocalVars locals{};
    locals[kPP] = c.pp;
    locals[kQQ] = c.qq;
    uint8_t filled[MaxMidiPatternBytes] = {};
    TMidiFillReport report;
    pattern.fill(filled, &locals, nullptr, &report);
    EXPECT_EQ(c.filled, Bytes(filled, filled + pattern.getByteCount()));
    EXPECT_EQ(c.limited, report.limited.varIndex);
    EXPECT_EQ(c.notStatus, report.notStatus.varIndex);
    EXPECT_EQ(c.notStatus < 0, report.sendable());
  }
}

// A status byte from a value is sent only with the bytes its message needs
// after it: exactly the data bytes its status gives, or a system-exclusive
// body ended by F7 (which may hold real-time bytes). A status byte with
// bytes that do not fit it is held back, and the report says it was a
// status byte.
TEST(MidiPatternVariables, AStatusFromAValueIsSentOnlyWhenTheBytesAfterItFit) {
  struct Case {
    const char* pattern;
    int32_t pp;
    bool sendable;
  };
  const Case cases[] = {
      {"pp", 0xF8, true},         {"pp", 0xF6, true},          {"pp", 0x90, false},
      {"pp", 0xF0, false},        {"pp3C40F7", 0xF0, true},    {"pp3Cqq", 0xF0, false},
      {"pp3CqqF7", 0xF0, true},   {"pp3CF840F7", 0xF0, true},  {"pp3C90", 0xF0, false},
      {"ppF83C40", 0x90, false},  {"pp3C", 0x90, false},       {"pp3C9040", 0x90, false},
      {"pp3C403E", 0x90, false},  {"pp3C403EF8", 0x90, false}, {"pp3C40F83E", 0xB0, false},
      {"pp3C40qq", 0xF8, false},  {"pp3C40qq", 0x90, true},    {"ppqq40", 0xF1, false},
      {"ppqq", 0xF3, true},       {"pp3C40", 0xF2, true},      {"pp0102", 0xFE, false},
      {"90ppqq", 0, true},        {"pp3C40F7", 0x90, false},   {"pp3C40F8F7", 0xF2, false},
      {"pp3C40F890", 0xF2, true},
  };
  constexpr int32_t kPP = 1;
  constexpr int32_t kQQ = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " with " + std::to_string(c.pp));
    TMidiPattern pattern;
    pattern.Setup(c.pattern);
    TLocalVars locals{};
    locals[kPP] = c.pp;
    locals[kQQ] = 0xF8;
    uint8_t filled[MaxMidiPatternBytes] = {};
    TMidiFillReport report;
    pattern.fill(filled, &locals, nullptr, &report);
    EXPECT_EQ(c.sendable, report.sendable());
    EXPECT_EQ(c.sendable ? -1 : kPP, report.notStatus.varIndex);
    EXPECT_EQ(!c.sendable, report.unfit);
  }
  // pp 3C 40 for every byte where a message begins: only the statuses of a
  // three-byte message are sent; the others that begin a message are
  // unfit.
  TMidiPattern pattern;
  pattern.Setup("pp3C40");
  for (int32_t value = 0x80; value <= 0xFF; ++value) {
    SCOPED_TRACE(value);
    const auto byte = static_cast<uint8_t>(value);
    const bool status = byte != 0xF7 && !IsUndefinedMidiStatus(byte);
    const bool fits = byte < 0xC0 || (byte >= 0xE0 && byte < 0xF0) || byte == 0xF2;
    TLocalVars locals{};
    locals[kPP] = value;
    uint8_t filled[MaxMidiPatternBytes] = {};
    TMidiFillReport report;
    pattern.fill(filled, &locals, nullptr, &report);
    EXPECT_EQ(status && fits, report.sendable());
    EXPECT_EQ(status && !fits, report.unfit);
  }
}

}  // namespace
