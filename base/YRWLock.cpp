#include "base/YRWLock.h"

#include "base/YThread.h"

namespace {
constexpr int kPollMs = 10;
}

bool YRWLock::callerIsWriter() {
  ownerLock_.Enter();
  const bool isWriter = writerThread_ == YThread::getCurrentThreadID();
  ownerLock_.Leave();
  return isWriter;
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
  writerGate_.Enter();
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
  ownerLock_.Enter();
  writerThread_ = YThread::getCurrentThreadID();
  ownerLock_.Leave();
  writerGate_.Leave();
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
    // The writer is forgotten before the count frees the lock: cleared
    // afterwards, it could wipe out the next writer's record.
    ownerLock_.Enter();
    writerThread_ = 0;
    ownerLock_.Leave();
    writerCount_.fetch_sub(1);
    writerDone_.Notify();
  } else {
    if (readerCount_.fetch_sub(1) - 1 > 0) return;
    readersDone_.Notify();
  }
}

void YRWLock::Reset() {
  readerCount_.store(0);
  writerCount_.store(0);
  waitingWriters_.store(0);
  writerThread_ = 0;
  writerDone_.Reset();
  readersDone_.Reset();
  writerGate_.Reset();
  ownerLock_.Reset();
}

void YRWLock::incReaderCount() { readerCount_.fetch_add(1); }

void YRWLock::decReaderCount() {
  if (readerCount_.fetch_sub(1) - 1 <= 0) readersDone_.Notify();
}

int YRWLock::getReaderCount() const { return readerCount_.load(); }

int YRWLock::getWriterCount() const { return writerCount_.load(); }
