/*
 * Implements a translator: an incoming action, an outgoing action, optional rules and a few flags,
 * with its text forms and its part in the engine. Loading installs the actions first and then
 * reads the options, because the delay option is stored in the outgoing action; whatever cannot be
 * read is kept as text and written out again. Matches tests an event against the incoming action,
 * and doTrigger or doQueuedTrigger runs the outgoing one. Queued runs are counted under refLock_,
 * so an outgoing action replaced during a run is retired and destroyed when the last run ends. The
 * actions are also counted by type in the preset that holds the translator, so installing, freeing
 * and changing owner must all keep those counts in step.
 */
#include "engine/TransMsg.h"

#include <climits>
#include <cstdint>
#include <exception>
#include <memory>

#include "base/UString.h"
#include "engine/EventShows.h"
#include "engine/MidiAction.h"
#include "engine/PresetHandler.h"
#include "engine/TransAction.h"
#include "engine/TransActionRegistry.h"
#include "engine/TransList.h"
#include "engine/TransStepMath.h"
#include "engine/VariableNames.h"

std::atomic<int> IDCounter{0};

namespace {

constexpr char kNamePrefix[] = "Name=";
constexpr char kIncomingPrefix[] = "Incoming=";
constexpr char kOutgoingPrefix[] = "Outgoing=";
constexpr char kOptionsPrefix[] = "Options=";

constexpr char kSecondsSuffix[] = ":Seconds";
constexpr char kMillisSuffix[] = ":Millis";

constexpr char kCorruptOptions[] = "corrupt options: ";
constexpr char kDelayWithoutAction[] =
    "[internal error] cannot specify delay if no outgoing action is defined.";

constexpr ErrorMessageType kReportType = 1;
constexpr ErrorMessageType kExceptionType = 0;

const char* flagText(int flag) { return flag != 0 ? "01" : "00"; }

// Whether the rules' reader, handed the stored rules and the text after
// them, reads on into that text: the stored rules have no end mark, so an
// unrecognised tail that begins with a digit or an operator code would be
// taken as part of the last rule (pp=1 and the tail 7abc as pp=17).
bool rulesRunOn(const std::string& rules, const std::string& tail) {
  // The probe is a throwaway object, so the translator's own rules are not touched.
  // ImportFromString returns the characters it consumed: for stored rules of 10 characters, 10
  // means the reader stopped at the tail, while 11 means it took one character of it.
  TTransStepMath probe;
  try {
    return probe.ImportFromString(rules + tail) != static_cast<int>(rules.size());
  } catch (const std::exception&) {
    // A throw also means the joined text does not read as the rules alone would, so it counts as
    // running on.
    return true;
  }
}

bool hasAt(const std::string& text, size_t position, const char* part) {
  const std::string expected(part);
  // The length test comes first because string::compare throws when the position lies past the
  // end; a position exactly at the end just compares unequal.
  return position <= text.size() && text.compare(position, expected.size(), expected) == 0;
}

// A new action of the class registered for the string's code, or null when
// there is none, or it does not serve the direction, or it fails to come up.
TTransAction* createActionFor(const std::string& actionString, int incoming) {
  if (actionString.empty()) return nullptr;
  const int required = incoming != 0 ? TransActionIncomingProperty : TransActionOutgoingProperty;
  try {
    std::unique_ptr<TTransAction> action(CreateTransAction(actionString, incoming));
    // A wrong direction returns null and the unique_ptr deletes the action; ownership passes to
    // the caller only through release() below.
    if (action == nullptr || (action->getProperties() & required) == 0) return nullptr;
    return action.release();
  } catch (const std::exception&) {
    return nullptr;
  }
}

// True when the installed action is of a real type and reads its string.
bool importInto(TTransAction* action, const std::string& actionString) {
  if (action == nullptr || action->getActionType() == ttUnknown) return false;
  try {
    action->importFromString(actionString);
    return true;
  } catch (const std::exception&) {
    // The action may be half read at this point. The caller replaces it with an unknown action
    // that holds the whole string, so the partial state does not survive.
    return false;
  }
}

TTransAction* createUnknownAction(const std::string& actionString, int incoming) {
  // An empty string means that there is no action, so the slot stays empty and exports as an empty
  // string again.
  if (actionString.empty()) return nullptr;
  auto* action = new TTransUnknownAction(incoming, actionString);
  action->init();
  return action;
}

void reportUnreadAction(ErrorMessageCallback* errors, void* sender, const char* direction,
                        const std::string& actionString) {
  // An empty string is a missing action and not a corrupt one, so it is not reported.
  if (errors == nullptr || actionString.empty()) return;
  errors->OnErrorMessage(
      sender, kReportType,
      std::string(direction) + " Action corrupt or not supported: " + actionString.substr(0, 4));
}

// The reader of an options string: one option after another into the
// translator, stopping at the first that cannot be read.
class OptionsReader {
 public:
  // The options string is held by reference and must outlive the reader.
  OptionsReader(const std::string& options, TTransMsg& translator, ErrorMessageCallback* errors)
      : options_(options), length_(options.size()), translator_(translator), errors_(errors) {}

  // The position of the first option not read, or npos when all were read.
  size_t readAll() {
    size_t position = 0;
    while (position < length_) {
      start_ = position;
      // The field readers advance position only after a whole option was read, so start_ marks the
      // first character of the failed one. If a 6-character flag is followed by an unknown code,
      // the result is 6 and the tail begins with that code.
      if (!readOption(position)) return start_;
    }
    return std::string::npos;
  }

  // The option being read when a field reader threw.
  size_t currentStart() const { return start_; }

 private:
  bool fail() {
    report(kCorruptOptions + options_.substr(start_));
    return false;
  }
  void report(const std::string& text) {
    if (errors_ != nullptr) errors_->OnErrorMessage(&translator_, kReportType, text);
  }

  bool readOption(size_t& position) {
    // Every option needs its 4-character code and at least one character after it; exactly 4
    // characters left is already a failure.
    if (position + 4 >= length_) return fail();
    const std::string code = options_.substr(position, 4);
    if (code == ActiveMagic || code == StopProcMagic || code == OutputOriginalMagic) {
      return readFlag(code, position);
    }
    if (code == StepMathMagic) return readRules(position);
    if (code == DelayMagic) return readDelay(position);
    return fail();
  }

  void setFlag(const std::string& code, int value) {
    if (code == ActiveMagic) {
      translator_.SetActive(value);
    } else if (code == StopProcMagic) {
      translator_.SetStop(value);
    } else {
      translator_.SetOutputOriginal(value);
    }
  }

  // A flag whose value cannot be read keeps the value it has: the option is
  // kept in the unrecognised tail, which the export writes after the flags,
  // so clearing the flag here would undo the written flag on every reload.
  bool readFlag(const std::string& code, size_t& position) {
    // A flag takes 6 characters, the code and two hex digits. Any value above zero sets it: 0A
    // gives 0 * 16 + 10 = 10, stored as 1.
    if (position + 6 > length_) return fail();
    const char high = options_[position + 4];
    const char low = options_[position + 5];
    if (!IsHexNumberChar(high) || !IsHexNumberChar(low)) return fail();
    setFlag(code, HexToInt(high) * 16 + HexToInt(low) > 0 ? 1 : 0);
    position += 6;
    return true;
  }

  bool readRules(size_t& position) {
    TTransStepMath* rules = translator_.GetStepMath();
    // The rules are read into an object the translator owns. SetStepMath copies its argument, so
    // handing it an empty local one only makes the translator create its own.
    if (rules == nullptr) {
      TTransStepMath empty;
      translator_.SetStepMath(&empty);
      rules = translator_.GetStepMath();
    }
    // The text is passed from the code onwards, and the count returned includes the code. Options
    // after the rules are left for the next round of readAll.
    const int consumed = rules->ImportFromString(options_.substr(position));
    if (consumed <= 0) return fail();
    position += static_cast<size_t>(consumed);
    return true;
  }

  bool readDelay(size_t& position) {
    // Twelve is the shortest delay option: 4 characters of code, one of value and the 7 of the
    // milliseconds suffix.
    if (position + 12 > length_) return fail();
    // The delay belongs to the outgoing action, so that action must be installed before the
    // options are read. Without one the option is reported and stays in the unrecognised tail.
    TTransAction* action = translator_.GetOutAction();
    if (action == nullptr) {
      report(kDelayWithoutAction);
      return false;
    }
    TVarOrNumber delay;
    const int consumed = parseVarOrNumber(options_, static_cast<int>(position) + 5, delay);
    if (consumed <= 0) return fail();
    // The consumed count runs from the character after the code. For an option at 0 with a value
    // of 3 characters, the unit is looked for at 4 + 3 = 7.
    const size_t unitPosition = position + 4 + static_cast<size_t>(consumed);
    if (unitPosition + 2 > length_) return fail();
    int unit = DelayUnitNone;
    if (hasAt(options_, unitPosition, kSecondsSuffix)) {
      unit = DelayUnitSeconds;
      // sizeof counts the terminating zero, hence the minus 1: the seconds suffix moves position
      // on by 8.
      position = unitPosition + sizeof(kSecondsSuffix) - 1;
    } else if (hasAt(options_, unitPosition, kMillisSuffix)) {
      unit = DelayUnitMilliseconds;
      position = unitPosition + sizeof(kMillisSuffix) - 1;
    } else {
      return fail();
    }
    // Value and unit are stored only after both were read, so a malformed delay leaves the
    // action's present delay as it was.
    action->setDelay(delay);
    action->setDelayUnit(unit);
    return true;
  }

  const std::string& options_;
  const size_t length_;
  TTransMsg& translator_;
  ErrorMessageCallback* errors_;
  size_t start_ = 0;
};

}  // namespace

TTransMsg::TTransMsg() = default;

// Both actions go without a notice. If the translator is still counted in a preset, freeing them
// also takes their types out of its counts.
TTransMsg::~TTransMsg() {
  rules_.reset();
  FreeInAction(0);
  FreeOutAction(0);
}

// ---- Options and life cycle

int TTransMsg::MakeDefaultOptions() {
  outputOriginal_ = 1;
  stop_ = 0;
  SetActive(1);
  unrecognizedOptions_.clear();
  // fetch_add returns the value before the addition, so the first id is 0. Relaxed order is
  // enough, since the ids only have to differ and order no other memory.
  serialId_ = IDCounter.fetch_add(1, std::memory_order_relaxed);
  return serialId_;
}

void TTransMsg::CreateEmpty(const std::string& name) {
  MakeDefaultOptions();
  name_ = name;
}

void TTransMsg::Create(const std::string& inString, const std::string& outString) {
  MakeDefaultOptions();
  SetupFromExportedStrings(inString, outString, nullptr);
}

void TTransMsg::CreateOption(const std::string& inString, const std::string& outString,
                             const std::string& options) {
  CreateOptionErrors(inString, outString, options, nullptr);
}

void TTransMsg::CreateOptionErrors(const std::string& inString, const std::string& outString,
                                   const std::string& options, ErrorMessageCallback* errors) {
  MakeDefaultOptions();
  SetupFromExportedStrings(inString, outString, errors);
  // The options come after the actions because a delay needs the outgoing action to be in place.
  if (!options.empty()) ImportOptions(options, errors);
}

void TTransMsg::SetupFromExportedStrings(const std::string& inString, const std::string& outString,
                                         ErrorMessageCallback* errors) {
  // The rules are dropped along with both actions, so nothing of the previous content remains
  // beside the new strings.
  FreeObjects(0);
  TTransAction* in = createActionFor(inString, 1);
  TTransAction* out = createActionFor(outString, 0);
  // The action is installed before it reads its string, so that it already has this translator as
  // its owner while importing.
  SetInActionDirect(in, 0);
  const bool inRead = importInto(in, inString);
  SetOutActionDirect(out, 0);
  const bool outRead = importInto(out, outString);
  // A string that no class read is kept verbatim by an unknown action; the
  // installed object it replaces is freed by the direct setters.
  if (!inRead) {
    reportUnreadAction(errors, this, "Incoming", inString);
    in = createUnknownAction(inString, 1);
  }
  if (!outRead) {
    reportUnreadAction(errors, this, "Outgoing", outString);
    out = createUnknownAction(outString, 0);
  }
  // For a string that was read, the pointer is still the installed action and the call does
  // nothing. Otherwise the unknown action takes its place, or null when the string was empty.
  SetInActionDirect(in, 0);
  SetOutActionDirect(out, 0);
}

void TTransMsg::ImportOptions(const std::string& options, ErrorMessageCallback* errors) {
  // The defaults come first, so a flag missing from the string ends up at its default and not at
  // its previous value.
  MakeDefaultOptions();
  OptionsReader reader(options, *this, errors);
  try {
    const size_t failed = reader.readAll();
    // Options before the failed one stay applied; everything from it onwards is kept verbatim and
    // exported again at the end.
    if (failed != std::string::npos) unrecognizedOptions_ = options.substr(failed);
  } catch (const std::exception& e) {
    if (errors != nullptr) {
      errors->OnErrorMessage(this, kExceptionType, kCorruptOptions + std::string(e.what()));
    }
    // After a throw there is no returned position, so the reader's own record of the option in
    // progress marks where the tail begins.
    unrecognizedOptions_ = options.substr(reader.currentStart());
  }
}

std::string TTransMsg::GetOptionsExportString() const {
  std::string text;
  text += ActiveMagic;
  text += flagText(IsActive());
  text += StopProcMagic;
  text += flagText(stop_);
  text += OutputOriginalMagic;
  text += flagText(outputOriginal_);
  // Without a unit no delay is written, and on reading a delay without one of the two suffixes is
  // refused.
  if (outAction_ != nullptr && outAction_->getDelayUnit() != DelayUnitNone) {
    text += DelayMagic;
    text += outAction_->getDelay().toString();
    text += outAction_->getDelayUnit() == DelayUnitSeconds ? kSecondsSuffix : kMillisSuffix;
  }
  if (rules_ != nullptr && rules_->GetCount() > 0) {
    const std::string rules = rules_->ExportToString();
    text += rules;
    // The active flag once more ends the rules where the tail would run on.
    if (!unrecognizedOptions_.empty() && rulesRunOn(rules, unrecognizedOptions_)) {
      // The repeated flag holds the same value as the first, so reading it again changes nothing.
      text += ActiveMagic;
      text += flagText(IsActive());
    }
  }
  // The tail must come last: reading stops at its first option, and anything written behind it
  // would become part of it.
  text += unrecognizedOptions_;
  return text;
}

std::string TTransMsg::GetInExportString() const {
  return inAction_ != nullptr ? inAction_->exportToString() : std::string();
}

std::string TTransMsg::GetOutExportString() const {
  return outAction_ != nullptr ? outAction_->exportToString() : std::string();
}

void TTransMsg::ExportToStrings(TStringList& lines) const {
  lines.Add(kNamePrefix + name_);
  lines.Add(kIncomingPrefix + GetInExportString());
  lines.Add(kOutgoingPrefix + GetOutExportString());
  lines.Add(kOptionsPrefix + GetOptionsExportString());
}

int TTransMsg::ImportFromStrings(const TStringList& lines, int& index,
                                 ErrorMessageCallback* errors) {
  const char* const prefixes[] = {kNamePrefix, kIncomingPrefix, kOutgoingPrefix, kOptionsPrefix};
  std::string values[4];
  int found = 0;
  const int first = index;
  // The index moves past the block even when the import fails, so a caller reading several
  // translators can go on with the next one.
  index += 4;
  for (int i = first; i < first + 4; ++i) {
    // Lines outside the list are skipped, which leaves found below 4 and makes the import fail.
    if (i < 0 || i >= lines.GetCount()) continue;
    const std::string& line = lines.GetString(i);
    for (int field = 0; field < 4; ++field) {
      const std::string prefix(prefixes[field]);
      if (line.compare(0, prefix.size(), prefix) == 0) {
        values[field] = line.substr(prefix.size());
        ++found;
      }
    }
  }
  // The lines may come in any order within the block. A failure returns before anything in the
  // translator has been changed.
  if (found != 4) return 0;
  MakeDefaultOptions();
  SetupFromExportedStrings(values[1], values[2], errors);
  ImportOptions(values[3], errors);
  name_ = values[0];
  return 1;
}

// Copies flags, actions and rules but not the name, which Clone sets itself. With null it resets
// the flags and frees actions and rules; the owner stays. The inner setters are called without
// notices, so at most one goes out at the end.
void TTransMsg::Assign(const TTransMsg* other, int notify) {
  if (other == this) return;
  if (other == nullptr) {
    outputOriginal_ = 1;
    stop_ = 0;
    SetActive(1);
    FreeObjects(0);
  } else {
    // A held translator stays with the preset that holds it; a free one
    // names the other's preset, which counts it only once it holds it.
    if (!countedInOwner_) owner_ = other->owner_;
    outputOriginal_ = other->outputOriginal_;
    stop_ = other->stop_;
    SetActive(other->IsActive());
    SetInAction(other->inAction_.get(), 0);
    SetOutAction(other->outAction_, 0);
    SetStepMath(other->rules_.get());
  }
  if (notify != 0) fireNotification();
}

// The copy names the same preset as its source but is not counted there until SetOwner is called
// on it. The caller owns the copy.
TTransMsg* TTransMsg::Clone() const {
  auto* copy = new TTransMsg();
  copy->MakeDefaultOptions();
  copy->name_ = name_;
  copy->Assign(this, 0);
  return copy;
}

// ---- Actions and rules

void TTransMsg::SetInActionDirect(TTransAction* action, int notify) {
  if (action != inAction_.get()) {
    // The old action goes first, which also resets inType_ and midiTrigger_; with a null action
    // those reset values remain. Takes ownership of the new action.
    FreeInAction(0);
    inAction_.reset(action);
    if (action != nullptr) {
      // Type and MIDI pointer are kept beside the action so that they can be read without calling
      // into it. They must change together with inAction_, or midiTrigger_ would point to a
      // deleted object.
      inType_ = action->getActionType();
      midiTrigger_ = dynamic_cast<const TTransMidiAction*>(action);
      countActionUsage(action, 1);
      action->setOwner(this);
    }
  }
  if (notify != 0) fireNotification();
}

void TTransMsg::SetOutActionDirect(TTransAction* action, int notify) {
  if (action != outAction_) {
    TTransAction* old = outAction_;
    // The old action is counted out while it is certainly alive. The new one gets its owner before
    // it is published, since a queued run may take it as soon as the lock is released.
    countActionUsage(old, -1);
    if (action != nullptr) {
      countActionUsage(action, 1);
      action->setOwner(this);
    }
    // Published complete, in one step: a queued run takes either the old
    // action or the new one, never none in between.
    {
      ScopedYLock hold(refLock_);
      outAction_ = action;
    }
    if (old != nullptr) deleteOrRetire(old);
  }
  if (notify != 0) fireNotification();
}

void TTransMsg::SetInAction(const TTransAction* action, int notify) {
  // Passing the installed action itself does nothing and sends no notice, even when notify is set.
  // Any other action is cloned, so the caller keeps its own.
  if (action == inAction_.get()) return;
  SetInActionDirect(action != nullptr ? action->clone() : nullptr, notify);
}

void TTransMsg::SetOutAction(const TTransAction* action, int notify) {
  if (action == outAction_) return;
  SetOutActionDirect(action != nullptr ? action->clone() : nullptr, notify);
}

void TTransMsg::FreeInAction(int notify) {
  if (TTransAction* action = inAction_.get()) {
    action->setOwner(nullptr);
    // Counting needs the action's type, so it must happen before the action is deleted.
    countActionUsage(action, -1);
    inType_ = ttUnknown;
    midiTrigger_ = nullptr;
    inAction_.reset();
  }
  if (notify != 0) fireNotification();
}

void TTransMsg::FreeOutAction(int notify) {
  if (TTransAction* action = outAction_) {
    countActionUsage(action, -1);
    {
      // The pointer is cleared under the lock first; only then can deleteOrRetire rely on no new
      // queued run finding the action.
      ScopedYLock hold(refLock_);
      outAction_ = nullptr;
    }
    deleteOrRetire(action);
  }
  if (notify != 0) fireNotification();
}

// A node of the list of replaced actions that wait for queued runs to end. The list is linked and
// emptied under refLock_.
struct TTransMsg::RetiredAction {
  TTransAction* action;
  RetiredAction* next;
};

void TTransMsg::destroyAction(TTransAction* action) {
  action->setOwner(nullptr);
  delete action;
}

void TTransMsg::deleteOrRetire(TTransAction* action) {
  // The action is no longer reachable through outAction_, so no new run can
  // take it; only runs already in flight may still use it.
  bool inUse = false;
  {
    ScopedYLock hold(refLock_);
    inUse = queuedRuns_ > 0;
  }
  if (inUse) {
    auto* node = new RetiredAction{action, nullptr};  // allocated outside the lock
    {
      ScopedYLock hold(refLock_);
      // The count is tested again because the last run may have ended while the node was being
      // allocated. Retiring the action then would leave it waiting for a run that is already over,
      // so it is destroyed directly instead.
      if (queuedRuns_ > 0) {
        node->next = retired_;
        retired_ = node;
        return;
      }
    }
    delete node;
  }
  destroyAction(action);
}

void TTransMsg::endQueuedRun() {
  RetiredAction* retired = nullptr;
  {
    ScopedYLock hold(refLock_);
    // Only the run that brings the count to zero takes the list. With two runs in flight, the
    // first to end goes from 2 to 1 and leaves it; the second goes from 1 to 0 and takes all of
    // it.
    if (--queuedRuns_ == 0) {
      retired = retired_;
      retired_ = nullptr;
    }
  }
  // The actions are destroyed after the lock is released, so their destructors do not run under
  // refLock_.
  while (retired != nullptr) {
    RetiredAction* next = retired->next;
    destroyAction(retired->action);
    delete retired;
    retired = next;
  }
}

void TTransMsg::FreeObjects(int notify) {
  rules_.reset();
  FreeInAction(0);
  FreeOutAction(0);
  if (notify != 0) fireNotification();
}

void TTransMsg::SetStepMath(const TTransStepMath* rules) {
  // Null removes the rules object; anything else is copied into the existing object, or into a new
  // one when there is none.
  if (rules == nullptr) {
    rules_.reset();
    return;
  }
  if (rules == rules_.get()) return;
  if (rules_ == nullptr) rules_ = std::make_unique<TTransStepMath>();
  rules_->Assign(*rules);
}

// ---- Engine operations

int TTransMsg::Matches(TIncomingActionParams& event, int32_t& showBits) {
  if (IsActive() == 0 || inAction_ == nullptr) return 0;
  // The stored type rejects most unsuitable events cheaply, before the virtual-style matching call
  // looks at the details.
  if (inType_ != event.type) return 0;
  if (inAction_->matches(event) == 0) return 0;
  event.outputOriginal = outputOriginal_;
  showBits |= esTranslating;
  return 1;
}

int TTransMsg::getOutActionDelayMillis(const _TOutgoingActionParams& call) const {
  if (outAction_ == nullptr) return 0;
  const int unit = outAction_->getDelayUnit();
  if (unit == DelayUnitMilliseconds) return outAction_->getDelay().getValue(call);
  if (unit != DelayUnitSeconds) return 0;
  // The product is formed in 64 bits and clamped. A delay of 3,000,000 seconds gives 3,000,000,000
  // ms, above INT_MAX, and returns 2,147,483,647 instead of overflowing.
  const int64_t millis = static_cast<int64_t>(outAction_->getDelay().getValue(call)) * 1000;
  if (millis > INT_MAX) return INT_MAX;
  if (millis < INT_MIN) return INT_MIN;
  return static_cast<int>(millis);
}

void TTransMsg::doTrigger(_TOutgoingActionParams& call, int32_t& showBits) {
  // This path does not count itself as a queued run, so the caller must keep the outgoing action
  // from being replaced or freed during the call.
  if (IsActive() == 0 || outAction_ == nullptr) return;
  if (outAction_->execute(call) != 0) {
    showBits |= TransType2EventShows(outAction_->getActionType(), 0);
  }
}

void TTransMsg::doQueuedTrigger(_TOutgoingActionParams& call, int32_t& showBits) {
  // The flag is read when the run starts, so a translator switched off after queueing does
  // nothing.
  if (IsActive() == 0) return;
  TTransAction* action = nullptr;
  {
    ScopedYLock hold(refLock_);
    action = outAction_;
    // Taking the pointer and raising the count must happen under one hold of the lock. Between two
    // separate holds, a replacement could see a count of zero and destroy the action just taken.
    if (action != nullptr) ++queuedRuns_;
  }
  if (action == nullptr) return;
  struct EndRun {
    TTransMsg* translator;
    // As a destructor this runs on every way out, including a throw from execute; a missed end
    // would keep the count above zero and retired actions would never be freed.
    ~EndRun() { translator->endQueuedRun(); }
  } endRun{this};
  if (action->execute(call) != 0) {
    showBits |= TransType2EventShows(action->getActionType(), 0);
  }
}

void TTransMsg::AddRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }

void TTransMsg::RemoveRef() {
  // Acquire-release, so that every use of the translator under a released
  // reference is over before the last release deletes it.
  if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 0) delete this;
}

// ---- Owner and usage

void TTransMsg::countActionUsage(const TTransAction* action, int delta) const {
  // Counts change only while a preset really holds the translator. A clone that merely names a
  // preset is passed over here.
  if (!countedInOwner_ || owner_ == nullptr || action == nullptr) return;
  const TTransType type = action->getActionType();
  if (type < 0 || type >= TransTypeCount) return;
  owner_->changeActionTypeUsage(action->isIncoming(), type, delta);
}

void TTransMsg::countUsage(int delta) const {
  countActionUsage(inAction_.get(), delta);
  countActionUsage(outAction_, delta);
}

void TTransMsg::SetOwner(TTransList* owner) {
  // The same owner is not enough to return early: a clone may name preset A without being counted
  // there. SetOwner(A) then goes on, the subtraction does nothing, and the addition counts its
  // actions once.
  if (owner == owner_ && countedInOwner_ == (owner != nullptr)) return;
  // The old counts are taken back while owner_ still names the old preset; after the switch they
  // would be subtracted from the new one.
  countUsage(-1);
  owner_ = owner;
  countedInOwner_ = owner != nullptr;
  countUsage(1);
}

TPresetHandler* TTransMsg::GetOwnerProject() const {
  return owner_ != nullptr ? owner_->getOwner() : nullptr;
}

TTransType TTransMsg::GetTransOutType() const {
  return outAction_ != nullptr ? outAction_->getActionType() : ttUnknown;
}

int TTransMsg::IsEmpty() const {
  // An unknown incoming action counts as no trigger. The outgoing action plays no part in the
  // result.
  const bool noTrigger = inAction_ == nullptr || inAction_->getActionType() == ttUnknown;
  const bool noRules = rules_ == nullptr || rules_->GetCount() == 0;
  return noTrigger && noRules && unrecognizedOptions_.empty() ? 1 : 0;
}

void TTransMsg::fireNotification() {
  TPresetHandler* project = GetOwnerProject();
  // A translator without a preset, or in a preset without a project, has nobody to tell and stays
  // silent.
  if (project != nullptr) project->FireTranslatorActionChange(owner_, this);
}

// ---- Display texts

std::string TTransMsg::GetInDisplayString() const {
  return inAction_ != nullptr ? inAction_->getDisplayText() : std::string();
}

std::string TTransMsg::GetOutDisplayString() const {
  return outAction_ != nullptr ? outAction_->getDisplayText() : std::string();
}

std::string TTransMsg::GetRulesDisplayString() const {
  return rules_ != nullptr ? rules_->GetDisplayText() : std::string();
}

std::string TTransMsg::GetOptionsDisplayString(int showDisabled, int withRules) const {
  std::string text;
  const auto append = [&text](const std::string& word) {
    if (!text.empty()) text += ",";
    text += word;
  };
  if (stop_ != 0) append("stop");
  if (showDisabled != 0 && IsActive() == 0) append("disabled");
  // Only a MIDI trigger can show this word. With stop set as well, the text is "stop,swallow".
  if (GetTransInType() == ttMidi && outputOriginal_ == 0) append("swallow");
  if (withRules != 0 && rules_ != nullptr && rules_->GetCount() > 0) {
    append(GetRulesDisplayString());
  }
  return text;
}

void TTransMsg::GetAllDisplayStrings(TStringList& lines) const {
  lines.Add(name_);
  lines.Add(GetInDisplayString());
  lines.Add(GetOutDisplayString());
  lines.Add(GetOptionsDisplayString(1, 1));
}

// ---- isMIDIString

namespace {

// Reads two characters from position, so the caller must make sure they exist. A pair is two hex
// digits or a name that getVariableIndex knows.
bool isMidiPair(const std::string& text, size_t position) {
  if (IsHexNumberChar(text[position]) && IsHexNumberChar(text[position + 1])) return true;
  return getVariableIndex(text.substr(position, 2)) >= 0;
}

}  // namespace

// Changes the caller's text even when the answer is 0: spaces among the first five characters are
// removed, later ones stay. "90 3C 7F" becomes "903C 7F" and gives 1, since 90 and 3C are both hex
// pairs.
int isMIDIString(std::string& text) {
  std::string head;
  const size_t headLength = text.size() < 5 ? text.size() : 5;
  for (size_t i = 0; i < headLength; ++i) {
    if (text[i] != ' ') head += text[i];
  }
  text = head + text.substr(headLength);
  // The length is tested after the spaces are gone: "90 3" shrinks to three characters and is
  // refused, which also keeps both pair tests inside the text.
  if (text.size() < 4) return 0;
  return isMidiPair(text, 0) && isMidiPair(text, 2) ? 1 : 0;
}
