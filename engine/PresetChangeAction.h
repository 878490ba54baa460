// TTransPresetChangeAction, registered as "Pres": as an outgoing action it
// asks the project (the translate parameters' preset-change callback) to
// activate or deactivate presets; as a trigger it fires on the activation or
// deactivation of a preset (events of type 5: value 1 activated, 0
// deactivated, index the preset's position, text its name).
//
// The kinds (TPresetChangeType, engine/GlobalTranslateParams.h) are named
// below with the field each uses. A number is a 0-based position in the
// project's preset list, as a number or a variable. The "only" kinds and
// next and previous never match as triggers.
//
// Stored form: "Pres", the kind's value as two upper-case hexadecimal
// digits, then for the numbered kinds the number as decimal text or a
// variable name ("Pres05pp", "Pres0512"), for the others the name as a
// length-prefixed field ("Pres040005Intro", "Pres000000"). The code is read
// without regard to case.
//
// Threads: matches runs on the delivering thread under the project lock for
// reading; execute needs ExecuteContextDispatcher, so it runs on the
// dispatcher, outside any walk, and the project may take its write lock in
// the callback.
//
// Errors: importFromString throws Exception "corrupt preset change action"
// or, for a bad name field, "Wrong string format". matches and execute do
// not throw on their own; what the callback throws passes to the caller.
#pragma once

#include <cstdint>
#include <string>

#include "engine/GlobalTranslateParams.h"
#include "engine/TransAction.h"
#include "engine/VarOrNumber.h"

// Only the next or the previous preset in the list is active afterwards
// (no field).
inline constexpr TPresetChangeType PresetChangeActivateOnlyNext = 0;
inline constexpr TPresetChangeType PresetChangeActivateOnlyPrevious = 1;
// Only the named (name) or the numbered (number) preset.
inline constexpr TPresetChangeType PresetChangeActivateOnlyNamed = 2;
inline constexpr TPresetChangeType PresetChangeActivateOnlyNumbered = 3;
// That preset is activated or deactivated; the others stay as they are.
inline constexpr TPresetChangeType PresetChangeActivateNamed = 4;
inline constexpr TPresetChangeType PresetChangeActivateNumbered = 5;
inline constexpr TPresetChangeType PresetChangeDeactivateNamed = 6;
inline constexpr TPresetChangeType PresetChangeDeactivateNumbered = 7;
// Triggers only: the translator's own preset was activated or deactivated
// (name: empty).
inline constexpr TPresetChangeType PresetChangeThisActivated = 8;
inline constexpr TPresetChangeType PresetChangeThisDeactivated = 9;

// The kinds that use a number: PresetChangeActivateOnlyNumbered,
// PresetChangeActivateNumbered and PresetChangeDeactivateNumbered.
bool IsNumberedPresetChangeType(TPresetChangeType type);

class TTransPresetChangeAction : public TTransAction {
 public:
  TTransPresetChangeAction(int incoming, TPresetChangeType type, const std::string& name,
                           const TVarOrNumber& number);
  // Kind 9, empty name, number 0.
  static TTransAction* CreateProc(int incoming);

  // ---- TTransAction
  // Copies kind, name and number of another preset-change action; another
  // class changes nothing.
  void assignImpl(const TTransAction& other) override;
  TTransAction* cloneImpl() const override;
  std::string exportToStringImpl() const override;
  // Returns the characters consumed. Throws.
  int importFromStringImpl(const std::string& text) override;
  std::string getDisplayTextImpl() const override;
  void init() override {}
  int matches(TIncomingActionParams& params) override;
  // 0 without a preset-change callback; else calls it and returns 1.
  int execute(_TOutgoingActionParams& params) override;
  TTransType getActionType() const override { return ttPresetChange; }
  TExecuteContext getOutgoingContext() const override { return ExecuteContextDispatcher; }
  int getProperties() const override {
    return TransActionIncomingProperty | TransActionOutgoingProperty;
  }

  TPresetChangeType GetPresetChangeType() const { return type_; }
  const std::string& GetPresetName() const { return name_; }
  const TVarOrNumber& GetPresetNumber() const { return number_; }

 private:
  bool numbered() const;

  TPresetChangeType type_;
  std::string name_;
  TVarOrNumber number_;
};
