// Probe action classes for the translator's tests: an action string is the
// class's code followed by one length-prefixed payload. Live instances and
// executions are counted process-wide, so a test can see when a
// translator's actions were freed and whether a queued action ran.
//
// Codes (registered by registerProbeKinds, once per test process):
//   "Tmid" MIDI, trigger and action      "Tkey" keystroke, trigger and action
//   "Mse1" mouse, action only            "Tzer" type 0, trigger and action
// A payload "throw" makes the import throw.
#pragma once

#include <atomic>
#include <string>
#include <utility>

#include "base/Exception.h"
#include "engine/TransAction.h"
#include "engine/TransActionRegistry.h"

namespace transmsgkinds {

inline std::atomic<int> liveActions{0};
inline std::atomic<int> executions{0};

class ProbeAction : public TTransAction {
 public:
  ProbeAction(int incoming, std::string code, TTransType type, int properties)
      : TTransAction(incoming), code_(std::move(code)), type_(type), properties_(properties) {
    ++liveActions;
  }
  ~ProbeAction() override { --liveActions; }

  TTransAction* cloneImpl() const override {
    auto* copy = new ProbeAction(isIncoming(), code_, type_, properties_);
    copy->payload = payload;
    copy->acceptValue = acceptValue;
    copy->executeResult = executeResult;
    return copy;
  }
  std::string exportToStringImpl() const override { return code_ + EncodeString(payload); }
  int importFromStringImpl(const std::string& text) override {
    if (text.compare(0, 4, code_) != 0) throw Exception("not a probe action");
    const int consumed = DecodeString(text, 5, payload);
    if (payload == "throw") throw Exception("probe refuses");
    return 4 + consumed;
  }
  std::string getDisplayTextImpl() const override { return code_ + " " + payload; }
  void init() override {}
  int matches(TIncomingActionParams& event) override { return event.value == acceptValue; }
  int execute(_TOutgoingActionParams&) override {
    ++executions;
    return executeResult;
  }
  TTransType getActionType() const override { return type_; }
  TExecuteContext getOutgoingContext() const override { return 0; }
  int getProperties() const override { return properties_; }

  std::string payload;
  int acceptValue = 1;
  int executeResult = 1;

 private:
  std::string code_;
  TTransType type_;
  int properties_;
};

inline TTransAction* createMidiProbe(int incoming) {
  return new ProbeAction(incoming, "Tmid", ttMidi, 3);
}
inline TTransAction* createKeyProbe(int incoming) {
  return new ProbeAction(incoming, "Tkey", ttKeystroke, 3);
}
inline TTransAction* createMouseProbe(int incoming) {
  return new ProbeAction(incoming, "Mse1", ttMouse, TransActionOutgoingProperty);
}
inline TTransAction* createZeroProbe(int incoming) {
  return new ProbeAction(incoming, "Tzer", ttUnknown, 3);
}

inline void registerProbeKinds() {
  RegisterTransAction({TransActionDescriptorSize, "Tmid", &createMidiProbe, ttMidi, 3});
  RegisterTransAction({TransActionDescriptorSize, "Tkey", &createKeyProbe, ttKeystroke, 3});
  RegisterTransAction({TransActionDescriptorSize, "Mse1", &createMouseProbe, ttMouse, 2});
  RegisterTransAction({TransActionDescriptorSize, "Tzer", &createZeroProbe, ttUnknown, 3});
}

// The action string of a probe with that code and payload.
inline std::string probeString(const std::string& code, const std::string& payload) {
  return code + EncodeString(payload);
}

}  // namespace transmsgkinds
