/*
 * Takes work from other threads as records and runs them one at a time on a thread of its own.
 * AddMessage fills a free record under the lock, appends it to the immediate queue or sorts it
 * into the scheduled one, and wakes the thread. Execute empties the immediate queue first, then
 * runs the scheduled records that are due, flushes reports and sleeps for a limited time or until
 * woken. Records are taken off under the lock, run and released outside it, and returned to their
 * pool under it again. Producers merely count refused delayed actions; the thread reports them.
 */
#include "engine/RuntimeDispatcher.h"

#include <algorithm>
#include <memory>

#include "base/DebugOutput.h"
#include "base/MilliTime.h"
#include "engine/ErrorMessage.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/TransEngine.h"
#include "engine/TransMsg.h"
#include "primitives/OuterEdge.h"

namespace {

// The scheduled flag of getUnusedItem, Remove and DoDispatch: the immediate
// queue with its pool, or the scheduled queue with its pool.
constexpr int kImmediate = 0;
constexpr int kScheduled = 1;
// The release flag of Remove: the caller releases the record itself.
constexpr int kKeepRecord = 0;

// Made once, so that reporting an overflow on a MIDI thread builds no text.
const std::string& overflowText() {
  static const std::string text("message queue overflow");
  return text;
}

}  // namespace

// ---- RuntimeEvent

void RuntimeEvent::RemoveRef() {
  if (kind == RuntimeEventIncoming) {
    textCopy.clear();
    incoming.text = nullptr;
  } else if (TTransMsg* translator = outgoing.translator) {
    outgoing.translator = nullptr;
    translator->RemoveRef();
  }
}

// ---- TRefusalBursts

uint64_t TRefusalBursts::Due(uint64_t count, uint32_t latestAt, uint32_t now) {
  if (count != seen_) {
    // The start is set only when nothing was waiting to be told, so a steady stream cannot keep
    // pushing the long-burst limit back.
    if (seen_ == told_) since_ = now;
    seen_ = count;
  }
  if (seen_ == told_) return 0;
  // With one refusal seen at 1000 and none after it, a look at 1400 gives 0 and one at 1500 tells
  // it. If they keep coming from 1000 on, the look at 3000 tells those so far. Unsigned
  // differences stay right when the clock wraps.
  if (now - latestAt < kQuietMs && now - since_ < kLongBurstMs) return 0;
  const uint64_t due = seen_ - told_;
  told_ = seen_;
  since_ = now;
  return due;
}

// ---- TScheduledRecordPool

struct RuntimeEventBlock {
  // Queues, free stacks and callers hold pointers into this array, so a block stays at its address
  // until it is deleted.
  RuntimeEvent records[TScheduledRecordPool::kBlockSize];
  YLinkedListStack<RuntimeEvent*> free;
  RuntimeEventBlock* previous = nullptr;
  RuntimeEventBlock* next = nullptr;
};

TScheduledRecordPool::~TScheduledRecordPool() {
  freeList(withRoom_);
  freeList(full_);
  delete spare_;
}

void TScheduledRecordPool::freeList(RuntimeEventBlock*& list) {
  while (RuntimeEventBlock* block = list) {
    list = block->next;
    delete block;
  }
}

void TScheduledRecordPool::unlink(RuntimeEventBlock* block, RuntimeEventBlock*& list) {
  if (block->previous != nullptr) block->previous->next = block->next;
  if (block->next != nullptr) block->next->previous = block->previous;
  if (list == block) list = block->next;
  block->previous = nullptr;
  block->next = nullptr;
}

void TScheduledRecordPool::linkFront(RuntimeEventBlock* block, RuntimeEventBlock*& list) {
  block->previous = nullptr;
  block->next = list;
  if (list != nullptr) list->previous = block;
  list = block;
}

// Looks for room in three steps: a block with a free record, the spare block, then a new one. A
// block whose last free record is taken leaves withRoom_ at once, so the front block there can be
// popped without a check.
RuntimeEvent* TScheduledRecordPool::Take() {
  if (withRoom_ == nullptr) {
    RuntimeEventBlock* block = std::exchange(spare_, nullptr);
    if (block == nullptr) {
      auto made = std::make_unique<RuntimeEventBlock>();
      for (RuntimeEvent& fresh : made->records) fresh.block = made.get();
      // Pushed from the end, so that the first record comes off first.
      for (int i = kBlockSize - 1; i >= 0; --i) made->free.push(&made->records[i]);
      block = made.release();
      ++blockCount_;
    }
    linkFront(block, withRoom_);
  }
  RuntimeEventBlock* block = withRoom_;
  RuntimeEvent* record = block->free.pop();
  if (block->free.count() == 0) {
    unlink(block, withRoom_);
    linkFront(block, full_);
  }
  return record;
}

// The count after the push tells where the block is: 1 means it was in full_ until now, 50 that
// none of its records is in use any more. The record must not be touched after this call, since
// its block may be gone.
void TScheduledRecordPool::Give(RuntimeEvent* record) {
  RuntimeEventBlock* block = record->block;
  block->free.push(record);
  const int32_t free = block->free.count();
  if (free == 1) {
    // Nearly full: the next records come from it.
    unlink(block, full_);
    linkFront(block, withRoom_);
  }
  if (free < kBlockSize) return;
  unlink(block, withRoom_);
  // One empty block is kept so that a number of records moving around a multiple of 50 does not
  // allocate and free a block each time.
  if (spare_ == nullptr) {
    spare_ = block;
    return;
  }
  delete block;
  --blockCount_;
}

// ---- Construction

TRuntimeDispatcherImpl::TRuntimeDispatcherImpl(Clock clock)
    : YThread(0, "QV Runtime Dispatcher"),
      clock_(clock != nullptr ? clock : &getMilliTime),
      scheduledQueue_(this) {
  for (RuntimeEvent& record : immediate_) record.textCopy.reserve(kReservedTextLength);
  batchAddEvents(immediate_, kImmediateRecordCount, freeImmediate_);
  SetPriority(YThreadPrioHighest);
  SetFreeOnTerminate(1);
  // Started last, as the thread enters its loop at once and needs the lists filled.
  if (isActive() == 0) Start();
}

TRuntimeDispatcherImpl::~TRuntimeDispatcherImpl() {
  // The object is already being deleted, so the thread's end must not free it again.
  SetFreeOnTerminate(0);
  // Asked to end first, so that producers stop queuing and the loop runs
  // nothing more; the records left are released once the thread is gone.
  Terminate();
  Kill();
  dropAll();
}

void TRuntimeDispatcherImpl::SetGlobalTranslateParams(TGlobalTranslateParams* params) {
  params_.store(params);
}

void TRuntimeDispatcherImpl::SetListener(YThreadListener* listener) { listener_.store(listener); }

// ---- Queuing

void TRuntimeDispatcherImpl::reportOverflow() {
  ErrorMessage(overflowText());
  sleepMillis(1);
}

void TRuntimeDispatcherImpl::AddMessage(const TIncomingActionParams& event) {
  if (isTerminated() != 0) return;
  RuntimeEvent* record = nullptr;
  {
    ScopedYLock locked(lock_);
    record = getUnusedItem(kImmediate);
    if (record != nullptr) {
      record->kind = RuntimeEventIncoming;
      record->cancelled = 0;
      // This copy still holds the caller's text pointer, which may not outlive the call; it is
      // pointed at the record's own string before the dispatcher thread can take the record.
      record->incoming = event;
      if (event.text != nullptr) {
        record->textCopy.assign(event.text);
        record->incoming.text = record->textCopy.c_str();
      }
      record->dueTime = 0;
      immediateQueue_.append(record);
    }
  }
  if (record == nullptr) {
    reportOverflow();
    return;
  }
  Notify();
}

void TRuntimeDispatcherImpl::AddMessage(const _TOutgoingActionParams& call, int delayMs) {
  if (isTerminated() != 0 || call.translator == nullptr) return;
  const int scheduled = delayMs > 0 ? kScheduled : kImmediate;
  // The record's reference, taken before the lock so that the dispatcher
  // lock is held for the linking alone. Given back when no record is free;
  // that release is never the last one, so it deletes nothing.
  call.translator->AddRef();
  RuntimeEvent* record = nullptr;
  bool refusalUntold = false;
  {
    ScopedYLock locked(lock_);
    record = getUnusedItem(scheduled);
    if (record == nullptr && scheduled != kImmediate) {
      // True for the first refusal since the last report: with 7 told, the eighth gives 8 - 7 = 1
      // and wakes the thread, the ninth gives 2 and does not.
      refusalUntold = ++refused_ - refusedTold_ == 1;
      refusedAt_ = clock_();
    }
    if (record != nullptr) {
      record->kind = RuntimeEventOutgoing;
      record->cancelled = 0;
      record->outgoing = call;
      // The caller's locals may be gone when the action runs, so the record copies them and points
      // the call at its copy; a call without locals gets default ones.
      record->outgoingLocals = call.localVars != nullptr ? *call.localVars : TLocalVars{};
      record->outgoing.localVars = &record->outgoingLocals;
      if (scheduled != kImmediate) {
        // Set before the insert, which orders by it. The sum may wrap; compare allows for that.
        record->dueTime = clock_() + static_cast<uint32_t>(delayMs);
        scheduledQueue_.insert(record);
      } else {
        record->dueTime = 0;
        immediateQueue_.append(record);
      }
    }
  }
  if (record == nullptr) {
    call.translator->RemoveRef();
    if (scheduled == kImmediate) {
      reportOverflow();
    } else if (refusalUntold) {
      // The thread tells the burst; it may be waiting for a far due time.
      Notify();
    }
    return;
  }
  Notify();
}

void TRuntimeDispatcherImpl::AddMessage(const _TOutgoingActionParams& call) { AddMessage(call, 0); }

// ---- Lists

RuntimeEvent* TRuntimeDispatcherImpl::getUnusedItem(int scheduled) {
  RuntimeEvent* record = nullptr;
  if (scheduled != kImmediate) {
    if (scheduledQueue_.count() >= kMaxScheduled) return nullptr;
    record = scheduledPool_.Take();
    // Inserting then never allocates.
    scheduledQueue_.reserve(scheduledPool_.RecordCount());
  } else {
    record = freeImmediate_.pop();
  }
  if (record != nullptr) record->next = nullptr;
  return record;
}

void TRuntimeDispatcherImpl::batchAddEvents(RuntimeEvent* records, int count,
                                            YLinkedListStack<RuntimeEvent*>& stack) {
  // Pushed from the end, so that the array's first record comes off first.
  for (int i = count - 1; i >= 0; --i) stack.push(&records[i]);
}

void TRuntimeDispatcherImpl::pushFree(RuntimeEvent* record) {
  if (record->block == nullptr) {
    freeImmediate_.push(record);
    return;
  }
  scheduledPool_.Give(record);
  // Room for twice the records held stays; beyond that, the room a flood
  // made goes with its records.
  const int32_t held = scheduledPool_.RecordCount();
  // With 100 records held, room for 251 or more is cut to 100, while up to 250 stays, so that
  // small swings do not resize the heap. Waiting records are among those held, so the cut never
  // goes below what is queued.
  if (scheduledQueue_.room() > 2 * held + kScheduledBlockSize) scheduledQueue_.shrink(held);
}

RuntimeEvent* TRuntimeDispatcherImpl::Remove(int release, int scheduled) {
  RuntimeEvent* record = scheduled != kImmediate ? scheduledQueue_.pop() : immediateQueue_.pop();
  if (record != nullptr && release != kKeepRecord) {
    record->RemoveRef();
    pushFree(record);
  }
  return record;
}

void TRuntimeDispatcherImpl::dropAll() {
  // Unlinked under the lock, released outside it: releasing may delete a
  // translator and its actions, whose teardown must not run under this lock.
  RuntimeEvent* dropped = nullptr;
  {
    ScopedYLock locked(lock_);
    for (const int list : {kScheduled, kImmediate}) {
      while (RuntimeEvent* record = Remove(kKeepRecord, list)) {
        // The link is unused once a record is off its queue, so chaining needs no memory.
        record->next = dropped;
        dropped = record;
      }
    }
  }
  for (RuntimeEvent* record = dropped; record != nullptr; record = record->next)
    record->RemoveRef();
  ScopedYLock locked(lock_);
  while (dropped != nullptr) {
    // Read first: pushFree links the record into a free stack and may delete its block.
    RuntimeEvent* next = dropped->next;
    pushFree(dropped);
    dropped = next;
  }
}

void TRuntimeDispatcherImpl::reset() { dropAll(); }

int TRuntimeDispatcherImpl::RemoveAllIncoming(TTransType type, int value) {
  ScopedYLock locked(lock_);
  int marked = 0;
  for (RuntimeEvent* record = immediateQueue_.head(); record != nullptr; record = record->next) {
    if (record->kind == RuntimeEventIncoming && record->incoming.type == type &&
        record->incoming.value == value) {
      // Marked rather than unlinked: the record keeps its place until the thread reaches it, and
      // still counts in GetUtilizationPercent.
      record->cancelled = 1;
      ++marked;
    }
  }
  return marked;
}

void TRuntimeDispatcherImpl::iterate(RuntimerDispatcherIterator* iterator, void* data) {
  ScopedYLock locked(lock_);
  for (RuntimeEvent* record = immediateQueue_.head(); record != nullptr; record = record->next) {
    if (record->cancelled != 0) continue;
    if (iterator->OnIterateRuntimeDispatcherEvent(record, data) == 0) return;
  }
}

void TRuntimeDispatcherImpl::iterate(RuntimerDispatcherIterator* iterator, TRuntimeEventType kind,
                                     void* data) {
  ScopedYLock locked(lock_);
  for (RuntimeEvent* record = immediateQueue_.head(); record != nullptr; record = record->next) {
    if (record->cancelled != 0 || record->kind != kind) continue;
    if (iterator->OnIterateRuntimeDispatcherEvent(record, data) == 0) return;
  }
}

void TRuntimeDispatcherImpl::iterate(RuntimerDispatcherIterator* iterator, TRuntimeEventType kind,
                                     TTransType type, void* data) {
  ScopedYLock locked(lock_);
  for (RuntimeEvent* record = immediateQueue_.head(); record != nullptr; record = record->next) {
    if (record->cancelled != 0 || record->kind != kind) continue;
    if (kind == RuntimeEventIncoming) {
      if (record->incoming.type != type) continue;
    } else if (record->outgoing.translator == nullptr ||
               record->outgoing.translator->GetTransOutType() != type) {
      continue;
    }
    if (iterator->OnIterateRuntimeDispatcherEvent(record, data) == 0) return;
  }
}

int TRuntimeDispatcherImpl::GetUtilizationPercent() {
  ScopedYLock locked(lock_);
  // Whole-number division, so 3 waiting records give 0 and 399 give 99. The 4 fits a pool of 400
  // and has to change with kImmediateRecordCount.
  return immediateQueue_.count() / 4;
}

YLock* TRuntimeDispatcherImpl::GetLock() { return &lock_; }

int TRuntimeDispatcherImpl::GetScheduledRecordCount() {
  ScopedYLock locked(lock_);
  return scheduledPool_.RecordCount();
}

std::string TRuntimeDispatcherImpl::RefusedText(uint64_t refused) {
  return "Delayed actions: " + std::to_string(refused) + (refused == 1 ? " action" : " actions") +
         " dropped; " + std::to_string(kMaxScheduled) + " were already waiting.";
}

int32_t TRuntimeDispatcherImpl::compare(RuntimeEvent* first, RuntimeEvent* second) {
  // Due times FFFFFFF0 and 10 (hexadecimal) differ by FFFFFFE0, read as -32, so the first comes
  // first although its number is larger. This holds while two due times are less than 2^31 ms
  // apart, about 24 days.
  return static_cast<int32_t>(first->dueTime - second->dueTime);
}

// ---- The thread

void TRuntimeDispatcherImpl::runIncoming(RuntimeEvent& record) {
  TGlobalTranslateParams* params = params_.load();
  TTransEngine* engine = params != nullptr ? params->GetEngine() : nullptr;
  if (engine == nullptr) return;
  int32_t showBits = 0;
  engine->HandleIncomingAction(record.incoming, showBits);
  params->fireShowEvents(engine, showBits);
}

void TRuntimeDispatcherImpl::runOutgoing(RuntimeEvent& record) {
  TTransMsg* translator = record.outgoing.translator;
  if (translator == nullptr) return;
  int32_t showBits = 0;
  translator->doQueuedTrigger(record.outgoing, showBits);
  if (TGlobalTranslateParams* params = params_.load())
    params->fireShowEvents(static_cast<TRuntimeDispatcher*>(this), showBits);
}

void TRuntimeDispatcherImpl::runRecord(RuntimeEvent& record) {
  if (record.cancelled == 0) {
    // A failing record is reported and the next one still runs.
    runAtOuterEdge(
        [&] {
          if (record.kind == RuntimeEventIncoming)
            runIncoming(record);
          else
            runOutgoing(record);
        },
        [](const char* text) { ErrorMessage(text); });
  }
  // Reached after a run, a reported failure and a cancelled record alike, so each gives back its
  // payload once; no lock is held here.
  record.RemoveRef();
}

int TRuntimeDispatcherImpl::DoDispatch(int scheduled) {
  RuntimeEvent* record = nullptr;
  {
    ScopedYLock locked(lock_);
    if (scheduled != kImmediate) {
      RuntimeEvent* first = scheduledQueue_.head();
      if (first == nullptr) return -1;
      // A cancelled record at the head is taken off without waiting for its due time.
      if (first->cancelled == 0) {
        const uint32_t now = clock_();
        // Not due yet: at 1000 with a due time of 1250 the result is 250, the time the loop may
        // sleep.
        if (!milliTimeIsDue(now, first->dueTime)) return static_cast<int32_t>(first->dueTime - now);
      }
    } else if (immediateQueue_.head() == nullptr) {
      return -1;
    }
    record = Remove(kKeepRecord, scheduled);
  }
  runRecord(*record);
  ScopedYLock locked(lock_);
  pushFree(record);
  return 0;
}

void TRuntimeDispatcherImpl::runImmediateQueue() {
  RuntimeEvent* finished = nullptr;
  while (isTerminated() == 0) {
    RuntimeEvent* record = nullptr;
    {
      ScopedYLock locked(lock_);
      // The record of the last turn goes back now, before the queue is looked at, so the return
      // below leaves none behind.
      if (finished != nullptr) pushFree(finished);
      finished = nullptr;
      record = Remove(kKeepRecord, kImmediate);
    }
    if (record == nullptr) return;
    runRecord(*record);
    finished = record;
  }
  // Reached with a record in hand when termination was asked for while it ran.
  if (finished != nullptr) {
    ScopedYLock locked(lock_);
    pushFree(finished);
  }
}

void TRuntimeDispatcherImpl::tell(uint64_t refused) {
  const std::string text = RefusedText(refused);
  EH_output(2, text.c_str());
  ErrorMessage(text);
}

int TRuntimeDispatcherImpl::tellRefusals() {
  uint64_t count = 0;
  uint32_t latestAt = 0;
  {
    ScopedYLock locked(lock_);
    count = refused_;
    latestAt = refusedAt_;
  }
  if (const uint64_t due = refusals_.Due(count, latestAt, clock_())) {
    // Told without the lock, so that producers need not wait for the report. Just the refusals
    // seen above are then marked told; later ones are found at the next look.
    tell(due);
    ScopedYLock locked(lock_);
    refusedTold_ = refusals_.Told();
  }
  // While some are untold the thread looks again after 500 ms, in time to notice that the burst
  // has ended.
  return refusals_.Untold() ? static_cast<int>(TRefusalBursts::kQuietMs) : kMaxWaitMs;
}

void TRuntimeDispatcherImpl::Execute() {
  int waitMs = kMaxWaitMs;
  while (isTerminated() == 0) {
    runImmediateQueue();
    if (isTerminated() != 0) break;
    bool scheduledPending = false;
    {
      ScopedYLock locked(lock_);
      scheduledPending = scheduledQueue_.count() > 0;
    }
    if (scheduledPending) {
      int result = 0;
      while (isTerminated() == 0 && (result = DoDispatch(kScheduled)) == 0) {
      }
      waitMs = result > 0 ? result : kMaxWaitMs;
      bool immediatePending = false;
      {
        ScopedYLock locked(lock_);
        immediatePending = immediateQueue_.count() > 0;
      }
      // Immediate work that came in while delayed actions ran goes before any sleep.
      if (immediatePending) continue;
    } else {
      waitMs = kMaxWaitMs;
    }
    // Reports of same-period deliveries, which may not make them there.
    if (TGlobalTranslateParams* params = params_.load()) {
      params->cycleReports.Flush(params->GetProject());
    }
    // tellRefusals returns at most 1000, so a due time 5000 ms away is reached in several waits;
    // while refusals are untold, a wait is at most 500.
    waitMs = std::min(waitMs, tellRefusals());
    // New work sets the thread's wake-up, which is kept until this wait
    // when it came between the checks above and here. Work often comes in
    // bursts: a short spin first spares the producer, often a MIDI receive
    // thread, the system call that wakes a sleeping dispatcher.
    SpinForWakeUp(kSpinBeforeSleepMicros);
    WaitForWakeUp(waitMs);
  }
  // Refusals not told yet are told now rather than never.
  uint64_t refused = 0;
  {
    ScopedYLock locked(lock_);
    refused = refused_;
  }
  // Waits for no quiet time, as no further look will come.
  if (refused != refusals_.Told()) tell(refused - refusals_.Told());
  if (YThreadListener* listener = listener_.exchange(nullptr)) listener->OnThreadTerminated(this);
}
