// The runtime dispatcher: runs, on its own thread "QV Runtime Dispatcher",
// the engine's work that does not run on the thread that delivered an event:
// incoming events handed over for later (processing switches, the project
// opened event, timer events), outgoing actions whose required context is
// above the event's, and delayed outgoing actions, held until they are due.
//
// Records: 400 immediate records live inside the dispatcher; delayed actions
// use scheduled records, allocated in blocks of 50 on demand and given back
// once every record of a block has run (TScheduledRecordPool), so that the
// memory a flood of delayed actions took returns when they have run. At
// most kMaxScheduled delayed actions wait at once; past that, new ones are
// refused and counted, and each burst of refusals is told once, with its
// number. A record cycles between its free stack and either the
// immediate queue (run in order) or the scheduled queue (by due time; equal
// due times keep their order of arrival), a heap, so that scheduling and
// taking off stay logarithmic however many actions wait. A queued record
// owns copies of what it needs: an incoming event with a private copy of
// its text (kept in space the record reserves, so short texts allocate
// nothing), an outgoing call with a copy of the event's ten locals and a
// reference on the translator (TTransMsg::AddRef, released after the record
// ran or was dropped).
//
// Ownership: the engine owns the dispatcher and deletes it; the destructor
// stops the thread and waits for it. The translate parameters are the
// engine's (not owned).
//
// Threads: any thread queues (AddMessage), cancels (RemoveAllIncoming),
// resets and iterates; the dispatcher thread alone runs records, and on
// every turn of its loop makes the reports of same-period deliveries
// (engine/CycleReports.h). The lock
// guards pools, both queues and cancelled flags, and is held only to link or
// unlink records, never while a record runs or an error is reported. Lock
// order: project lock (reading, held by a walk that queues), dispatcher lock,
// translator reference lock. The dispatcher thread takes the project lock
// (reading) only inside a walk or inside a queued action that reads the
// project (the MIDI action's ports), after it released the dispatcher lock.
//
// Errors: nothing here throws. A full immediate pool drops the new work after
// reporting "message queue overflow" to the global error handler
// (ErrorMessage); refused delayed actions are told there and on the debug
// channel by the dispatcher thread, one report per burst (RefusedText,
// TRefusalBursts); a queued event or action that throws is reported there
// with the exception's text ("unknown exception" for one that is not a
// std::exception). Work queued once the thread was asked to
// terminate is ignored without a message.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/YLinkedList.h"
#include "base/YLock.h"
#include "base/YSortedHeap.h"
#include "base/YThread.h"
#include "engine/EventRecords.h"
#include "engine/TransType.h"
#include "engine/Variables.h"

class TGlobalTranslateParams;

struct RuntimeEventBlock;

enum TRuntimeEventType : int32_t {
  RuntimeEventOutgoing = 0,  // an outgoing action (call record)
  RuntimeEventIncoming = 1,  // an incoming event
};

// One queue record. Between taking it off a list and putting it back on its
// free stack only the thread that took it touches it.
struct RuntimeEvent {
  TRuntimeEventType kind = RuntimeEventOutgoing;
  // The link of the free stack or immediate queue the record is in; null
  // while it is scheduled.
  RuntimeEvent* next = nullptr;
  // Delayed actions: the getMilliTime value at which the action is due;
  // 0 otherwise.
  uint32_t dueTime = 0;
  // A cancelled record is taken off in turn and released without running.
  int32_t cancelled = 0;

  // RuntimeEventOutgoing: the call; its localVars points at outgoingLocals,
  // and the record holds a reference on its translator. Next to the link,
  // so that a queued action's record spans few cache lines between producer
  // and thread.
  _TOutgoingActionParams outgoing{};
  TLocalVars outgoingLocals{};
  // RuntimeEventIncoming: the event; its text, when not null, points into
  // textCopy.
  TIncomingActionParams incoming{};

  // Releases the payload: an incoming record drops its text copy (keeping
  // the reserved space), an outgoing record releases the translator
  // reference (which may delete a translator its preset no longer holds).
  // Each queued record is released exactly once.
  void RemoveRef();

  // Storage of the incoming event's text copy.
  std::string textCopy;
  // The block of a scheduled record (TScheduledRecordPool); null for an
  // immediate one.
  RuntimeEventBlock* block = nullptr;
};

// When refused delayed actions are told: each burst once, with its number,
// when a look finds that none has come for kQuietMs, and every
// kLongBurstMs while they keep coming. Times are millisecond clock values;
// differences are taken modulo 2^32. Plain value: the dispatcher thread's.
class TRefusalBursts {
 public:
  static constexpr uint32_t kQuietMs = 500;
  static constexpr uint32_t kLongBurstMs = 2000;

  // One look, at time now, at the count of refusals (never lower than at
  // the last look) and the time of the latest: the number to tell now, 0
  // for none.
  uint64_t Due(uint64_t count, uint32_t latestAt, uint32_t now);
  // Whether refusals seen wait to be told.
  bool Untold() const { return seen_ != told_; }
  // The count when last told.
  uint64_t Told() const { return told_; }

 private:
  uint64_t seen_ = 0;   // the count at the last look
  uint64_t told_ = 0;   // the count when last told
  uint32_t since_ = 0;  // when a look first saw the untold, or they were last told
};

// The scheduled records: blocks of kBlockSize records, a block allocated
// when every record is in use and freed once all of its records are free
// again, except one empty block kept aside for when the others are full.
// Records are taken first from a block that was full until one of its
// records came back, so that blocks mostly in use fill up again and those
// of a past flood empty and go. No lock of its own: the holder's lock
// covers every call.
class TScheduledRecordPool {
 public:
  static constexpr int kBlockSize = 50;

  TScheduledRecordPool() = default;
  TScheduledRecordPool(const TScheduledRecordPool&) = delete;
  TScheduledRecordPool& operator=(const TScheduledRecordPool&) = delete;
  // Frees every block; no record may be in use any more.
  ~TScheduledRecordPool();

  // A free record with its link cleared. Allocates a block (zeroed records)
  // when none is free; throws std::bad_alloc when memory runs out.
  RuntimeEvent* Take();
  // Puts back a record that Take gave; its block is freed when it became
  // empty and another empty block is kept already.
  void Give(RuntimeEvent* record);
  // The records held, in use or free.
  int32_t RecordCount() const { return blockCount_ * kBlockSize; }

 private:
  // Blocks in use are in two doubly linked lists: those with a free record,
  // the one Take uses first at the front, and those without.
  static void unlink(RuntimeEventBlock* block, RuntimeEventBlock*& list);
  static void linkFront(RuntimeEventBlock* block, RuntimeEventBlock*& list);
  static void freeList(RuntimeEventBlock*& list);

  RuntimeEventBlock* withRoom_ = nullptr;
  RuntimeEventBlock* full_ = nullptr;
  RuntimeEventBlock* spare_ = nullptr;  // empty, or null
  int32_t blockCount_ = 0;
};

// Walks queued records (iterate). Called with the dispatcher lock held: the
// callback must not queue on, reset or otherwise call into the dispatcher.
class RuntimerDispatcherIterator {
 public:
  // Non-zero continues the walk, 0 ends it.
  virtual int OnIterateRuntimeDispatcherEvent(RuntimeEvent* event, void* data) = 0;

 protected:
  ~RuntimerDispatcherIterator() = default;
};

// What other units see of the dispatcher.
class TRuntimeDispatcher {
 public:
  virtual ~TRuntimeDispatcher() = default;

  // Drops every queued and scheduled record (each released); nothing queued
  // before runs afterwards. A record the thread is running at that moment
  // finishes.
  virtual void reset() = 0;
  // Marks cancelled every record of the immediate queue that is an incoming
  // event with this type and value; returns how many were marked. Scheduled
  // records are not looked at.
  virtual int RemoveAllIncoming(TTransType type, int value) = 0;
  // Under the lock, passes the not cancelled records of the immediate queue
  // in order to the iterator, until it returns 0. The second form takes only
  // records of the kind; the third only incoming events of the type and
  // outgoing calls whose translator's outgoing action has the type.
  virtual void iterate(RuntimerDispatcherIterator* iterator, void* data) = 0;
  virtual void iterate(RuntimerDispatcherIterator* iterator, TRuntimeEventType kind,
                       void* data) = 0;
  virtual void iterate(RuntimerDispatcherIterator* iterator, TRuntimeEventType kind,
                       TTransType type, void* data) = 0;
  // Records in the immediate queue divided by 4: 100 means full.
  virtual int GetUtilizationPercent() = 0;
  // The lock guarding the queues.
  virtual YLock* GetLock() = 0;
};

class TRuntimeDispatcherImpl : public TRuntimeDispatcher,
                               public YThread,
                               public YLinkedListSorted<RuntimeEvent*>::Compare {
 public:
  static constexpr int kImmediateRecordCount = 400;
  static constexpr int kScheduledBlockSize = TScheduledRecordPool::kBlockSize;
  // Delayed actions that may wait at once; more are refused, and counted.
  static constexpr int kMaxScheduled = 100000;
  // Idle wait of the thread; also the longest wait for the next due time.
  static constexpr int kMaxWaitMs = 1000;
  // How long the thread looks for new work before it falls asleep.
  static constexpr int kSpinBeforeSleepMicros = 20;
  // Text space each immediate record reserves for an incoming event's text.
  static constexpr size_t kReservedTextLength = 63;

  using Clock = uint32_t (*)();

  // Builds the lists with all immediate records free and starts the thread
  // (priority highest, best effort; free-on-terminate set). clock is the
  // millisecond clock for due times: getMilliTime unless a test gives its own.
  explicit TRuntimeDispatcherImpl(Clock clock = nullptr);
  // Stops the thread and waits for it; records still queued are released
  // without running.
  ~TRuntimeDispatcherImpl() override;

  // The engine's translate parameters: the dispatcher reaches the engine
  // through them (GetEngine) and reports show-event bits to them. Set by the
  // engine once, before it queues anything; null runs no incoming event and
  // reports no bits.
  void SetGlobalTranslateParams(TGlobalTranslateParams* params);
  // The listener the thread tells at the end of its loop (OnThreadTerminated
  // on the dispatcher thread, before the thread's end is recorded, so that
  // the destructor's wait covers the call); then it is cleared. Not owned.
  void SetListener(YThreadListener* listener);

  // Queues a copy of the event (text copied) to run as soon as possible.
  // Any thread; allocates nothing unless the text is longer than
  // kReservedTextLength.
  void AddMessage(const TIncomingActionParams& event);
  // Queues the call with a copy of the ten locals it points at; a delay
  // above 0 ms schedules it, else it joins the immediate queue. A call that
  // names no translator is ignored, and a delayed one is refused (counted,
  // and told later) while kMaxScheduled wait already. Any thread; the
  // immediate path allocates nothing, the scheduled one only when all
  // scheduled records are in use.
  void AddMessage(const _TOutgoingActionParams& call, int delayMs);
  void AddMessage(const _TOutgoingActionParams& call);

  // TRuntimeDispatcher
  void reset() override;
  int RemoveAllIncoming(TTransType type, int value) override;
  void iterate(RuntimerDispatcherIterator* iterator, void* data) override;
  void iterate(RuntimerDispatcherIterator* iterator, TRuntimeEventType kind, void* data) override;
  void iterate(RuntimerDispatcherIterator* iterator, TRuntimeEventType kind, TTransType type,
               void* data) override;
  int GetUtilizationPercent() override;
  YLock* GetLock() override Y_RETURN_CAPABILITY(lock_);

  // The scheduled records held, in use or free: what delayed actions take
  // of memory.
  int GetScheduledRecordCount();
  // The report of refused delayed actions.
  static std::string RefusedText(uint64_t refused);

  // The thread's loop.
  void Execute() override;
  // The order of the scheduled queue: the signed 32-bit difference of the due
  // times, so that the clock's wrap is harmless.
  int32_t compare(RuntimeEvent* first, RuntimeEvent* second) override;

 protected:
  // Runs one record of the immediate queue (scheduled 0) or the first
  // scheduled record when due (scheduled non-zero). -1 when the list is
  // empty, the milliseconds until the first scheduled record is due when it
  // is not yet, 0 after taking off (and running, unless cancelled) one
  // record.
  int DoDispatch(int scheduled);

  // A free record with its link cleared: from the scheduled pool (growing
  // by a block, and the scheduled queue's room with it, when empty; null
  // only while kMaxScheduled records are scheduled) or from the immediate
  // pool (null when all are in use).
  RuntimeEvent* getUnusedItem(int scheduled) Y_REQUIRES(lock_);
  // Pushes count records of the array onto the stack.
  static void batchAddEvents(RuntimeEvent* records, int count,
                             YLinkedListStack<RuntimeEvent*>& stack);
  // Takes the first record off the scheduled or the immediate queue;
  // with release set it is released and put back on its free stack. Null
  // when the list is empty.
  RuntimeEvent* Remove(int release, int scheduled) Y_REQUIRES(lock_);

 private:
  // Puts a released record back onto the free stack it came from; the
  // scheduled queue gives back room it no longer needs.
  void pushFree(RuntimeEvent* record) Y_REQUIRES(lock_);
  // On the thread: tells the refusals that are due (TRefusalBursts);
  // returns the longest wait before the next look.
  int tellRefusals();
  static void tell(uint64_t refused);
  // Unlocked: reports the overflow and gives the consumer a moment.
  static void reportOverflow();
  // Runs the records of the immediate queue in turn until it is empty (or
  // the thread is asked to end), as DoDispatch (0) would, but with one hold
  // of the lock per record: a record that ran goes back to its free stack
  // when the next one is taken off.
  void runImmediateQueue();
  // Runs a record taken off its list (unless cancelled) and releases its
  // payload; what it throws is reported (primitives/OuterEdge.h).
  void runRecord(RuntimeEvent& record);
  // Runs an outgoing record on the dispatcher thread.
  void runOutgoing(RuntimeEvent& record);
  void runIncoming(RuntimeEvent& record);
  // Releases every queued and scheduled record.
  void dropAll();

  Clock clock_;
  std::atomic<YThreadListener*> listener_{nullptr};
  std::atomic<TGlobalTranslateParams*> params_{nullptr};
  // Producers and the thread take the lock and then the immediate lists for
  // every record: they share two cache lines of their own.
  alignas(64) YLock lock_;
  YLinkedListStack<RuntimeEvent*> freeImmediate_ Y_GUARDED_BY(lock_);
  YLinkedListQueue<RuntimeEvent*> immediateQueue_ Y_GUARDED_BY(lock_);
  alignas(64) RuntimeEvent immediate_[kImmediateRecordCount];
  TScheduledRecordPool scheduledPool_ Y_GUARDED_BY(lock_);
  YSortedHeap<RuntimeEvent*> scheduledQueue_ Y_GUARDED_BY(lock_);
  // Delayed actions refused since the start, and the count the thread told
  // last: a producer wakes the thread for the first refusal not told.
  uint64_t refused_ Y_GUARDED_BY(lock_) = 0;
  uint32_t refusedAt_ Y_GUARDED_BY(lock_) = 0;  // the latest
  uint64_t refusedTold_ Y_GUARDED_BY(lock_) = 0;
  TRefusalBursts refusals_;  // the thread's
};
