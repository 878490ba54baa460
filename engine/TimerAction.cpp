/*
 * Turns the text and fields of a timer action into calls on the process-wide timer manager. Import
 * or a constructor sets the name, and SetName maps it to the id by which starting, stopping and
 * matching find a timer, so actions with the same name work on one timer. execute then starts or
 * stops that timer, while matches compares an incoming event's value with the id. A start with
 * delay 0 and one repetition can skip the manager and put its event straight into the engine's
 * dispatcher queue; engine_ remembers that engine so that Stop can clear the queue again.
 */
#include "engine/TimerAction.h"

#include <memory>

#include "base/Exception.h"
#include "base/UString.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/RuntimeDispatcher.h"
#include "engine/TimerManager.h"
#include "engine/TransActionRegistry.h"
#include "engine/TransEngine.h"
#include "engine/TransStringField.h"

namespace {

constexpr char kMagic[] = "Tim0";
constexpr char kKillMagic[] = "TimK";
constexpr char kTriggerMagic[] = "TimT";
constexpr char kStartMagic[] = "TimS";
// fieldAt compares this many characters with the whole tag, so each tag above must be exactly four
// characters long.
constexpr size_t kMagicLength = 4;
constexpr int kOldFormDigits = 4;
// The immediate one-shot goes straight to the dispatcher only below this.
constexpr int kDirectQueueLimitPercent = 75;

const char kCorrupt[] = "Corrupt timer configuration.";

TTransAction* createTimerAction(int incoming) { return TTransTimerAction::CreateProc(incoming); }

// The initialiser runs during static initialisation and ties the "Tim0" tag to the creating
// function; the bool exists to give the lambda a place to run.
const bool registered = [] {
  RegisterTransAction({TransActionDescriptorSize, kMagic, &createTimerAction, ttTimer,
                       TransActionIncomingProperty | TransActionOutgoingProperty});
  return true;
}();

// The offset must not lie past the end of the text, or compare throws std::out_of_range. A text
// that ends inside the tag compares unequal.
bool fieldAt(const std::string& text, size_t at, const char* magic) {
  return text.compare(at, kMagicLength, magic) == 0;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Reads a value of the start form at the 1-based position; throws when
// nothing is there.
TVarOrNumber readStartValue(const std::string& text, int& position) {
  TVarOrNumber value;
  if (TTransTimerAction::ReadVarOrNumber(text, position, value) == 0) throw Exception(kCorrupt);
  return value;
}

// Passes the ":" at the 1-based position, which a character must follow.
void readSeparator(const std::string& text, int& position) {
  const size_t at = static_cast<size_t>(position - 1);
  if (at + 1 >= text.size() || text[at] != ':') throw Exception(kCorrupt);
  ++position;
}

// The offset is 0-based while HexToIntPos counts from 1, hence the + 1. Four digits give 0 to
// 65535, for example "03E8" is 1000, so a negative result can only mean failure.
TVarOrNumber readOldValue(const std::string& text, size_t at) {
  const int value = HexToIntPos(text, static_cast<int>(at) + 1, kOldFormDigits);
  if (value < 0) throw Exception(kCorrupt);
  return TVarOrNumber(false, value);
}

}  // namespace

// Even the empty name is mapped to an id here, so the timer manager exists as soon as one action
// does.
TTransTimerAction::TTransTimerAction(int incoming)
    : TTransAction(incoming),
      initialDelay_(false, 1000),
      interval_(false, 1000),
      repetitions_(false, 10) {
  SetName(std::string());
}

TTransTimerAction::TTransTimerAction(int incoming, const std::string& name, TTransTimerType type)
    : TTransAction(incoming), type_(type) {
  SetName(name);
}

TTransTimerAction::TTransTimerAction(int incoming, const std::string& name, TTransTimerType type,
                                     const TVarOrNumber& initialDelay, const TVarOrNumber& interval,
                                     const TVarOrNumber& repetitions)
    : TTransAction(incoming),
      initialDelay_(initialDelay),
      interval_(interval),
      repetitions_(repetitions),
      type_(type) {
  SetName(name);
}

TTransAction* TTransTimerAction::CreateProc(int incoming) {
  return new TTransTimerAction(incoming);
}

// ---- TTransAction

void TTransTimerAction::assignImpl(const TTransAction& other) {
  // engine_ is left out of the assignment: it tells where this very object queued an event, which
  // is not true of a copy.
  const auto* timer = dynamic_cast<const TTransTimerAction*>(&other);
  if (timer == nullptr || timer == this) return;
  name_ = timer->name_;
  id_ = timer->id_;
  initialDelay_ = timer->initialDelay_;
  interval_ = timer->interval_;
  repetitions_ = timer->repetitions_;
  type_ = timer->type_;
}

TTransAction* TTransTimerAction::cloneImpl() const {
  // The unique_ptr frees the copy if assigning throws; after release the caller owns it.
  auto copy = std::make_unique<TTransTimerAction>(isIncoming());
  copy->assignImpl(*this);
  return copy.release();
}

std::string TTransTimerAction::exportToStringImpl() const {
  switch (type_) {
    case TimerTypeKill: return GetTimerKillerExportString(name_);
    case TimerTypeOnTimer: return GetTimerTriggerExportString(name_);
    default: break;
  }
  // Repetitions come first in the text although the constructor takes them last;
  // importFromStringImpl reads them back in this same order.
  return std::string(kMagic) + kStartMagic + EncodeString(name_) +
         varOrNumberToString(repetitions_) + ":" + varOrNumberToString(initialDelay_) + ":" +
         varOrNumberToString(interval_);
}

int TTransTimerAction::importFromStringImpl(const std::string& text) {
  // More than eight characters are required, so the tag comparisons at offsets 0 and 4 stay inside
  // the text and something is left for the name.
  if (text.size() <= 2 * kMagicLength || !fieldAt(text, 0, kMagic)) throw Exception(kCorrupt);
  std::string name;
  const bool kill = fieldAt(text, kMagicLength, kKillMagic);
  if (kill || fieldAt(text, kMagicLength, kTriggerMagic)) {
    const int field = DecodeString(text, 2 * kMagicLength + 1, name);
    SetName(name);
    type_ = kill ? TimerTypeKill : TimerTypeOnTimer;
    return static_cast<int>(2 * kMagicLength) + field;
  }
  if (fieldAt(text, kMagicLength, kStartMagic)) {
    // For Tim0TimS0005Blink0:0:250 the position starts at 9, the name field moves it to 18, and
    // the values are read at 18, 20 and 22. It ends at 25, so 24 characters were consumed.
    int position = 2 * kMagicLength + 1;
    position += DecodeString(text, position, name);
    const TVarOrNumber repetitions = readStartValue(text, position);
    readSeparator(text, position);
    const TVarOrNumber initialDelay = readStartValue(text, position);
    readSeparator(text, position);
    const TVarOrNumber interval = readStartValue(text, position);
    // The fields change after the whole text has been read, so a corrupt value throws and leaves
    // the action as it was.
    SetName(name);
    repetitions_ = repetitions;
    initialDelay_ = initialDelay;
    interval_ = interval;
    return position - 1;
  }
  // The old form has no second tag: the length digits of the name stand there and match none of
  // the tags. With the name field 0005Blink the offset is 4 + 9 = 13, the values start at offsets
  // 13, 17 and 21, and 25 characters are consumed.
  const size_t values =
      kMagicLength + static_cast<size_t>(DecodeString(text, kMagicLength + 1, name));
  const TVarOrNumber repetitions = readOldValue(text, values);
  const TVarOrNumber initialDelay = readOldValue(text, values + kOldFormDigits);
  const TVarOrNumber interval = readOldValue(text, values + 2 * kOldFormDigits);
  SetName(name);
  repetitions_ = repetitions;
  initialDelay_ = initialDelay;
  interval_ = interval;
  return static_cast<int>(values) + 3 * kOldFormDigits;
}

std::string TTransTimerAction::getDisplayTextImpl() const {
  switch (type_) {
    case TimerTypeOnTimer: return "On timer " + quoted(name_);
    case TimerTypeKill: return "Kill timer " + quoted(name_);
    default: break;
  }
  const std::string interval = varOrNumberToString(interval_);
  const std::string delay = varOrNumberToString(initialDelay_);
  // A variable has no known value at this point, so it skips both special wordings and is shown as
  // a count in the last one.
  if (repetitions_.isNumber() && repetitions_.getNumberOrVarIndex() <= 0) {
    return "Periodic timer " + quoted(name_) + ": " + interval + " ms (initial delay: " + delay +
           " ms)";
  }
  if (repetitions_.isNumber() && repetitions_.getNumberOrVarIndex() == 1) {
    return "One-shot timer " + quoted(name_) + ": " + delay + " ms delay";
  }
  return "Timer " + varOrNumberToString(repetitions_) + " times " + quoted(name_) + ": " +
         interval + " ms (initial delay: " + delay + " ms)";
}

int TTransTimerAction::matches(TIncomingActionParams& params) {
  // The comparison is by id alone, and an event is logged after it has matched.
  if (params.value != id_) return 0;
  if (params.globalParams != nullptr && params.globalParams->getLogIncoming()) {
    params.globalParams->LogIn(getDisplayTextImpl(), params);
  }
  return 1;
}

int TTransTimerAction::execute(_TOutgoingActionParams& params) {
  if (params.globalParams == nullptr) return ExecuteTest(params);
  switch (type_) {
    case TimerTypeOnTimer: return 0;
    case TimerTypeKill: Stop(); break;
    default: startNow(params); break;
  }
  if (params.globalParams->getLogOutgoing()) {
    params.globalParams->LogOut(getDisplayTextImpl(), ttTimer, params);
  }
  return 1;
}

int TTransTimerAction::ExecuteTest(_TOutgoingActionParams& params) {
  switch (type_) {
    case TimerTypeOnTimer: return 0;
    case TimerTypeKill: Stop(); return 1;
    default: break;
  }
  const TLocalVars noLocals{};
  // Value initialisation sets the globals to 0, so a variable used as repetitions counts as 0 here
  // and starts nothing.
  const TGlobalVars noGlobals{};
  const TLocalVars& locals = params.localVars != nullptr ? *params.localVars : noLocals;
  TTTManager::GetTransTimerManager()->Start(*this, locals, noGlobals);
  return 1;
}

void TTransTimerAction::Stop() {
  // The manager's entry goes first, so that later ticks cannot fire the timer while the queue is
  // being emptied. engine_ stays null until this object itself makes an immediate one-shot start.
  TTTManager::GetTransTimerManager()->Stop(id_);
  TTransEngine* engine = engine_.load(std::memory_order_acquire);
  TRuntimeDispatcherImpl* dispatcher = engine != nullptr ? engine->GetRuntimeDispatcher() : nullptr;
  if (dispatcher != nullptr) dispatcher->RemoveAllIncoming(ttTimer, id_);
}

// Variables do not qualify even if they hold 1 and 0, because their values are first looked up in
// the manager's Start.
bool TTransTimerAction::isImmediateOneShot() const {
  return repetitions_.isNumber() && repetitions_.getNumberOrVarIndex() == 1 &&
         initialDelay_.isNumber() && initialDelay_.getNumberOrVarIndex() == 0;
}

void TTransTimerAction::startNow(const _TOutgoingActionParams& params) {
  if (isImmediateOneShot()) {
    // A repeated start replaces the pending one instead of adding to it. This must come before
    // engine_ is overwritten, since an earlier event sits in the old engine's queue.
    Stop();
    TTransEngine* engine = params.globalParams->GetEngine();
    engine_.store(engine, std::memory_order_release);
    TRuntimeDispatcherImpl* dispatcher =
        engine != nullptr ? engine->GetRuntimeDispatcher() : nullptr;
    // At 74 percent the event is queued directly; at 75 it falls through to the manager and fires
    // from the timer thread on a later tick.
    if (dispatcher != nullptr && dispatcher->GetUtilizationPercent() < kDirectQueueLimitPercent) {
      TIncomingActionParams event{};
      event.type = ttTimer;
      event.context = ExecuteContextMidi;
      event.value = id_;
      dispatcher->AddMessage(event);
      return;
    }
  }
  const TLocalVars noLocals{};
  const TLocalVars& locals = params.localVars != nullptr ? *params.localVars : noLocals;
  TTTManager::GetTransTimerManager()->Start(*this, locals, params.globalParams->globalVars);
}

// ---- Fields and stored forms

void TTransTimerAction::SetName(const std::string& name) {
  // The name is trimmed before the lookup, so " Blink " and "Blink" share one id. name_ and id_
  // must change together, because events carry just the id.
  name_ = Trim(name);
  id_ = TTTManager::GetTransTimerManager()->MapNameToID(name_, true);
}

std::string TTransTimerAction::GetTimerKillerExportString(const std::string& name) {
  return std::string(kMagic) + kKillMagic + EncodeString(name);
}

std::string TTransTimerAction::GetTimerTriggerExportString(const std::string& name) {
  return std::string(kMagic) + kTriggerMagic + EncodeString(name);
}

int TTransTimerAction::ReadVarOrNumber(const std::string& text, int& position,
                                       TVarOrNumber& value) {
  const int consumed = parseVarOrNumber(text, position, value);
  position += consumed;
  return consumed;
}
