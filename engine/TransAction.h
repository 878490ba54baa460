// The action framework: TTransAction, the base of every incoming trigger and
// outgoing action of a translator, and TTransUnknownAction, which keeps an
// action string that no registered class reads so that it is written back
// unchanged.
//
// An action is stored and exchanged as its action string: a four-character
// type code (engine/TransActionRegistry.h) followed by the action's own
// fields; free text inside it uses the length-prefixed field
// (engine/TransStringField.h). Type numbers are in engine/TransType.h.
//
// Ownership: a translator (TTransMsg) owns its two actions; an action only
// points back at its owner. clone() and the registry's CreateTransAction
// return new objects that the caller owns.
//
// Threads: an action is guarded by the project lock of the translator that
// owns it; a queued outgoing action runs on the dispatcher thread without
// that lock while its translator holds a reference. hasFriendlyDisplayText
// is read by display code on any thread.
//
// Errors: importFromString throws Exception when the action cannot read its
// string (the translator then keeps it as an unknown action).
#pragma once

#include <atomic>
#include <string>

#include "engine/EventRecords.h"
#include "engine/TransStringField.h"
#include "engine/TransType.h"
#include "engine/VarOrNumber.h"

class TTransMsg;

// Codes of the fields of options and rule strings, and section names of the
// project file, shared by the engine's units.
inline constexpr char StepMathMagic[] = "StMa";
inline constexpr char ActiveMagic[] = "Actv";
inline constexpr char StopProcMagic[] = "Stop";
inline constexpr char OutputOriginalMagic[] = "OutO";
inline constexpr char DelayMagic[] = "Dlay";
inline constexpr char SECTION_SECURITY[] = "Security";

// Delay units of an outgoing action (the translator's delay option).
inline constexpr int DelayUnitNone = 0;
inline constexpr int DelayUnitSeconds = 1;
inline constexpr int DelayUnitMilliseconds = 2;

class TTransAction {
 public:
  // Display texts of actions are friendly descriptions (MIDI message names)
  // rather than raw data while this is non-zero; 0 at load.
  static std::atomic<int> hasFriendlyDisplayText;

  // incoming: 1 for a translator's incoming trigger, 0 for an outgoing
  // action. No owner, no delay.
  explicit TTransAction(int incoming);
  TTransAction(const TTransAction&) = delete;
  TTransAction& operator=(const TTransAction&) = delete;

  // assignImpl, then the other's delay unit and delay.
  void assign(const TTransAction& other);
  // cloneImpl; a clone gets this action's delay unit and delay. Null when
  // the class cannot clone.
  TTransAction* clone() const;
  // The action string; it begins with the type code.
  std::string exportToString() const { return exportToStringImpl(); }
  // Reads an action string; returns the characters consumed. Throws.
  int importFromString(const std::string& text) { return importFromStringImpl(text); }
  // getDisplayTextImpl; an outgoing action with a delay adds
  // ", delay:<delay> millisec" or ", delay:<delay> seconds" (the delay as a
  // number or a variable name).
  std::string getDisplayText() const;

  // Nothing happens when owner is the present owner. Otherwise the present
  // owner (if any) is left with removedFromTranslator, and a new non-null
  // owner is joined with addedToTranslator.
  void setOwner(TTransMsg* owner);
  TTransMsg* getOwner() const { return owner_; }
  // The owner's preset (TTransList) and that preset's project
  // (TPresetHandler), or null. Templates only so that this header need not
  // see TTransMsg: the caller includes the translator's header.
  template <class Msg = TTransMsg>
  auto* getOwnerPreset() const;
  template <class Msg = TTransMsg>
  auto* getOwnerProject() const;
  int isIncoming() const { return incoming_; }

  // The delay of an outgoing action, carried by the translator's options.
  int getDelayUnit() const { return delayUnit_; }
  void setDelayUnit(int unit) { delayUnit_ = unit; }
  const TVarOrNumber& getDelay() const { return delay_; }
  void setDelay(const TVarOrNumber& delay) { delay_ = delay; }

  // ---- The operations each class provides (call the forms above).

  // Default: the other's exportToStringImpl imported with this
  // importFromStringImpl, then the other's delay unit and delay.
  virtual void assignImpl(const TTransAction& other);
  virtual TTransAction* cloneImpl() const = 0;
  virtual std::string exportToStringImpl() const = 0;
  virtual int importFromStringImpl(const std::string& text) = 0;
  virtual std::string getDisplayTextImpl() const = 0;
  // Called by setOwner; the defaults do nothing.
  virtual void addedToTranslator();
  virtual void removedFromTranslator();
  virtual ~TTransAction() = default;
  // Called once after creation through the registry.
  virtual void init() = 0;
  // An incoming trigger: non-zero when the event matches; it may capture
  // values into the event's locals. Default 0. Runs on the delivering
  // thread with the project lock held for reading.
  virtual int matches(TIncomingActionParams& params);
  // An outgoing action: non-zero when it was carried out. Default 0. Runs
  // on the delivering thread (project lock held for reading) or on the
  // dispatcher thread (no project lock).
  virtual int execute(_TOutgoingActionParams& params);
  virtual TTransType getActionType() const = 0;
  // The TExecuteContext the outgoing action requires.
  virtual TExecuteContext getOutgoingContext() const = 0;
  // TransActionIncomingProperty | TransActionOutgoingProperty bits.
  virtual int getProperties() const = 0;

 private:
  int incoming_;
  TTransMsg* owner_ = nullptr;
  int delayUnit_ = DelayUnitNone;
  TVarOrNumber delay_;
};

template <class Msg>
auto* TTransAction::getOwnerPreset() const {
  Msg* owner = owner_;
  return owner != nullptr ? owner->GetOwner() : nullptr;
}

template <class Msg>
auto* TTransAction::getOwnerProject() const {
  auto* preset = getOwnerPreset<Msg>();
  return preset != nullptr ? preset->getOwner() : nullptr;
}

// The placeholder for an action string that no registered class accepts: it
// keeps the string exactly as given (any bytes, possibly empty) and writes it
// back unchanged. Type 0, required context ExecuteContextKeystroke,
// properties 3. As a trigger it never matches; as an action it does nothing.
class TTransUnknownAction : public TTransAction {
 public:
  explicit TTransUnknownAction(int incoming) : TTransAction(incoming) {}
  TTransUnknownAction(int incoming, const std::string& actionString)
      : TTransAction(incoming), actionString_(actionString) {}

  // Copies the string of another unknown action; any other class leaves
  // this one unchanged.
  void assignImpl(const TTransAction& other) override;
  TTransAction* cloneImpl() const override;
  std::string exportToStringImpl() const override { return actionString_; }
  // Keeps the whole text; returns its length.
  int importFromStringImpl(const std::string& text) override;
  // "unknown empty action", or "Unknown Action: <string>".
  std::string getDisplayTextImpl() const override;
  void init() override {}
  TTransType getActionType() const override { return ttUnknown; }
  // Queued first by MIDI and timer events, like any slow action.
  TExecuteContext getOutgoingContext() const override { return ExecuteContextKeystroke; }
  int getProperties() const override {
    return TransActionIncomingProperty | TransActionOutgoingProperty;
  }

 private:
  std::string actionString_;
};
