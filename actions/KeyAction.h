// TTransKeyAction, the keystroke action of a translator (type 2, properties
// 3, required outgoing context 1; registered under "KAM1", "KAM2", "KSQ1"
// and "Key "). It holds one key sequence and a kind: the whole sequence
// pressed and released, a key going down (with optional repeat while held),
// or a key going up. As a trigger it matches captured keys by the first key
// of its sequence; as an action it plays keys through keystroke output
// (keys/KeystrokeOutput.h).
//
// Stored forms (hex digits, the sequence in its "KSQ1" form):
//   KAM1 <kind> <repeat> 00 <sequence>              default repeat values
//   KAM2 <kind> <repeat> <speed 2> <delay 4> <sequence>
//   a bare "KSQ1..." or "Key ..." sequence           kind 0
// e.g. a key down of A repeating after 500 ms at 10 c/s:
//   KAM2 1 1 0A 01F4 KSQ1 0001 041
//
// Key repeat: a key-down action with repeat starts the timer manager's
// custom timer named after the key (KeyRepeatTimerName), which presses the
// key again each period until a key-up action of the same key stops it, the
// action is destroyed, or all timers are removed. The destructor stops every
// repeat the action runs and waits for a repeat in progress, so that the
// timer never calls a freed action.
//
// Process-wide values: the default repeat delay and speed (computed once,
// from the keyboard's settings), and the switches that suppress key actions
// while the application's own window is active.
//
// Threads: edited under the project lock for writing. matches runs on the
// message-queue thread (captured keys) under the project lock for reading;
// execute on the delivering thread or the dispatcher; repeats on the timer
// thread inside the timer manager's lock. The kind and repeat values are
// atomic; a repeat presses the key it started with, whatever edits come
// later.
//
// Errors: importFromString throws Exception "Undefined type of Key Action",
// "Illegal key repeat values" or the key sequence's messages. matches and
// execute throw nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/TimerManager.h"
#include "engine/TransAction.h"
#include "keys/KeySequence.h"

enum TTransKeyActionType : int32_t {
  katKeystroke = 0,  // press and release the whole sequence
  katKeyDown = 1,
  katKeyUp = 2,
};

class TTransKeyAction : public TTransAction, public TTimerCustomCallback {
 public:
  // Kind 0, no repeat, the default repeat values. An incoming action
  // registers the keystroke hook manager, once per process, as a
  // process-wide project listener.
  explicit TTransKeyAction(int incoming);
  // Stops the repeats this action runs.
  ~TTransKeyAction() override;
  static TTransAction* CreateProc(int incoming);

  // Null clears the sequence; another sequence is copied; the action's own
  // sequence is left as it is.
  void SetKeySequence(const TKeySequence* sequence);
  TKeySequence& GetKeySequence() { return sequence_; }
  const TKeySequence& GetKeySequence() const { return sequence_; }

  TTransKeyActionType getKeyActionType() const { return kind_.load(); }
  void setKeyActionType(TTransKeyActionType kind) { kind_.store(kind); }
  int32_t getRepeat() const { return repeat_.load(); }
  void setRepeat(int32_t repeat) { repeat_.store(repeat); }
  int32_t getRepeatDelay() const { return repeatDelay_.load(); }
  void setRepeatDelay(int32_t milliseconds) { repeatDelay_.store(milliseconds); }
  int32_t getRepeatSpeed() const { return repeatSpeed_.load(); }
  void setRepeatSpeed(int32_t charactersPerSecond) { repeatSpeed_.store(charactersPerSecond); }

  // " InternalTimer", the first key's VK in upper-case hex without leading
  // zeros and 0 or 1 for its extended flag (" InternalTimer410" for A);
  // empty for an empty sequence.
  std::string KeyRepeatTimerName() const;

  // ---- TTransAction
  // From another key action: its sequence, kind and repeat values; any
  // other action changes nothing.
  void assignImpl(const TTransAction& other) override;
  TTransAction* cloneImpl() const override;
  std::string exportToStringImpl() const override;
  int importFromStringImpl(const std::string& text) override;
  // "Keystroke: %s", "Key down: %s", "Key down: %s [repeat active]",
  // "Key down: %s [repeat delay %dms, speed %d c/s]", "Key up: %s" with the
  // sequence's display text; empty for any other kind.
  std::string getDisplayTextImpl() const override;
  void init() override {}
  int matches(TIncomingActionParams& params) override;
  int execute(_TOutgoingActionParams& params) override;
  TTransType getActionType() const override { return ttKeystroke; }
  TExecuteContext getOutgoingContext() const override { return ExecuteContextTimer; }
  int getProperties() const override {
    return TransActionIncomingProperty | TransActionOutgoingProperty;
  }

  // ---- TTimerCustomCallback: presses the repeating key again.
  void OnTimerCustomCallback(const std::string& name) override;

 private:
  void startRepeat();

  TKeySequence sequence_;
  std::atomic<TTransKeyActionType> kind_{katKeystroke};
  std::atomic<int32_t> repeat_{0};
  std::atomic<int32_t> repeatDelay_;
  std::atomic<int32_t> repeatSpeed_;
  // The key a running repeat presses: VK, scan code and extended flag as
  // keystroke output takes them (packed by the .cpp).
  std::atomic<uint32_t> repeatKey_{0};
};

// The stored form of a key action; empty for a null or empty sequence. The
// "KAM2" form only for a repeating key down with other than the default
// values; the speed is written clamped to 1..255, the delay to 0..60000.
std::string getKeyActionExportString(TTransKeyActionType kind, const TKeySequence* sequence,
                                     int32_t repeat, int32_t delay, int32_t speed);
// The same without repeat.
std::string getKeyActionExportStringSimple(TTransKeyActionType kind, const TKeySequence* sequence);

// The default repeat values, computed at the first use of either: the
// keyboard's initial repeat delay in milliseconds (at least 1; 1 when the
// system cannot tell), and 33 characters per second.
int32_t DefaultKeyRepeatSpeed();
int32_t DefaultKeyRepeatInitialDelay();
void SetupDefaultKeyRepeatValues();
// 1 when the delay or the speed differs from the default.
int isCustomRepeat(int32_t delay, int32_t speed);

// While a switch and the application-active flag are both set, outgoing key
// actions play nothing (out; on at start) or key triggers match nothing (in;
// off at start).
void SetSuppressKeyOutWhenActive(int suppress);
void SetSuppressKeyInWhenActive(int suppress);
int GetSuppressKeyOutWhenActive();
int GetSuppressKeyInWhenActive();
void SetApplicationActiveKeys(int active);
