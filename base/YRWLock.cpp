#include "base/YRWLock.h"

#include "base/YThread.h"

namespace {
constexpr int kPollMs = 10;
}

bool YRWLock::callerIsWriter() {
  return writerThread_.load(std::memory_order_relaxed) == YThread::getCurrentThreadID();
}

void YRWLock::Enter(int write) {
  const bool isWriter = callerIsWriter();
  if (write) {
    if (isWriter)
      writerCount_.fetch_add(1);
    else
      enterForWriting();
  } else {
    if (isWriter)
      readerCount_.fetch_add(1);
    else
      enterForReading();
  }
}

void YRWLock::enterForWriting() {
  ScopedYLock gate(writerGate_);
  waitingWriters_.fetch_add(1);
  for (;;) {
    while (writerCount_.load() != 0) writerDone_.WaitMs(kPollMs);
    while (readerCount_.load() != 0) readersDone_.WaitMs(kPollMs);
    writerCount_.fetch_add(1);
    if (readerCount_.load() == 0) break;
    // A reader got in between the test and the raise: back out; the reader
    // sees the raised count and backs out too, or holds on and we wait.
    writerCount_.fetch_sub(1);
    writerDone_.Notify();
  }
  waitingWriters_.fetch_sub(1);
  writerThread_.store(YThread::getCurrentThreadID(), std::memory_order_relaxed);
}

void YRWLock::enterForReading() {
  for (;;) {
    if (writerCount_.load() != 0) {
      writerDone_.WaitMs(kPollMs);
      continue;
    }
    if (waitingWriters_.load() != 0 && readerCount_.load() == 0) {
      writerDone_.WaitMs(kPollMs);
      continue;
    }
    readerCount_.fetch_add(1);
    if (writerCount_.load() == 0) return;
    if (readerCount_.fetch_sub(1) - 1 <= 0) readersDone_.Notify();
  }
}

void YRWLock::Leave(int write) {
  if (write) {
    // Only the writer changes the count while it holds the lock.
    if (writerCount_.load() > 1) {
      writerCount_.fetch_sub(1);
      return;
    }
    writesEnded_.fetch_add(1);
    // The writer is forgotten before the count frees the lock: cleared
    // afterwards, it could wipe out the next writer's record.
    writerThread_.store(0, std::memory_order_relaxed);
    writerCount_.fetch_sub(1);
    writerDone_.Notify();
  } else {
    if (readerCount_.fetch_sub(1) - 1 > 0) return;
    // A writer raises waitingWriters_ before it looks at the reader count:
    // either it sees the count at 0, or this sees it waiting.
    if (waitingWriters_.load() != 0) readersDone_.Notify();
  }
}

bool YRWLock::TryEnterReading() {
  if (writerCount_.load() != 0 || waitingWriters_.load() != 0) return false;
  readerCount_.fetch_add(1);
  // A writer raises its count before it looks at the readers: either it
  // sees this entry and backs out, or this sees its count.
  if (writerCount_.load() == 0 && waitingWriters_.load() == 0) return true;
  LeaveReadingWithoutWait();
  return false;
}

void YRWLock::LeaveReadingWithoutWait() {
  if (readerCount_.fetch_sub(1) - 1 > 0) return;
  if (waitingWriters_.load() != 0) readersDone_.TryNotify();
}

void YRWLock::Reset() {
  // A write that Reset ends is counted as ended.
  writesEnded_.fetch_add(1);
  readerCount_.store(0);
  writerCount_.store(0);
  waitingWriters_.store(0);
  writerThread_.store(0);
  writerDone_.Reset();
  readersDone_.Reset();
  writerGate_.Reset();
}

void YRWLock::incReaderCount() { readerCount_.fetch_add(1); }

void YRWLock::decReaderCount() {
  if (readerCount_.fetch_sub(1) - 1 <= 0) readersDone_.Notify();
}

int YRWLock::getReaderCount() const { return readerCount_.load(); }

int YRWLock::getWriterCount() const { return writerCount_.load(); }
