/*
 * Checks a ring of bytes that carries event records from writing threads to reading threads. A
 * writer lays its record into a slot at the write position, or is refused when there is no room; a
 * reader copies out the oldest record and removes it, in two calls or in one. The tests look at
 * the layout in memory, the cutting of long texts, the wrap at the end and several threads at
 * once. The last ones deal with a lane for threads inside a real-time section, whose records join
 * the ring when a later call from outside moves them.
 */
#include "engine/EventRingBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/RealTimeSection.h"

namespace {

// Several tests need this to be a multiple of 32, so that the smallest slots fill the buffer
// without a gap: 6144 x 32 = 196608 bytes.
constexpr int32_t kSize = TGUICallbacks::kBufferSize;

// Copying the bytes works for a pointer of any alignment; the value is read in the byte order of
// the machine.
int32_t intAt(const uint8_t* p) {
  int32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// The buffer's start: where a record goes into an empty buffer.
uint8_t* bufferStart(TGUICallbacks& buffer) {
  EXPECT_EQ(buffer.getReadMessageCount(), 0);
  // Asking for an address reserves nothing, so the next record enqueued is written right there.
  // Callers do this on a fresh buffer, since being empty alone does not prove that the write
  // position is at the start.
  return buffer.getWriteAddress(TGUICallbacks::kRecordLengthWithoutText);
}

TGUIEventRecord takeOne(TGUICallbacks& buffer) {
  TGUIEventRecord record;
  // A failed read is reported without ending the test, and the record goes back with its default
  // values.
  EXPECT_TRUE(buffer.readAndRemoveMessage(record));
  return record;
}

class EventRingBufferTest : public ::testing::Test {
 protected:
  // Each test gets its own fixture and with it a fresh buffer, so offsets can be counted from the
  // start.
  std::unique_ptr<TGUICallbacks> buffer = std::make_unique<TGUICallbacks>();
};

TEST_F(EventRingBufferTest, ARecordReadsBackWithItsTypeValuesAndText) {
  ASSERT_TRUE(buffer->enqueue(6, 3, -1, 7, 123456, std::string("note on")));
  TGUIEventRecord record;
  ASSERT_TRUE(buffer->readMessage(record));
  EXPECT_EQ(record.type, 6);
  EXPECT_EQ(record.value1, 3);
  EXPECT_EQ(record.value2, -1);
  EXPECT_EQ(record.value3, 7);
  EXPECT_EQ(record.value4, 123456);
  EXPECT_EQ(record.text, "note on");
  // Reading alone leaves the record in front, so without this the next read would give the first
  // record again.
  ASSERT_TRUE(buffer->removeReadMessage());

  // The short form passes 0 for the values.
  ASSERT_TRUE(buffer->enqueue(5, std::string("short form")));
  ASSERT_TRUE(buffer->readMessage(record));
  EXPECT_EQ(record.type, 5);
  // The combined bits are 0 only if all four values are 0.
  EXPECT_EQ(record.value1 | record.value2 | record.value3 | record.value4, 0);
  EXPECT_EQ(record.text, "short form");
}

TEST_F(EventRingBufferTest, ARecordWithoutTextReadsBackWithAnEmptyText) {
  ASSERT_TRUE(buffer->enqueue(3));
  TGUIEventRecord record;
  // Old text in the caller's record shows that a read replaces it even when the stored record has
  // none.
  record.text = "stale";
  ASSERT_TRUE(buffer->readMessage(record));
  EXPECT_EQ(record.type, 3);
  EXPECT_EQ(record.value1, 0);
  EXPECT_EQ(record.text, "");
}

TEST_F(EventRingBufferTest, ReadingLeavesTheRecordAndRemovingMovesToTheNext) {
  buffer->enqueue(5, 0, 0, 0, 0, "first");
  buffer->enqueue(5, 0, 0, 0, 0, "second");
  TGUIEventRecord record;
  ASSERT_TRUE(buffer->readMessage(record));
  EXPECT_EQ(record.text, "first");
  ASSERT_TRUE(buffer->readMessage(record));
  EXPECT_EQ(record.text, "first");
  EXPECT_EQ(buffer->getReadMessageCount(), 2);
  ASSERT_TRUE(buffer->removeReadMessage());
  EXPECT_EQ(buffer->getReadMessageCount(), 1);
  ASSERT_TRUE(buffer->readMessage(record));
  EXPECT_EQ(record.text, "second");
}

TEST_F(EventRingBufferTest, AnEmptyBufferGivesNoRecordAndRemovesNothing) {
  TGUIEventRecord record;
  // This value must survive the refused reads: they leave the caller's record as it was.
  record.type = 42;
  EXPECT_FALSE(buffer->readMessage(record));
  EXPECT_FALSE(buffer->readAndRemoveMessage(record));
  EXPECT_FALSE(buffer->removeReadMessage());
  EXPECT_EQ(record.type, 42);
  EXPECT_EQ(buffer->getReadMessageCount(), 0);
}

TEST_F(EventRingBufferTest, MidiBytesBecomeUpperCaseHexPairsSeparatedByBlanks) {
  const uint8_t bytes[] = {0x90, 0x3C, 0x7F};
  // After the byte count come value1 to value4, here 2, 0, 0 and 77.
  ASSERT_TRUE(buffer->enqueueMidi(9, bytes, 3, 2, 0, 0, 77));
  const TGUIEventRecord record = takeOne(*buffer);
  EXPECT_EQ(record.type, 9);
  EXPECT_EQ(record.value1, 2);
  EXPECT_EQ(record.value4, 77);
  EXPECT_EQ(record.text, "90 3C 7F");
}

TEST_F(EventRingBufferTest, ALongMidiMessageIsCutToItsFirst3333Bytes) {
  std::vector<uint8_t> bytes(5000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(buffer->enqueueMidi(10, bytes.data(), 5000, 1));
  const TGUIEventRecord record = takeOne(*buffer);
  // Each byte takes two digits and a blank, except the last, which has no blank: 3333 x 3 - 1 =
  // 9998 characters. One byte more would need 10001 and pass the text limit of 10000.
  ASSERT_EQ(record.text.size(), 3333u * 3 - 1);
  EXPECT_EQ(record.text.substr(0, 12), "00 01 02 03 ");
  // Byte 3332 is 0x04 (3332 = 13 * 256 + 4).
  EXPECT_EQ(record.text.substr(record.text.size() - 5), "03 04");
}

TEST_F(EventRingBufferTest, AMidiRecordWithoutBytesHasNoText) {
  // A null pointer with a count of 3 and a valid pointer with a count of 0 are both accepted, and
  // both records take their place in the buffer.
  ASSERT_TRUE(buffer->enqueueMidi(9, nullptr, 3, 1));
  const uint8_t bytes[] = {0xF8};
  ASSERT_TRUE(buffer->enqueueMidi(9, bytes, 0, 1));
  EXPECT_EQ(takeOne(*buffer).text, "");
  EXPECT_EQ(takeOne(*buffer).text, "");
}

TEST_F(EventRingBufferTest, ALongTextIsStoredAsItsFirst10000Bytes) {
  std::string text(20000, 'x');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  // The string, the zero-terminated text and the pointer with a length are three ways in, and the
  // same cut has to apply to each of them.
  ASSERT_TRUE(buffer->enqueue(5, 0, 0, 0, 0, text));
  ASSERT_TRUE(buffer->enqueue(5, 0, 0, 0, 0, text.c_str()));
  ASSERT_TRUE(buffer->enqueue(5, 0, 0, 0, 0, text.data(), 20000));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(takeOne(*buffer).text, text.substr(0, 10000));
}

TEST_F(EventRingBufferTest, ANegativeTextLengthCountsAsAnEmptyText) {
  ASSERT_TRUE(buffer->enqueue(1, 0, 0, 0, 0, "ignored", -5));
  EXPECT_EQ(takeOne(*buffer).text, "");
}

// A cut through a multi-byte UTF-8 character drops the whole character.
TEST_F(EventRingBufferTest, ATextCutToFitIsCutAtACharacterBoundary) {
  struct Case {
    int32_t asciiBefore;
    std::string character;
    size_t expectedLength;
  };
  const std::string euro = "\xE2\x82\xAC";
  const std::string clef = "\xF0\x9D\x84\x9E";
  const Case cases[] = {
      {9999, "\xC3\xA9", 9999},  // two bytes across the limit
      {9998, euro, 9998},        // three bytes, two of them within
      {9999, euro, 9999},        // three bytes, one within
      {9997, clef, 9997},        // four bytes, three within
      {9996, clef, 10000},       // ends exactly at the limit: kept
      {10000, euro, 10000},      // starts at the limit
  };
  for (const Case& c : cases) {
    std::string text = std::string(static_cast<size_t>(c.asciiBefore), 'a') + c.character;
    // The extra bytes take every case past 10000, so that a cut happens even where the character
    // itself ends at the limit.
    text += std::string(50, 'b');
    ASSERT_TRUE(buffer->enqueue(5, 0, 0, 0, 0, text));
    const std::string stored = takeOne(*buffer).text;
    EXPECT_EQ(stored.size(), c.expectedLength) << c.asciiBefore;
    EXPECT_EQ(stored, text.substr(0, c.expectedLength)) << c.asciiBefore;
  }
}

TEST_F(EventRingBufferTest, BytesThatAreNotUtf8AreCutAtTheLimit) {
  // 0x80 can only continue a UTF-8 character. A search backwards for the character's first byte
  // finds none here, and the text must then keep its 10000 bytes and not shrink towards nothing.
  const std::string text(10100, '\x80');
  ASSERT_TRUE(buffer->enqueue(5, 0, 0, 0, 0, text));
  EXPECT_EQ(takeOne(*buffer).text.size(), 10000u);
}

TEST(EventRingBufferLengths, RecordLengthsAndSlotsFollowTheLayout) {
  // 24 + text length + 8, rounded down to 4; slot rounded up to 8.
  const std::pair<int32_t, int32_t> textLengths[] = {{0, 32}, {1, 32}, {3, 32},       {4, 36},
                                                     {5, 36}, {8, 40}, {10000, 10032}};
  // A text of 3 bytes gives 24 + 3 + 8 = 35, rounded down to 32. That still holds the 24 bytes in
  // front, the text and its zero byte, 28 in all.
  for (const auto& [length, expected] : textLengths) {
    EXPECT_EQ(TGUICallbacks::recordLengthForText(length), expected) << length;
  }
  // 24 + 3 x bytes + 7, rounded down to 4.
  const std::pair<int32_t, int32_t> midiCounts[] = {{0, 28}, {1, 32},       {2, 36},      {3, 40},
                                                    {4, 40}, {3333, 10028}, {5000, 10028}};
  // Three bytes give 24 + 9 + 7 = 40. From 3333 bytes on the length stops growing: 24 + 9999 + 7 =
  // 10030, rounded down to 10028.
  for (const auto& [count, expected] : midiCounts) {
    EXPECT_EQ(TGUICallbacks::recordLengthForMidi(count), expected) << count;
  }
  EXPECT_EQ(TGUICallbacks::slotSize(28), 32);
  EXPECT_EQ(TGUICallbacks::slotSize(32), 32);
  EXPECT_EQ(TGUICallbacks::slotSize(36), 40);
}

TEST_F(EventRingBufferTest, TheRecordIsLaidOutInPlaceWithItsLengthHeaderAndText) {
  // Taken before the first write, so that the raw bytes can be examined at fixed offsets from it.
  uint8_t* start = bufferStart(*buffer);
  ASSERT_NE(start, nullptr);
  ASSERT_TRUE(buffer->enqueue(8, 1, 2, 3, 4, std::string("hello")));
  // 24 + 5 + 8 = 37, rounded down to 36. The stored number is the length of the record, not of its
  // 40-byte slot.
  EXPECT_EQ(intAt(start), 36);
  EXPECT_EQ(intAt(start + 4), 8);
  EXPECT_EQ(intAt(start + 8), 1);
  EXPECT_EQ(intAt(start + 12), 2);
  EXPECT_EQ(intAt(start + 16), 3);
  EXPECT_EQ(intAt(start + 20), 4);
  EXPECT_EQ(std::memcmp(start + 24, "hello", 6), 0);  // with its zero byte

  // The next record starts after the 40-byte slot.
  EXPECT_EQ(buffer->getWriteAddress(28), start + 40);
  ASSERT_TRUE(buffer->enqueue(3));
  EXPECT_EQ(intAt(start + 40), 28);
  EXPECT_EQ(intAt(start + 44), 3);
  // A record without text still has a zero byte where the text would begin.
  EXPECT_EQ(start[40 + 24], 0);

  const uint8_t bytes[] = {0x90, 0x3C, 0x7F};
  ASSERT_TRUE(buffer->enqueueMidi(9, bytes, 3, 0));
  // The record before it is 28 bytes long but takes a slot of 32, so this one begins at 40 + 32 =
  // 72. Its own 40 bytes fill their slot exactly, which puts the next write at 112.
  EXPECT_EQ(intAt(start + 72), 40);
  EXPECT_EQ(std::memcmp(start + 72 + 24, "90 3C 7F", 9), 0);
  EXPECT_EQ(buffer->getWriteAddress(28), start + 112);
}

// 32-byte slots divide the buffer: exactly 6144 fit, the next is lost and
// every unread record stays intact.
TEST_F(EventRingBufferTest, AFullBufferLosesTheNewRecordAndKeepsEveryUnreadOne) {
  const int32_t capacity = kSize / 32;
  // A record without text has 28 bytes and takes one 32-byte slot; value1 numbers the records for
  // the order check below.
  for (int32_t i = 0; i < capacity; ++i) ASSERT_TRUE(buffer->enqueue(2, i)) << i;
  EXPECT_FALSE(buffer->enqueue(2, -1));
  EXPECT_FALSE(buffer->enqueue(5, 0, 0, 0, 0, "lost"));
  // A null address is how a full buffer answers here, even for the shortest record.
  EXPECT_EQ(buffer->getWriteAddress(28), nullptr);
  EXPECT_EQ(buffer->getReadMessageCount(), capacity);
  for (int32_t i = 0; i < capacity; ++i) {
    const TGUIEventRecord record = takeOne(*buffer);
    ASSERT_EQ(record.value1, i);
    ASSERT_EQ(record.type, 2);
  }
  EXPECT_EQ(buffer->getReadMessageCount(), 0);
}

TEST_F(EventRingBufferTest, ASlotEndingAtTheBufferEndIsFollowedByARecordAtTheStartWithoutMarker) {
  uint8_t* start = bufferStart(*buffer);
  const int32_t capacity = kSize / 32;
  for (int32_t i = 0; i < capacity; ++i) ASSERT_TRUE(buffer->enqueue(2, i));
  // The last slot ends exactly at the end; nothing fits until one is read.
  takeOne(*buffer);
  // The write position stood at the very end, with no bytes left there for a marker, so both
  // writer and reader have to go on at the start by position alone.
  EXPECT_EQ(buffer->getWriteAddress(28), start);
  ASSERT_TRUE(buffer->enqueue(2, capacity));
  EXPECT_EQ(intAt(start), 28);
  EXPECT_EQ(intAt(start + 8), capacity);
  // The one slot that was freed is taken again, so the buffer is full once more.
  EXPECT_FALSE(buffer->enqueue(2, -1));
  for (int32_t i = 1; i <= capacity; ++i) ASSERT_EQ(takeOne(*buffer).value1, i);
  EXPECT_EQ(buffer->getReadMessageCount(), 0);
}

// Records of 10032-byte slots: 19 fit before the end (190608 bytes), the
// 20th needs the wrap marker and goes to the start.
TEST_F(EventRingBufferTest, RecordsKeepTheirOrderAcrossTheWrapWithAMarkerAtTheEnd) {
  uint8_t* start = bufferStart(*buffer);
  const std::string big(10000, 'm');
  const int32_t slot = 10032;
  // 19 x 10032 = 190608, which leaves 6000 bytes before the end, too few for another such slot.
  const int32_t beforeEnd = kSize / slot;  // 19
  for (int32_t i = 0; i < beforeEnd; ++i) ASSERT_TRUE(buffer->enqueue(5, i, 0, 0, 0, big));
  // No room before the end and the start is still unread.
  EXPECT_FALSE(buffer->enqueue(5, -1, 0, 0, 0, big));
  EXPECT_EQ(buffer->getReadMessageCount(), beforeEnd);

  // One read frees exactly one slot at the start.
  EXPECT_EQ(takeOne(*buffer).value1, 0);
  ASSERT_TRUE(buffer->enqueue(5, beforeEnd, 0, 0, 0, big));
  // The marker stands where the length of the next record would be, and tells a reader arriving
  // there to go on at the start.
  EXPECT_EQ(static_cast<uint32_t>(intAt(start + beforeEnd * slot)), TGUICallbacks::kWrapMarker);
  EXPECT_EQ(intAt(start + 8), beforeEnd);
  // The slot after it would reach into unread records.
  EXPECT_FALSE(buffer->enqueue(5, -1, 0, 0, 0, big));
  // Full: the wrapped record ends where the oldest unread one starts.
  EXPECT_FALSE(buffer->enqueue(3));

  for (int32_t i = 1; i <= beforeEnd; ++i) {
    const TGUIEventRecord record = takeOne(*buffer);
    ASSERT_EQ(record.value1, i);
    ASSERT_EQ(record.text, big);
  }
  EXPECT_EQ(buffer->getReadMessageCount(), 0);
}

// Interleaved writes and reads over several rounds of the buffer, with sizes
// that make the wrap fall at different places.
TEST_F(EventRingBufferTest, ManyRoundsOfWritesAndReadsKeepOrderAndContent) {
  int32_t nextWritten = 0;
  int32_t nextRead = 0;
  auto textFor = [](int32_t i) {
    // The length runs through values from 0 to 2999, which varies the slots, and depends only on
    // the number, so the reading side can build the expected text again.
    return std::string(static_cast<size_t>((i * 37) % 3000), 'a' + i % 26);
  };
  for (int round = 0; round < 200; ++round) {
    while (buffer->enqueue(5, nextWritten, 0, 0, 0, textFor(nextWritten))) ++nextWritten;
    // Half of the records plus one: each round frees some room but leaves others unread, so the
    // unread part moves around the ring.
    const int toRead = buffer->getReadMessageCount() / 2 + 1;
    for (int i = 0; i < toRead; ++i) {
      const TGUIEventRecord record = takeOne(*buffer);
      ASSERT_EQ(record.value1, nextRead);
      ASSERT_EQ(record.text, textFor(nextRead));
      ++nextRead;
    }
  }
  EXPECT_GT(nextWritten, 2000);
  while (buffer->getReadMessageCount() > 0) ASSERT_EQ(takeOne(*buffer).value1, nextRead++);
  EXPECT_EQ(nextRead, nextWritten);
}

TEST_F(EventRingBufferTest, ClearDropsEveryUnreadRecordAndTheBufferStaysUsable) {
  for (int32_t i = 0; i < 100; ++i) buffer->enqueue(5, i, 0, 0, 0, "some text");
  buffer->clear();
  EXPECT_EQ(buffer->getReadMessageCount(), 0);
  TGUIEventRecord record;
  EXPECT_FALSE(buffer->readMessage(record));
  const int32_t capacity = kSize / 32;
  // After clearing, the full 6144 slots must be available again, although the write position was
  // no longer at the start.
  for (int32_t i = 0; i < capacity; ++i) ASSERT_TRUE(buffer->enqueue(2, i)) << i;
  EXPECT_FALSE(buffer->enqueue(2, -1));
  EXPECT_EQ(takeOne(*buffer).value1, 0);
}

TEST_F(EventRingBufferTest, GetWriteAddressWrapsWithoutWritingARecord) {
  uint8_t* start = bufferStart(*buffer);
  const std::string big(10000, 'm');
  for (int32_t i = 0; i < 19; ++i) ASSERT_TRUE(buffer->enqueue(5, i, 0, 0, 0, big));
  takeOne(*buffer);
  // With 6000 bytes left before the end, a slot of 10032 does not fit. The call sets the marker
  // and answers with the start, where the read above freed exactly that much.
  EXPECT_EQ(buffer->getWriteAddress(10032), start);
  EXPECT_EQ(static_cast<uint32_t>(intAt(start + 19 * 10032)), TGUICallbacks::kWrapMarker);
  // 19 written and one read: going to the start adds no record to the count.
  EXPECT_EQ(buffer->getReadMessageCount(), 18);
  // A request larger than the whole buffer cannot fit, whatever has been read.
  EXPECT_EQ(buffer->getWriteAddress(kSize + 8), nullptr);
}

// Drains the buffer on its own thread until it reads the end mark (type 0),
// keeping what it read.
class Drainer {
 public:
  explicit Drainer(TGUICallbacks& buffer) : buffer_(buffer), thread_([this] { Run(); }) {}
  // Destroying a thread that was not joined ends the program. The join returns only after an end
  // mark has reached this reader.
  ~Drainer() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  bool Done() const { return done_.load(); }
  // To be called after Join, since Run appends to this vector without a lock.
  const std::vector<TGUIEventRecord>& Records() const { return records_; }

 private:
  void Run() {
    TGUIEventRecord record;
    for (;;) {
      if (!buffer_.readAndRemoveMessage(record)) {
        // An empty buffer is no reason to stop here; only the end mark is.
        std::this_thread::yield();
        continue;
      }
      // The mark is taken out of the buffer and not kept, so it stops just the one reader that got
      // it.
      if (record.type == 0) break;
      records_.push_back(record);
    }
    // Set after the last read, so Done means that this reader takes nothing more out of the
    // buffer.
    done_.store(true);
  }

  TGUICallbacks& buffer_;
  std::vector<TGUIEventRecord> records_;
  std::atomic<bool> done_{false};
  // Must stay the last member: members are built in the order of their declaration, and the thread
  // runs at once and uses those above.
  std::thread thread_;
};

// Writes records of a few shapes: value1 the producer, value2 its sequence.
// refused is set at the first record the buffer refuses.
void produce(TGUICallbacks& buffer, int32_t producer, int32_t count, int32_t& accepted,
             std::atomic<bool>& refused) {
  const uint8_t midi[] = {0x90, static_cast<uint8_t>(producer), 0x7F};
  const std::string text = "producer " + std::to_string(producer);
  for (int32_t seq = 0; seq < count; ++seq) {
    // Every third record goes through the MIDI call and the others carry plain text, so that two
    // kinds of record meet in the ring.
    const bool ok = seq % 3 == 0 ? buffer.enqueueMidi(9, midi, 3, producer, seq)
                                 : buffer.enqueue(5, producer, seq, 0, 0, text);
    if (ok) {
      // A plain integer is enough: each producer counts in its own, and the test reads it after
      // joining the thread.
      ++accepted;
    } else {
      // A refused record is not tried again. Its number is then missing on the reading side, which
      // is why the tests ask for rising numbers and not for consecutive ones.
      refused.store(true);
    }
  }
}

std::string expectedText(const TGUIEventRecord& record) {
  if (record.type != 9) return "producer " + std::to_string(record.value1);
  // Room for eight characters, such as 90 01 7F, and the closing zero.
  char hex[9];
  std::snprintf(hex, sizeof hex, "90 %02X 7F", static_cast<unsigned>(record.value1));
  return hex;
}

// A reader stops at the first mark it takes, so callers ask for as many marks as there are
// readers.
void sendEndMarks(TGUICallbacks& buffer, int marks, const std::vector<Drainer*>& drainers) {
  for (int i = 0; i < marks; ++i) {
    while (!buffer.enqueue(0)) {
      // A full buffer refuses the mark until a reader makes room. Once all readers have finished
      // nobody will, and without this way out the loop would not end.
      if (std::all_of(drainers.begin(), drainers.end(), [](Drainer* d) { return d->Done(); })) {
        return;
      }
      std::this_thread::yield();
    }
  }
}

// Every record is either read exactly once, intact and in its producer's
// order, or was refused at enqueue.
TEST_F(EventRingBufferTest, ConcurrentProducersLoseNoRecordTheyWereNotToldAbout) {
  constexpr int kProducers = 4;
  constexpr int32_t kPerProducer = 20000;
  std::vector<int32_t> accepted(kProducers, 0);
  std::atomic<bool> refused{false};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back(produce, std::ref(*buffer), p, kPerProducer,
                           std::ref(accepted[static_cast<size_t>(p)]), std::ref(refused));
  }
  // The reader starts once the buffer has run full, so that producers meet
  // both a full buffer and one being drained.
  while (!refused.load()) std::this_thread::yield();
  Drainer drainer(*buffer);
  // The producers have to finish before the end mark is written; a record queued behind the mark
  // would stay unread and the counts would differ.
  for (auto& t : producers) t.join();
  sendEndMarks(*buffer, 1, {&drainer});
  drainer.Join();

  std::vector<int32_t> lastSeen(kProducers, -1);
  std::vector<int32_t> received(kProducers, 0);
  for (const TGUIEventRecord& record : drainer.Records()) {
    ASSERT_GE(record.value1, 0);
    ASSERT_LT(record.value1, kProducers);
    const size_t p = static_cast<size_t>(record.value1);
    ASSERT_GT(record.value2, lastSeen[p]);
    lastSeen[p] = record.value2;
    ++received[p];
    ASSERT_EQ(record.text, expectedText(record));
  }
  // Together with the rising numbers, equal counts for each producer show that no accepted record
  // was lost or read twice.
  EXPECT_EQ(received, accepted);
}

// Two readers taking records at the same time never get the same record and
// never skip one.
TEST_F(EventRingBufferTest, TwoReadersTakeEveryRecordExactlyOnce) {
  constexpr int kProducers = 2;
  constexpr int32_t kPerProducer = 20000;
  std::vector<int32_t> accepted(kProducers, 0);
  std::atomic<bool> refused{false};
  // Both readers run before anything is written, so they also compete on an empty buffer.
  Drainer first(*buffer);
  Drainer second(*buffer);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back(produce, std::ref(*buffer), p, kPerProducer,
                           std::ref(accepted[static_cast<size_t>(p)]), std::ref(refused));
  }
  for (auto& t : producers) t.join();
  sendEndMarks(*buffer, 2, {&first, &second});
  first.Join();
  second.Join();

  std::set<std::pair<int32_t, int32_t>> seen;
  for (const Drainer* drainer : {&first, &second}) {
    std::vector<int32_t> lastSeen(kProducers, -1);
    for (const TGUIEventRecord& record : drainer->Records()) {
      ASSERT_EQ(record.text, expectedText(record));
      const size_t p = static_cast<size_t>(record.value1);
      // The share of one reader has gaps where the other took a record, but the numbers in it
      // still rise for each producer.
      ASSERT_GT(record.value2, lastSeen[p]);
      lastSeen[p] = record.value2;
      // The set is shared by both readers' records, so a pair taken by each of them is caught as
      // well as one repeated within a single reader.
      ASSERT_TRUE(seen.insert({record.value1, record.value2}).second)
          << record.value1 << "/" << record.value2 << " read twice";
    }
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(accepted[0] + accepted[1]));
}

}  // namespace

namespace {

TEST(TGUICallbacksRealTimeLane, MidiRecordsOfARealTimeSectionComeBeforeThoseMadeAfterThem) {
  TGUICallbacks buffer;
  const uint8_t note[] = {0x90, 0x3C, 0x7F};
  ASSERT_TRUE(buffer.enqueue(5, 0, 0, 0, 0, "before"));
  std::thread realTime([&] {
    // As long as this object lives, what the thread enqueues goes into the lane and not directly
    // into the ring.
    const YRealTimeSection section;
    EXPECT_TRUE(buffer.enqueueMidi(9, note, 3, 1, 0, 0, 42));
    EXPECT_TRUE(buffer.enqueueMidi(10, note, 2, 2));
  });
  // Joined first, so that the lane holds both records before the next one is written.
  realTime.join();
  // This call moves the lane into the ring ahead of its own record, which gives the order expected
  // below.
  ASSERT_TRUE(buffer.enqueue(5, 0, 0, 0, 0, "after"));
  EXPECT_EQ(buffer.getReadMessageCount(), 4);
  std::vector<std::pair<int32_t, std::string>> records;
  TGUIEventRecord record;
  while (buffer.readAndRemoveMessage(record)) records.emplace_back(record.type, record.text);
  EXPECT_EQ(records, (std::vector<std::pair<int32_t, std::string>>{
                         {5, "before"}, {9, "90 3C 7F"}, {10, "90 3C"}, {5, "after"}}));
}

TEST(TGUICallbacksRealTimeLane, AReaderTakesTheLaneWhenNoWriterCame) {
  TGUICallbacks buffer;
  const uint8_t clock[] = {0xF8};
  std::thread realTime([&] {
    const YRealTimeSection section;
    EXPECT_TRUE(buffer.enqueueMidi(9, clock, 1, 3, 0, 0, 7));
  });
  realTime.join();
  TGUIEventRecord record;
  // Nothing was enqueued from outside the section, so the read itself has to move the lane before
  // it finds a record.
  ASSERT_TRUE(buffer.readMessage(record));
  EXPECT_EQ(record.type, 9);
  EXPECT_EQ(record.value1, 3);
  EXPECT_EQ(record.value4, 7);
  EXPECT_EQ(record.text, "F8");
}

// A text maker that tells which thread made the text: "<facts> on <thread>".
std::atomic<std::thread::id> g_madeOn{};
void makeOnThisThread(const uint8_t* facts, std::size_t size, std::string& text) {
  g_madeOn = std::this_thread::get_id();
  // The facts are a counted run of bytes, 7 for "matched", so the size decides where the text ends
  // and not a zero byte.
  text.assign(reinterpret_cast<const char*>(facts), size);
}

TEST(TGUICallbacksRealTimeLane, FactsBecomeTheirTextOnTheThreadThatMovesTheLaneInOrder) {
  TGUICallbacks buffer;
  const uint8_t note[] = {0x90, 0x3C, 0x7F};
  std::thread::id realTimeThread;
  std::thread realTime([&] {
    const YRealTimeSection section;
    realTimeThread = std::this_thread::get_id();
    EXPECT_TRUE(buffer.enqueueMidi(9, note, 3, 1));
    EXPECT_TRUE(buffer.enqueueFacts(6, 1, 2, 3, 4, &makeOnThisThread, "matched", 7));
    EXPECT_TRUE(buffer.enqueueFacts(7, 1, 2, 3, 5, &makeOnThisThread, "sent", 4));
  });
  realTime.join();
  // A default id belongs to no thread: still finding it here proves that the text maker has not
  // run yet.
  EXPECT_EQ(g_madeOn.load(), std::thread::id{}) << "no text made in the section";
  std::vector<std::string> records;
  TGUIEventRecord record;
  while (buffer.readAndRemoveMessage(record)) {
    // The four values are written without separators: 1, 2, 3, 4 becomes 1234, and the MIDI record
    // with only value1 set becomes 1000.
    records.push_back(std::to_string(record.type) + " " + std::to_string(record.value1) +
                      std::to_string(record.value2) + std::to_string(record.value3) +
                      std::to_string(record.value4) + " " + record.text);
  }
  EXPECT_EQ(records,
            (std::vector<std::string>{"9 1000 90 3C 7F", "6 1234 matched", "7 1235 sent"}));
  // The reading thread moved the lane, so the texts were made on it.
  EXPECT_EQ(g_madeOn.load(), std::this_thread::get_id());
  // Off a section the text is made at once; facts beyond the limit are
  // refused.
  EXPECT_TRUE(buffer.enqueueFacts(5, 0, 0, 0, 0, &makeOnThisThread, "now", 3));
  ASSERT_TRUE(buffer.readAndRemoveMessage(record));
  EXPECT_EQ(record.text, "now");
  // One byte more than the limit is the smallest size that must be refused.
  const std::vector<uint8_t> tooMany(TGUICallbacks::kMaxFactsBytes + 1, 'x');
  EXPECT_FALSE(buffer.enqueueFacts(5, 0, 0, 0, 0, &makeOnThisThread, tooMany.data(),
                                   static_cast<int32_t>(tooMany.size())));
}

TEST(TGUICallbacksRealTimeLane, ALaneShortOfItsReserveSaysSoUntilItIsMoved) {
  TGUICallbacks buffer;
  const std::vector<uint8_t> bytes(1000, 0x42);
  std::thread realTime([&] {
    const YRealTimeSection section;
    EXPECT_TRUE(buffer.realTimeLaneHasRoom());
    std::size_t written = 0;
    while (buffer.realTimeLaneHasRoom()) {
      // A failing ASSERT_TRUE returns from the lambda only, which also ends this loop when the
      // lane refuses a record.
      ASSERT_TRUE(buffer.enqueueMidi(9, bytes.data(), 1000, 0));
      ++written;
    }
    // What is left still takes the records of one delivery.
    EXPECT_GE(written, (TGUICallbacks::kRealTimeLaneBytes - TGUICallbacks::kRealTimeLaneReserve) /
                           (1000 + 64));
    // A negative answer above does not mean that the lane is full: the reserve still takes this
    // record.
    EXPECT_TRUE(buffer.enqueueMidi(9, bytes.data(), 1000, 0));
  });
  realTime.join();
  TGUIEventRecord record;
  // Moving the lane is enough to give it room again; the record read here does not have to be
  // removed from the ring.
  ASSERT_TRUE(buffer.readMessage(record));
  EXPECT_TRUE(buffer.realTimeLaneHasRoom());
}

}  // namespace
