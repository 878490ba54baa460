// TTransNoneAction, registered as "None": the empty trigger, which never
// matches, and the empty action, which does nothing and reports success.
// Stored form "None" (the code read without regard to case); display text
// "(none)".
//
// Threads: no state; any thread.
// Errors: importFromString throws Exception "corrupt none action".
#pragma once

#include <string>

#include "engine/TransAction.h"

class TTransNoneAction : public TTransAction {
 public:
  explicit TTransNoneAction(int incoming) : TTransAction(incoming) {}
  static TTransAction* CreateProc(int incoming);

  // ---- TTransAction (assignImpl is the base class's)
  TTransAction* cloneImpl() const override;
  std::string exportToStringImpl() const override;
  // Consumes 4 characters. Throws.
  int importFromStringImpl(const std::string& text) override;
  std::string getDisplayTextImpl() const override;
  void init() override {}
  int matches(TIncomingActionParams&) override { return 0; }
  int execute(_TOutgoingActionParams&) override { return 1; }
  TTransType getActionType() const override { return ttNone; }
  TExecuteContext getOutgoingContext() const override { return ExecuteContextMidi; }
  int getProperties() const override {
    return TransActionIncomingProperty | TransActionOutgoingProperty;
  }
};
