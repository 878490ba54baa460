/*
 * Passes flag changes, log lines and show events from the translating code to whichever listeners
 * are set. The log methods share one pattern: read the listener, test the switch for that kind of
 * line, then forward the text with the indexes from the event or call. The project and engine
 * pointers are set once, and the log methods hand the project on to the listener.
 */
#include "engine/GlobalTranslateParams.h"

TGlobalTranslateParams::TGlobalTranslateParams() = default;

// Values are compared exactly, so going from 1 to 2 also counts as a change. On a new record
// setEnabled(1) tells nobody, because the flag starts at 1. The new value is stored before the
// first listener is called.
void TGlobalTranslateParams::setEnabled(int32_t flag) {
  // One exchange, so two threads storing the same new value tell the
  // listeners once.
  if (enabled_.exchange(flag, std::memory_order_acq_rel) == flag) return;
  for (int32_t i = 0; i < engineEnabledListeners_.getCount(); ++i) {
    engineEnabledListeners_[i]->OnEngineEnabled(flag);
  }
}

void TGlobalTranslateParams::AddEngineEnabledListener(TEngineEnabledListener* listener) {
  if (listener == nullptr) return;
  for (int32_t i = 0; i < engineEnabledListeners_.getCount(); ++i) {
    // Keeps the list free of duplicates, so a listener is told once per change and one removal is
    // enough.
    if (engineEnabledListeners_[i] == listener) return;
  }
  engineEnabledListeners_.add(listener);
}

void TGlobalTranslateParams::RemoveEngineEnabledListener(TEngineEnabledListener* listener) {
  for (int32_t i = 0; i < engineEnabledListeners_.getCount(); ++i) {
    if (engineEnabledListeners_[i] == listener) {
      engineEnabledListeners_.remove(i);
      // Stopping at the first match suffices because the add method refuses duplicates. A listener
      // that is not listed changes nothing.
      return;
    }
  }
}

void TGlobalTranslateParams::Log(const std::string& text) {
  // The pointer is read once into a local, so the null test and the call use the same listener
  // even if another thread sets a different one in between. The other log methods and
  // fireShowEvents do the same.
  TLogListener* listener = getLogListener();
  if (getLogGeneral() && listener != nullptr) listener->OnLogMsg(text);
}

void TGlobalTranslateParams::LogIn(const std::string& text, const TIncomingActionParams& event) {
  TLogListener* listener = getLogListener();
  if (getLogIncoming() && listener != nullptr) {
    listener->OnLogInAction(text, static_cast<TTransType>(event.type), GetProject(),
                            event.presetIndex, event.translatorIndex);
  }
}

void TGlobalTranslateParams::LogOut(const std::string& text, TTransType actionType,
                                    const _TOutgoingActionParams& call) {
  TLogListener* listener = getLogListener();
  if (getLogOutgoing() && listener != nullptr) {
    listener->OnLogOutAction(text, actionType, GetProject(), call.presetIndex,
                             call.translatorIndex);
  }
}

void TGlobalTranslateParams::LogRule(const std::string& text, int ruleNumber,
                                     const TIncomingActionParams& event) {
  TLogListener* listener = getLogListener();
  if (getLogRules() && listener != nullptr) {
    listener->OnLogRule(text, GetProject(), event.presetIndex, event.translatorIndex, ruleNumber);
  }
}

// Forwards the facts and the text maker untouched; no text is made here. The caller must have
// asked LogsInCycle first, since this method does not, and the default OnLogActionInCycle drops
// the line.
void TGlobalTranslateParams::LogInFromCycle(TLogTextMaker make, const void* facts, std::size_t size,
                                            const TIncomingActionParams& event) {
  TLogListener* listener = getLogListener();
  if (getLogIncoming() && listener != nullptr) {
    listener->OnLogActionInCycle(true, static_cast<TTransType>(event.type), event.presetIndex,
                                 event.translatorIndex, make, facts, size);
  }
}

void TGlobalTranslateParams::LogOutFromCycle(TLogTextMaker make, const void* facts,
                                             std::size_t size, TTransType actionType,
                                             const _TOutgoingActionParams& call) {
  TLogListener* listener = getLogListener();
  if (getLogOutgoing() && listener != nullptr) {
    // The leading false marks the line as outgoing; LogInFromCycle passes true.
    listener->OnLogActionInCycle(false, actionType, call.presetIndex, call.translatorIndex, make,
                                 facts, size);
  }
}

void TGlobalTranslateParams::fireShowEvents(void* sender, int32_t bits) {
  TShowEventsListener* listener = getShowEventsListener();
  // No switch guards show events, and the bits are passed on unchecked, 0 included.
  if (listener != nullptr) listener->OnShowEvents(sender, bits);
}

void TGlobalTranslateParams::SetProject(TPresetHandler* project) {
  TPresetHandler* none = nullptr;
  // The first non-null project stays: later calls, also with null, change nothing. A failed
  // exchange writes the stored pointer into its first argument, which is why that is a local
  // variable.
  project_.compare_exchange_strong(none, project, std::memory_order_acq_rel);
}

void TGlobalTranslateParams::SetEngine(TTransEngine* engine) {
  TTransEngine* none = nullptr;
  engine_.compare_exchange_strong(none, engine, std::memory_order_acq_rel);
}
