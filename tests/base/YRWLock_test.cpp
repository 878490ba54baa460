/*
 * Exercises a reader/writer lock whose Enter and Leave take a flag for writing or reading. Most
 * cases bring the lock into a chosen state on the test's thread and then send a helper thread
 * against it, with TestSignals passing between them so that the order of events is forced. A timed
 * wait that is expected to fail shows that the helper is still held back, and the step after it
 * shows what lets the helper in. The helpers capture locals by reference and are joined before
 * those go, except for the detached writers of one case, whose state lives on the heap.
 */
#include "base/YRWLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/WaitUntil.h"

namespace {

using std::chrono::milliseconds;

// Lets the tests see, and for one case stand in for, writers in admission.
class ProbedRWLock : public YRWLock {
 public:
  // The count rises once a writer has begun to wait, so a test can poll for 1 before its next
  // step.
  int waitingWriters() const { return waitingWriters_.load(); }
  // Makes the lock believe in a waiting writer without a thread. No thread takes the count back,
  // so each +1 needs its own -1.
  void addWaitingWriter(int delta) { waitingWriters_ += delta; }
};

constexpr int kWrite = 1;
constexpr int kRead = 0;

TEST(YRWLock, TheWriterReentersForWritingAndReadingAndFreesTheLockOnlyAfterTheLastLevel) {
  YRWLock lock;
  lock.Enter(kWrite);
  lock.Enter(kWrite);
  lock.Enter(kRead);
  // Write and read levels are counted apart even for the same thread: two writes and one read give
  // 2 and 1.
  EXPECT_EQ(lock.getWriterCount(), 2);
  EXPECT_EQ(lock.getReaderCount(), 1);

  TestSignal otherIn;
  std::thread other([&] {
    lock.Enter(kRead);
    otherIn.set();
    lock.Leave(kRead);
  });
  lock.Leave(kRead);
  lock.Leave(kWrite);
  // One read and one of the two write levels have been left, so one write level remains and the
  // other thread must still be outside.
  EXPECT_FALSE(otherIn.wait(milliseconds(60)));
  lock.Leave(kWrite);
  EXPECT_TRUE(otherIn.wait());
  other.join();
  EXPECT_EQ(lock.getWriterCount(), 0);
  EXPECT_EQ(lock.getReaderCount(), 0);
}

TEST(YRWLock, ReadsNestOnAnyThread) {
  YRWLock lock;
  lock.Enter(kRead);
  lock.Enter(kRead);
  TestSignal otherIn;
  std::thread other([&] {
    lock.Enter(kRead);
    otherIn.set();
    lock.Leave(kRead);
  });
  // Waited for while this thread still has both of its read levels, so the other reader must get
  // in beside them.
  EXPECT_TRUE(otherIn.wait());
  other.join();
  EXPECT_EQ(lock.getReaderCount(), 2);
  lock.Leave(kRead);
  lock.Leave(kRead);
  EXPECT_EQ(lock.getReaderCount(), 0);
}

TEST(YRWLock, AReaderIsAdmittedPastAWaitingWriterWhileAnotherReaderHoldsTheLock) {
  ProbedRWLock lock;
  lock.Enter(kRead);

  TestSignal writerIn, writerMayLeave;
  int readersSeenByWriter = -1;
  std::thread writer([&] {
    lock.Enter(kWrite);
    readersSeenByWriter = lock.getReaderCount();
    writerIn.set();
    writerMayLeave.wait();
    lock.Leave(kWrite);
  });
  // The second reader may only come once the writer counts as waiting. If it came earlier it could
  // enter before the writer, and the case would show nothing.
  ASSERT_TRUE(waitUntil([&] { return lock.waitingWriters() == 1; }));

  TestSignal secondReaderIn, secondReaderMayLeave;
  std::thread secondReader([&] {
    lock.Enter(kRead);
    secondReaderIn.set();
    secondReaderMayLeave.wait();
    lock.Leave(kRead);
  });
  EXPECT_TRUE(secondReaderIn.wait());
  EXPECT_FALSE(writerIn.isSet());

  lock.Leave(kRead);
  EXPECT_FALSE(writerIn.wait(milliseconds(30)));  // the second reader still holds it
  secondReaderMayLeave.set();
  EXPECT_TRUE(writerIn.wait());
  // Written by the writer before it set writerIn, so it can be read here. Both readers had to
  // leave before the writer got in, hence 0.
  EXPECT_EQ(readersSeenByWriter, 0);
  writerMayLeave.set();
  writer.join();
  secondReader.join();
}

TEST(YRWLock, AWaitingWriterHoldsBackANewReaderWhileNoReaderHoldsTheLock) {
  ProbedRWLock lock;
  lock.addWaitingWriter(1);  // a writer in admission
  TestSignal readerIn;
  std::thread reader([&] {
    lock.Enter(kRead);
    readerIn.set();
    lock.Leave(kRead);
  });
  EXPECT_FALSE(readerIn.wait(milliseconds(60)));
  // Once a reader holds the lock, the waiting writer no longer holds back.
  lock.incReaderCount();
  EXPECT_TRUE(readerIn.wait());
  reader.join();
  // The reader was counted by hand and no Leave belongs to it, so the count has to be lowered by
  // hand too before the final check for 0.
  lock.decReaderCount();
  lock.addWaitingWriter(-1);
  EXPECT_EQ(lock.getReaderCount(), 0);
}

TEST(YRWLock, AWriterWaitingBehindAWriterGetsInBeforeAReaderThatArrivedMeanwhile) {
  ProbedRWLock lock;
  lock.Enter(kWrite);

  std::atomic<int> order{0};
  int writerTurn = 0, readerTurn = 0;
  TestSignal writerIn, writerMayLeave;
  std::thread writer([&] {
    lock.Enter(kWrite);
    // Each thread draws its number while it is inside the lock, so 1 for the writer and 2 for the
    // reader is the order of admission.
    writerTurn = ++order;
    writerIn.set();
    writerMayLeave.wait();
    lock.Leave(kWrite);
  });
  ASSERT_TRUE(waitUntil([&] { return lock.waitingWriters() == 1; }));

  TestSignal readerIn;
  std::thread reader([&] {
    lock.Enter(kRead);
    readerTurn = ++order;
    readerIn.set();
    lock.Leave(kRead);
  });
  // The reader may be waiting by now or may not have reached Enter yet. In both cases the writer
  // already counted as waiting has to come first, and it then stays inside until writerMayLeave is
  // set.
  lock.Leave(kWrite);
  ASSERT_TRUE(writerIn.wait());
  EXPECT_FALSE(readerIn.isSet());
  writerMayLeave.set();
  EXPECT_TRUE(readerIn.wait());
  writer.join();
  reader.join();
  EXPECT_EQ(writerTurn, 1);
  EXPECT_EQ(readerTurn, 2);
}

TEST(YRWLock, AWriterWaitsForReadersCountedDirectly) {
  ProbedRWLock lock;
  // A reader counted directly, without Enter, must keep a writer out just as one that entered.
  lock.incReaderCount();
  EXPECT_EQ(lock.getReaderCount(), 1);
  TestSignal writerIn;
  std::thread writer([&] {
    lock.Enter(kWrite);
    writerIn.set();
    lock.Leave(kWrite);
  });
  ASSERT_TRUE(waitUntil([&] { return lock.waitingWriters() == 1; }));
  EXPECT_FALSE(writerIn.wait(milliseconds(30)));
  lock.decReaderCount();
  EXPECT_TRUE(writerIn.wait());
  writer.join();
}

TEST(YRWLock, WritersExcludeEveryoneAndReadersSeeConsistentData) {
  YRWLock lock;
  // Guarded by the lock; plain, so that ThreadSanitizer sees any overlap.
  long first = 0, second = 0;
  std::atomic<int> inconsistent{0};
  constexpr int kWriters = 3, kReaders = 3, kWrites = 100, kReads = 300;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < kWrites; ++i) {
        lock.Enter(kWrite);
        ++first;
        // The sum staggers the nested rounds: writer 0 takes them at i = 0, 3, 6 and writer 1 at i
        // = 2, 5, 8. They sit between the two increments, so if leaving the inner levels freed the
        // lock, a reader could find first one ahead of second.
        if ((i + w) % 3 == 0) {  // the writer also reads and re-enters
          lock.Enter(kRead);
          lock.Enter(kWrite);
          lock.Leave(kWrite);
          lock.Leave(kRead);
        }
        ++second;
        lock.Leave(kWrite);
      }
    });
  for (int r = 0; r < kReaders; ++r)
    threads.emplace_back([&] {
      for (int i = 0; i < kReads; ++i) {
        lock.Enter(kRead);
        if (first != second) ++inconsistent;
        lock.Leave(kRead);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(inconsistent.load(), 0);
  // Three writers with 100 rounds each make 300; an increment lost to an overlap would leave less.
  EXPECT_EQ(first, kWriters * kWrites);
  EXPECT_EQ(second, kWriters * kWrites);
  EXPECT_EQ(lock.getReaderCount(), 0);
  EXPECT_EQ(lock.getWriterCount(), 0);
}

TEST(YRWLock, AWriterKeepsItsRightsWhenTheLockPassesStraightToTheNextWriter) {
  // Heap state that is left behind if the writers deadlock, so that a
  // failure is reported instead of hanging the test.
  struct Shared {
    YRWLock lock;
    std::atomic<int> finished{0};
    TestSignal allDone;
  };
  auto* shared = new Shared;
  constexpr int kWriters = 4, kRounds = 10000;
  for (int w = 0; w < kWriters; ++w)
    std::thread([shared] {
      for (int i = 0; i < kRounds; ++i) {
        shared->lock.Enter(kWrite);
        shared->lock.Enter(kRead);  // waits for itself once it lost its rights
        shared->lock.Leave(kRead);
        shared->lock.Leave(kWrite);
      }
      // Each thread gets a different value from the increment, so just the last of the four sees 4
      // and sets the signal.
      if (++shared->finished == kWriters) shared->allDone.set();
    }).detach();
  // On failure the assertion returns before the delete below, so the detached threads keep a valid
  // object.
  ASSERT_TRUE(shared->allDone.wait(std::chrono::seconds(20))) << "writers deadlocked";
  EXPECT_EQ(shared->lock.getWriterCount(), 0);
  EXPECT_EQ(shared->lock.getReaderCount(), 0);
  delete shared;
}

TEST(YRWLock, ResetReturnsAnIdleLockToItsNewState) {
  YRWLock lock;
  lock.incReaderCount();
  // No Leave matches the reader counted above. Unless Reset clears it, the Enter for writing below
  // would wait for it forever.
  lock.Reset();
  EXPECT_EQ(lock.getReaderCount(), 0);
  EXPECT_EQ(lock.getWriterCount(), 0);
  lock.Enter(kWrite);
  lock.Leave(kWrite);
  lock.Enter(kRead);
  lock.Leave(kRead);
}

}  // namespace

TEST(YRWLock, ATriedReadIsRefusedWhileAWriterHoldsOrWaitsAndAdmittedBesideReaders) {
  ProbedRWLock lock;
  // A try that succeeds counts as a reader, and here each one is given back with
  // LeaveReadingWithoutWait, while Enter is paired with Leave.
  EXPECT_TRUE(lock.TryEnterReading());
  EXPECT_EQ(lock.getReaderCount(), 1);
  lock.Enter(kRead);
  EXPECT_TRUE(lock.TryEnterReading()) << "beside other readers";
  lock.LeaveReadingWithoutWait();
  lock.Leave(kRead);
  lock.LeaveReadingWithoutWait();
  EXPECT_EQ(lock.getReaderCount(), 0);

  lock.addWaitingWriter(1);
  // A refused try must not leave a reader behind, which the count of 0 confirms below.
  EXPECT_FALSE(lock.TryEnterReading()) << "a waiting writer is not passed";
  lock.addWaitingWriter(-1);
  EXPECT_EQ(lock.getReaderCount(), 0);

  TestSignal holding, release;
  std::thread writer([&] {
    lock.Enter(kWrite);
    holding.set();
    release.wait();
    lock.Leave(kWrite);
  });
  ASSERT_TRUE(holding.wait());
  EXPECT_FALSE(lock.TryEnterReading());
  release.set();
  writer.join();
  EXPECT_TRUE(lock.TryEnterReading());
  lock.LeaveReadingWithoutWait();
}

TEST(YRWLock, AWriterWaitingForATriedReadGetsInOnceItIsLeft) {
  YRWLock lock;
  ASSERT_TRUE(lock.TryEnterReading());
  std::atomic<bool> in{false};
  std::thread writer([&] {
    lock.Enter(kWrite);
    in = true;
    lock.Leave(kWrite);
  });
  // Gives the writer time to reach Enter and wait there. The join below returns only if
  // LeaveReadingWithoutWait lets that writer in.
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_FALSE(in.load());
  lock.LeaveReadingWithoutWait();
  writer.join();
  EXPECT_TRUE(in.load());
}
