// Small action classes for the engine's tests: a configurable test action
// whose string is its code followed by one length-prefixed name, and
// helpers to register codes for it.
#pragma once

#include <string>
#include <utility>

#include "base/Exception.h"
#include "engine/TransAction.h"
#include "engine/TransActionRegistry.h"

namespace testkinds {

// Type numbers outside 0 to 13, so the registry's real kinds never collide.
inline constexpr TTransType kTypeA = static_cast<TTransType>(40);
inline constexpr TTransType kTypeB = static_cast<TTransType>(41);
inline constexpr TTransType kTypeC = static_cast<TTransType>(42);

class TestAction : public TTransAction {
 public:
  explicit TestAction(int incoming, std::string magic = "tst1", TTransType type = kTypeA)
      : TTransAction(incoming), magic_(std::move(magic)), type_(type) {}

  TTransAction* cloneImpl() const override {
    auto* copy = new TestAction(isIncoming(), magic_, type_);
    copy->name = name;
    return copy;
  }
  std::string exportToStringImpl() const override { return magic_ + EncodeString(name); }
  int importFromStringImpl(const std::string& text) override {
    if (text.compare(0, 4, magic_) != 0) throw Exception("not a test action");
    return 4 + DecodeString(text, 5, name);
  }
  std::string getDisplayTextImpl() const override { return "test " + name; }
  void addedToTranslator() override { ++added; }
  void removedFromTranslator() override { ++removed; }
  void init() override { ++initCalls; }
  TTransType getActionType() const override { return type_; }
  TExecuteContext getOutgoingContext() const override { return 0; }
  int getProperties() const override { return 3; }

  std::string name;
  int initCalls = 0;
  int added = 0;
  int removed = 0;

 private:
  std::string magic_;
  TTransType type_;
};

// A second class, to show what an assignment across classes does.
class OtherAction : public TestAction {
 public:
  explicit OtherAction(int incoming) : TestAction(incoming, "oth1", kTypeB) {}
};

inline TTransAction* CreateTestAction(int incoming) { return new TestAction(incoming); }

inline void registerTestCode(const char* magic, TTransType type, int properties,
                             TTransActionCreateProc create = &CreateTestAction,
                             int size = TransActionDescriptorSize) {
  RegisterTransAction({size, magic, create, type, properties});
}

}  // namespace testkinds
