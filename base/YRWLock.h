// Reader/writer lock, the project lock. A writer and a reader of another
// thread never hold it at the same time and only one thread writes. The
// writing thread may enter again for writing and also for reading; reads nest
// on any thread. A thread that holds it only for reading must not enter it
// for writing (it would wait for its own read). Readers that arrive while
// other readers hold the lock are admitted even when a writer waits; a waiting
// writer holds back new readers only while no reader holds it.
// Waits are 10 ms polls of the counters, and a reader that leaves last wakes
// a writer that waits. Entering and leaving for reading take no mutex while
// no writer is about. Any thread may use it; Reset only while nobody holds
// it.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/YEvent.h"
#include "base/YLock.h"

class YRWLock {
 public:
  YRWLock() = default;
  YRWLock(const YRWLock&) = delete;
  YRWLock& operator=(const YRWLock&) = delete;
  virtual ~YRWLock() = default;

  // write non-zero: the writer side; otherwise the reader side.
  void Enter(int write);
  void Leave(int write);
  // For a thread that must not wait (a same-period MIDI delivery): enters
  // for reading when that needs no wait, that is when no writer holds the
  // lock or waits for it (a waiting writer is not passed, unlike Enter);
  // false, holding nothing, otherwise. Leaves such an entry again without
  // waiting: a writer waiting for the readers is woken when its event can
  // be had at once, else it sees the count at its next poll.
  bool TryEnterReading();
  void LeaveReadingWithoutWait();
  // Sets the counts to 0, clears the writer and re-creates events and locks.
  void Reset();

  // Direct counter operations (atomic adds on the reader count).
  void incReaderCount();
  void decReaderCount();  // signals readers-done when the count falls to 0
  int getReaderCount() const;
  int getWriterCount() const;
  // How many times a writer has left its last write level: a reader that
  // reads the same number twice knows that nothing was written in between.
  uint64_t getWritesEnded() const { return writesEnded_.load(); }

 protected:
  YLock writerGate_;                    // one would-be writer at a time in the admission steps
  std::atomic<int> readerCount_{0};     // read entries held, the writer's too
  std::atomic<int> writerCount_{0};     // nesting depth of the writing thread
  std::atomic<int> waitingWriters_{0};  // writers inside the admission steps
  // The writing thread, 0 when none. Only that thread stores its own id
  // (and clears it), so a thread that reads its own id here is the writer
  // and any other thread reads another value: no lock is needed to ask.
  std::atomic<YThreadID> writerThread_{0};
  std::atomic<uint64_t> writesEnded_{0};  // raised by a writer before it lets readers in
  YEvent writerDone_;                     // signalled when the last write level is left
  YEvent readersDone_;                    // signalled when the reader count falls to 0

 private:
  bool callerIsWriter();
  void enterForWriting();
  void enterForReading();
};
