// TTransEnableAction, registered as "EnDi": as an outgoing action it switches
// processing off (type 0) or on (type 1); as a trigger it fires on those
// switches and on the opening of a project (type 2), which the engine posts
// as events of type 6 with the value 0, 1 or 2. While processing is off this
// is the only kind of outgoing action the engine still carries out.
//
// Stored form: "EnDi" and the type as two upper-case hexadecimal digits
// ("EnDi01"); the code is read without regard to case.
//
// Threads: matches and execute run on the delivering thread or the
// dispatcher; the processing flag is an atomic of the translate parameters,
// whose listeners run on the calling thread.
//
// Errors: importFromString throws Exception "corrupt enable/disable
// action"; execute throws "Wrong type for Outgoing TTransEnableAction" for a
// type other than 0 and 1. matches does not throw.
#pragma once

#include <cstdint>
#include <string>

#include "engine/TransAction.h"

enum TTransEnableType : int32_t {
  EnableTypeDisable = 0,
  EnableTypeEnable = 1,
  EnableTypeProjectOpened = 2,  // triggers only
};

class TTransEnableAction : public TTransAction {
 public:
  explicit TTransEnableAction(int incoming, TTransEnableType type = EnableTypeDisable);
  static TTransAction* CreateProc(int incoming);

  // ---- TTransAction
  // Copies the type of another enable action; another class changes nothing.
  void assignImpl(const TTransAction& other) override;
  TTransAction* cloneImpl() const override;
  std::string exportToStringImpl() const override;
  // Consumes 6 characters. Throws.
  int importFromStringImpl(const std::string& text) override;
  // "Disable Processing", "Enable Processing" or "Project Opened".
  std::string getDisplayTextImpl() const override;
  void init() override {}
  // The event's value equals the type.
  int matches(TIncomingActionParams& params) override;
  // Sets the processing flag; 1. Throws for type 2 (see above).
  int execute(_TOutgoingActionParams& params) override;
  TTransType getActionType() const override { return ttSpecial; }
  TExecuteContext getOutgoingContext() const override { return ExecuteContextMidi; }
  int getProperties() const override {
    return TransActionIncomingProperty | TransActionOutgoingProperty;
  }

  TTransEnableType GetEnableType() const { return type_; }

 private:
  TTransEnableType type_;
};
