/*
 * Recognises, plays, stores and repeats keystrokes. Incoming keys are compared with the first key
 * of the sequence, while execution sends the sequence in the way the action's kind asks for. A
 * key-down action may start a timer whose callback presses the key again until a key-up action for
 * the same key, or the destruction of the action, stops it. The export helpers and the import
 * share one header layout and must change together, and the repeat defaults are read from the
 * system once.
 */
#include "actions/KeyAction.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "actions/GlobalKeystrokeHookManager.h"
#include "base/Exception.h"
#include "base/UString.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/ProjectListener.h"
#include "engine/TransActionRegistry.h"
#include "keys/KeyMap.h"
#include "keys/KeystrokeOutput.h"

namespace {

constexpr char kKeyActionMagic[] = "KAM1";
constexpr char kKeyActionRepeatMagic[] = "KAM2";
constexpr size_t kMagicLength = 4;
// Characters before the sequence in each form.
constexpr int kSimpleHeaderLength = 8;
// Code 4, kind 1, repeat 1, speed 2 and delay 4 make 12; the simple form has two filler characters
// after kind and repeat, which makes 8.
constexpr int kRepeatHeaderLength = 12;

// The speed field has two hex digits, which hold 255 at most; the delay's limit below fits its
// four digits.
constexpr int32_t kMaxStoredSpeed = 255;
constexpr int32_t kMaxStoredDelay = 60000;
constexpr int32_t kMillisecondsPerSecond = 1000;
// Added to the keyboard speed setting for the default repeat speed.
constexpr int32_t kDefaultSpeedOffset = 2;

const char kUndefinedType[] = "Undefined type of Key Action";
const char kIllegalRepeat[] = "Illegal key repeat values";
const char kSuppressed[] = " : keystroke suppressed (main window active)";
const char kNotSent[] = " [not sent]";

TTransAction* createKeyAction(int incoming) { return TTransKeyAction::CreateProc(incoming); }

const bool registered = [] {
  // All four codes lead to one factory. The import tells the first two apart and reads any other
  // text as a bare sequence.
  for (const char* magic : {"KAM1", "KAM2", "KSQ1", "Key "}) {
    RegisterTransAction({TransActionDescriptorSize, magic, &createKeyAction, ttKeystroke,
                         TransActionIncomingProperty | TransActionOutgoingProperty});
  }
  return true;
}();

// Both defaults stay -1 until SetupDefaultKeyRepeatValues has run; their getters call it before
// reading.
std::atomic<int32_t> FDefaultKeyRepeatInitialDelay{-1};
std::atomic<int32_t> FDefaultKeyRepeatSpeed{-1};
std::atomic<int> KeySuppressOutWhenActive{1};
std::atomic<int> KeySuppressInWhenActive{0};
std::atomic<int> FAppIsActive{0};

bool startsWith(const std::string& text, const char* magic) {
  return text.compare(0, kMagicLength, magic) == 0;
}

TTransKeyActionType readKind(const std::string& text) {
  // Position 5, counted from 1, is the character after the code. The range test comes before the
  // cast, so an import cannot hand an undefined kind to the switches.
  const int kind = HexToIntPos(text, 5, 1);
  if (kind < katKeystroke || kind > katKeyUp) throw Exception(kUndefinedType);
  return static_cast<TTransKeyActionType>(kind);
}

std::string from(const std::string& text, int header) {
  // substr throws when the start lies beyond the end, so a text cut off within its header gives an
  // empty string instead.
  return text.size() > static_cast<size_t>(header) ? text.substr(static_cast<size_t>(header))
                                                   : std::string();
}

// The repeating key as keystroke output takes it: VK in bits 0-15, scan
// code in bits 16-23, extended flag in bit 24.
uint32_t packKey(const TKeyEvent& key) {
  // VK 0x41 with scan code 0x1E gives 0x001E0041, or 0x011E0041 when extended. Only the low byte
  // of the scan code is kept.
  return uint32_t{key.vk} | (uint32_t{key.scanCode & 0xFFu} << 16) |
         (key.extended != 0 ? 1u << 24 : 0u);
}

void pressPackedKey(uint32_t packed) {
  const auto vk = static_cast<uint16_t>(packed & 0xFFFF);
  const auto scanCode = static_cast<uint16_t>((packed >> 16) & 0xFF);
  const bool extended = (packed >> 24) & 1;
  TKeySequence::SendKeyEvent(vk, scanCode, BoolToFlag[extended ? 1 : 0], 0);
}

void registerHookManagerOnce() {
  // The constructor of every incoming action comes here; the flag lets only the first one
  // register, also when two threads arrive together.
  static std::once_flag once;
  std::call_once(
      once, [] { RegisterGlobalPresetChangeListener(&GlobalKeystrokeHookManager::instance()); });
}

}  // namespace

// ---- Process-wide values

void SetupDefaultKeyRepeatValues() {
  static std::once_flag once;
  std::call_once(once, [] {
    int delay = 0;
    if (SystemParametersInfo(SPI_GETKEYBOARDDELAY, 0, &delay, 0) == 0 || delay < 1) delay = 1;
    // If the query writes nothing, the speed stays 0 and the default becomes 2; a setting of 31
    // gives 33.
    int speed = 0;
    SystemParametersInfo(SPI_GETKEYBOARDSPEED, 0, &speed, 0);
    FDefaultKeyRepeatInitialDelay.store(delay);
    FDefaultKeyRepeatSpeed.store(speed + kDefaultSpeedOffset);
  });
}

int32_t DefaultKeyRepeatSpeed() {
  SetupDefaultKeyRepeatValues();
  return FDefaultKeyRepeatSpeed.load();
}

int32_t DefaultKeyRepeatInitialDelay() {
  SetupDefaultKeyRepeatValues();
  return FDefaultKeyRepeatInitialDelay.load();
}

int isCustomRepeat(int32_t delay, int32_t speed) {
  return delay != DefaultKeyRepeatInitialDelay() || speed != DefaultKeyRepeatSpeed() ? 1 : 0;
}

void SetSuppressKeyOutWhenActive(int suppress) { KeySuppressOutWhenActive.store(suppress); }
void SetSuppressKeyInWhenActive(int suppress) { KeySuppressInWhenActive.store(suppress); }
int GetSuppressKeyOutWhenActive() { return KeySuppressOutWhenActive.load(); }
int GetSuppressKeyInWhenActive() { return KeySuppressInWhenActive.load(); }
void SetApplicationActiveKeys(int active) { FAppIsActive.store(active); }

std::string getKeyActionExportString(TTransKeyActionType kind, const TKeySequence* sequence,
                                     int32_t repeat, int32_t delay, int32_t speed) {
  if (sequence == nullptr || sequence->GetCount() == 0) return std::string();
  // Only a repeating key down with its own timing takes the longer form. Otherwise delay and speed
  // are left out, and the import fills in the defaults of the system it runs on.
  if (repeat != 0 && kind == katKeyDown && isCustomRepeat(delay, speed)) {
    // Speed 20 and delay 100 are written as 14 and 0064, and a speed of 300 is lowered to 255. The
    // lower bound of 1 matters because the import refuses a speed of 0.
    return std::string(kKeyActionRepeatMagic) + IntToHexLen(kind, 1, 1) +
           IntToHexLen(repeat, 1, 1) + IntToHexLen(std::clamp(speed, 1, kMaxStoredSpeed), 2, 2) +
           IntToHexLen(std::clamp(delay, 0, kMaxStoredDelay), 4, 4) + sequence->ExportToString();
  }
  return std::string(kKeyActionMagic) + IntToHexLen(kind, 1, 1) + IntToHexLen(repeat, 1, 1) + "00" +
         sequence->ExportToString();
}

std::string getKeyActionExportStringSimple(TTransKeyActionType kind, const TKeySequence* sequence) {
  return getKeyActionExportString(kind, sequence, 0, 0, 0);
}

// ---- The action

TTransKeyAction::TTransKeyAction(int incoming)
    : TTransAction(incoming),
      repeatDelay_(DefaultKeyRepeatInitialDelay()),
      repeatSpeed_(DefaultKeyRepeatSpeed()) {
  if (incoming) registerHookManagerOnce();
}

TTransKeyAction::~TTransKeyAction() {
  // Never creates the timer manager, which may be gone at shutdown.
  if (!TTTManager::IsTransTimerManagerAllocated()) return;
  TTTManager* timers = TTTManager::GetTransTimerManager();
  const std::string name = KeyRepeatTimerName();
  if (!name.empty()) timers->StopCustomTimer(name);
  // Also a repeat started under another name before the sequence changed.
  timers->StopCustomTimers(this);
}

TTransAction* TTransKeyAction::CreateProc(int incoming) { return new TTransKeyAction(incoming); }

void TTransKeyAction::SetKeySequence(const TKeySequence* sequence) {
  if (sequence == nullptr)
    sequence_.Clear();
  else
    sequence_.Assign(sequence);
}

// The name depends on the key and not on the action, so a key-up action can stop the repeat that a
// separate key-down action started. VK 0x41 gives " InternalTimer410", where the last digit is the
// extended flag.
std::string TTransKeyAction::KeyRepeatTimerName() const {
  const TKeyEvent* first = sequence_.getEvent(0);
  if (first == nullptr) return std::string();
  return Format(" InternalTimer%X%c", first->vk, first->extended != 0 ? '1' : '0');
}

void TTransKeyAction::assignImpl(const TTransAction& other) {
  const auto* key = dynamic_cast<const TTransKeyAction*>(&other);
  if (key == nullptr || key == this) return;
  sequence_.Assign(&key->sequence_);
  kind_.store(key->kind_.load());
  repeat_.store(key->repeat_.load());
  repeatDelay_.store(key->repeatDelay_.load());
  repeatSpeed_.store(key->repeatSpeed_.load());
}

TTransAction* TTransKeyAction::cloneImpl() const {
  auto copy = std::make_unique<TTransKeyAction>(isIncoming());
  copy->assignImpl(*this);
  return copy.release();
}

std::string TTransKeyAction::exportToStringImpl() const {
  return getKeyActionExportString(kind_.load(), &sequence_, repeat_.load(), repeatDelay_.load(),
                                  repeatSpeed_.load());
}

int TTransKeyAction::importFromStringImpl(const std::string& text) {
  // The flag is cleared before reading and set at the end for the kind just read, so the kind held
  // before does not affect the import.
  sequence_.setOnlyOneChar(0);
  int consumed = 0;
  TTransKeyActionType kind = katKeystroke;
  if (startsWith(text, kKeyActionMagic)) {
    kind = readKind(text);
    // A non-hex digit counts as set.
    const bool repeat = HexToIntPos(text, 6, 1) != 0;
    consumed = kSimpleHeaderLength + sequence_.ImportFromString(from(text, kSimpleHeaderLength));
    repeat_.store(repeat ? 1 : 0);
    repeatDelay_.store(DefaultKeyRepeatInitialDelay());
    repeatSpeed_.store(DefaultKeyRepeatSpeed());
  } else if (startsWith(text, kKeyActionRepeatMagic)) {
    kind = readKind(text);
    const bool repeat = HexToIntPos(text, 6, 1) != 0;
    const int speed = HexToIntPos(text, 7, 2);
    const int delay = HexToIntPos(text, 9, 4);
    // The speed later divides 1000, so 0 is refused here.
    if (speed <= 0 || delay < 0) throw Exception(kIllegalRepeat);
    // The sequence is read before the repeat fields are stored, so they keep their values if it
    // throws.
    consumed = kRepeatHeaderLength + sequence_.ImportFromString(from(text, kRepeatHeaderLength));
    repeat_.store(repeat ? 1 : 0);
    repeatSpeed_.store(speed);
    repeatDelay_.store(delay);
  } else {
    // Without a known header the whole text is a sequence of kind katKeystroke; the repeat fields
    // stay as they are, since only a key down uses them.
    consumed = sequence_.ImportFromString(text);
  }
  kind_.store(kind);
  sequence_.setOnlyOneChar(kind != katKeystroke ? 1 : 0);
  return consumed;
}

std::string TTransKeyAction::getDisplayTextImpl() const {
  const std::string keys = sequence_.DisplayText();
  switch (kind_.load()) {
    case katKeystroke: return Format("Keystroke: %s", keys.c_str());
    case katKeyDown: {
      if (!repeat_.load()) return Format("Key down: %s", keys.c_str());
      const int32_t delay = repeatDelay_.load();
      const int32_t speed = repeatSpeed_.load();
      if (isCustomRepeat(delay, speed))
        return Format("Key down: %s [repeat delay %dms, speed %d c/s]", keys.c_str(), delay, speed);
      return Format("Key down: %s [repeat active]", keys.c_str());
    }
    case katKeyUp: return Format("Key up: %s", keys.c_str());
  }
  return std::string();
}

int TTransKeyAction::matches(TIncomingActionParams& params) {
  const TKeyEvent* first = sequence_.getEvent(0);
  if (first == nullptr) return 0;
  if (KeySuppressInWhenActive.load() && FAppIsActive.load()) return 0;
  const KeyData& key = params.keyData;
  if (!first->KeyEquals(key)) return 0;
  bool matched = false;
  switch (kind_.load()) {
    // A keystroke also matches the repeats of a held key, while the other two kinds leave them
    // out, so holding a key fires a key-down trigger once.
    case katKeystroke: matched = key.down != 0; break;
    case katKeyDown: matched = key.down != 0 && key.repeated == 0; break;
    case katKeyUp: matched = key.down == 0 && key.repeated == 0; break;
  }
  if (!matched) return 0;
  TGlobalTranslateParams* global = params.globalParams;
  if (global != nullptr && global->getLogIncoming()) global->LogIn(getDisplayText(), params);
  return 1;
}

int TTransKeyAction::execute(_TOutgoingActionParams& params) {
  if (sequence_.GetCount() == 0) return 0;
  TGlobalTranslateParams* global = params.globalParams;
  const bool logging = global != nullptr && global->getLogOutgoing();
  if (KeySuppressOutWhenActive.load() && FAppIsActive.load()) {
    if (logging) global->LogOut(sequence_.DisplayText() + kSuppressed, ttKeystroke, params);
    return 0;
  }
  int result = 0;
  // The count is per thread, so refusals met by other threads meanwhile do not make this action
  // look failed.
  const uint64_t refusedBefore = RefusedKeyPostsOnThisThread();
  switch (kind_.load()) {
    case katKeystroke: result = sequence_.Execute(); break;
    case katKeyDown:
      result = sequence_.ExecuteFirstDown();
      if (repeat_.load()) startRepeat();
      break;
    case katKeyUp:
      // The timer is stopped before the release is sent, since a later tick would press the key
      // again. The timer manager is not created just to stop something.
      if (TTTManager::IsTransTimerManagerAllocated())
        TTTManager::GetTransTimerManager()->StopCustomTimer(KeyRepeatTimerName());
      result = sequence_.ExecuteFirstUp();
      break;
  }
  // The service refused keys (the display is lost): nothing was typed.
  if (result != 0 && RefusedKeyPostsOnThisThread() != refusedBefore) {
    if (logging) global->LogOut(sequence_.DisplayText() + kNotSent, ttKeystroke, params);
    return 0;
  }
  if (result != 0 && logging) global->LogOut(sequence_.DisplayText(), ttKeystroke, params);
  return result;
}

void TTransKeyAction::startRepeat() {
  const TKeyEvent* first = sequence_.getEvent(0);
  if (first == nullptr) return;
  // Guards the division below, which turns a speed of 30 into a period of 33 ms.
  if (repeatSpeed_.load() <= 0) repeatSpeed_.store(1);
  // A speed above 1000 c/s repeats every millisecond: a period of 0 would
  // never fire.
  const int32_t period = std::max(kMillisecondsPerSecond / repeatSpeed_.load(), 1);
  // Stored before the timer starts, so that the first tick finds it. The callback reads this one
  // atomic value and does not touch the sequence, which may change meanwhile.
  repeatKey_.store(packKey(*first));
  try {
    TTTManager::GetTransTimerManager()->StartCustomTimer(KeyRepeatTimerName(), repeatDelay_.load(),
                                                         period, 0, this);
  } catch (const Exception&) {
    // The timer manager is gone: the process is shutting down.
  }
}

void TTransKeyAction::OnTimerCustomCallback(const std::string& /*name*/) {
  // The timer's name is not needed, because an action holds only one repeating key.
  pressPackedKey(repeatKey_.load());
}
