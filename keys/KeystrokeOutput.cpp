/*
 * Turns Windows-shaped key calls into Mac key and modifier events and remembers what it has put
 * down. keybd_event either changes the modifier record or picks a key map row, which postKey posts
 * and notes as held. Sequence playback takes the same path through SendKeyEvent, locking once per
 * event, so another thread's keys can fall between two events of a sequence. One mutex guards the
 * modifier record and the held list, and ReleaseHeldKeys works from both.
 */
#include "keys/KeystrokeOutput.h"

#include <algorithm>
#include <vector>

#include "base/AutoDelete.h"
#include "keys/KeyMap.h"
#include "keys/KeySequence.h"
#include "primitives/YMutex.h"
#include "sys/hid/HidService.h"

const uint32_t BoolToFlag[4] = {0, KEYEVENTF_EXTENDEDKEY, KEYEVENTF_KEYUP,
                                KEYEVENTF_KEYUP | KEYEVENTF_EXTENDEDKEY};

namespace {

struct ModifierMask {
  uint8_t vk;
  uint32_t mask;
};

// The codes that name no side carry the left key's bits, so a press of 0x10 can be undone by a
// release of 0xA0.
constexpr ModifierMask kModifierMasks[] = {
    {0x10, sys::kHidFlagShift | sys::kHidDeviceLeftShift},           // Shift
    {0xA0, sys::kHidFlagShift | sys::kHidDeviceLeftShift},           // Left Shift
    {0xA1, sys::kHidFlagShift | sys::kHidDeviceRightShift},          // Right Shift
    {0x11, sys::kHidFlagControl | sys::kHidDeviceLeftControl},       // Ctrl
    {0xA2, sys::kHidFlagControl | sys::kHidDeviceLeftControl},       // Left Ctrl
    {0xA3, sys::kHidFlagControl | sys::kHidDeviceRightControl},      // Right Ctrl
    {0x12, sys::kHidFlagAlternate | sys::kHidDeviceLeftAlternate},   // Option
    {0xA4, sys::kHidFlagAlternate | sys::kHidDeviceLeftAlternate},   // Left Option
    {0xA5, sys::kHidFlagAlternate | sys::kHidDeviceRightAlternate},  // Right Option
    {0x14, sys::kHidFlagAlphaShift},                                 // Caps Lock
    {0x5B, sys::kHidFlagCommand | sys::kHidDeviceLeftCommand},       // Command
    {0x5C, sys::kHidFlagCommand | sys::kHidDeviceRightCommand},      // Right Command
};

// Only these two flags cause a flags change around a key. A row with the function flag alone is
// posted without one.
constexpr uint32_t kWrappingFlags = KeyMapMacFlagKeypad | KeyMapMacFlagHelp;

// One counter per thread, so a caller comparing it before and after playing does not see refusals
// caused by other threads, and no lock is needed.
thread_local uint64_t t_refusedPosts = 0;

void post(const sys::HidEvent& event) {
  if (!sys::PostHidEvent(event)) ++t_refusedPosts;
}

YMutex g_outputMutex;
uint32_t gModifiers Y_GUARDED_BY(g_outputMutex) = 0;
// The keys other than modifiers posted down and not yet up, in the order
// they went down; one entry per Mac key.
std::vector<const TKeyTableEntryTag*> g_heldKeys Y_GUARDED_BY(g_outputMutex);

// Releases what is still held when the process-wide objects go at shutdown.
class HeldKeyRelease : public AutoDelete {
 public:
  ~HeldKeyRelease() override { ReleaseHeldKeys(); }
};

// Registers the release once, at the first key pressed.
void releaseAtShutdown() {
  static const bool registered = [] {
    new HeldKeyRelease();
    return true;
  }();
  (void)registered;
}

void postFlagsChanged(uint32_t flags) {
  sys::HidEvent event;
  event.type = sys::kHidFlagsChanged;
  event.eventFlags = flags;
  event.options = sys::kHidSetGlobalEventFlags;
  post(event);
}

void setModifiers(uint32_t flags) Y_REQUIRES(g_outputMutex) {
  // Repeating a modifier press that is already recorded posts nothing.
  if (flags == gModifiers) return;
  gModifiers = flags;
  postFlagsChanged(flags);
}

void noteHeld(const TKeyTableEntryTag* row, bool down) Y_REQUIRES(g_outputMutex) {
  // Compares Mac key codes, not rows, because several rows may share one Mac key. A repeated press
  // therefore adds no second entry, and a release through another row still finds the first.
  const auto same = [&](const TKeyTableEntryTag* held) {
    return held->macKeyCode == row->macKeyCode;
  };
  const auto found = std::find_if(g_heldKeys.begin(), g_heldKeys.end(), same);
  if (down && found == g_heldKeys.end()) g_heldKeys.push_back(row);
  if (!down && found != g_heldKeys.end()) g_heldKeys.erase(found);
}

// Posts the key of a row with the modifier flags it needs wrapped around it.
void postKey(const TKeyTableEntryTag* row, bool keyUp) Y_REQUIRES(g_outputMutex) {
  uint32_t added = 0;
  if ((row->macFlags & kWrappingFlags) != 0) {
    // Remembers just the bits this key brings in, so that the later removal leaves alone those
    // already set. With row flags 0xA00000 and no modifiers recorded, added is 0xA00000: the flags
    // go on, the key is posted, and the flags go back to 0.
    added = row->macFlags & ~gModifiers;
    setModifiers(gModifiers | row->macFlags);
  }
  sys::HidEvent key;
  key.type = keyUp ? sys::kHidKeyUp : sys::kHidKeyDown;
  key.charCode = row->macCharCode;
  key.keyCode = row->macKeyCode;
  post(key);
  if (added != 0) setModifiers(gModifiers & ~added);
  noteHeld(row, !keyUp);
}

}  // namespace

uint32_t ModifierMaskOfVK(uint8_t vk) {
  for (const ModifierMask& modifier : kModifierMasks)
    if (modifier.vk == vk) return modifier.mask;
  return 0;
}

void keybd_event(uint8_t vk, uint8_t scanCode, uint32_t flags, uint32_t /*extra*/) {
  const bool keyUp = (flags & KEYEVENTF_KEYUP) != 0;
  YMutexLock guard(g_outputMutex);
  if (!keyUp) releaseAtShutdown();
  if (const uint32_t mask = ModifierMaskOfVK(vk); mask != 0) {
    setModifiers(keyUp ? gModifiers & ~mask : gModifiers | mask);
    return;
  }
  const TKeyTableEntryTag* row = nullptr;
  if (vk == 0 || vk == TKeyEvent::ScanCodeVK) {
    if (scanCode == 0 ||
        !getKeyTableEntryByWinScanCode(scanCode, (flags & KEYEVENTF_EXTENDEDKEY) != 0, &row))
      return;
  } else {
    // vk is 1 to 254 here, inside the table's 257 rows, so no range check is needed.
    row = &KeyMapTable[vk];
  }
  if (row->macCharCode == 0 || row->macKeyCode == KeyMapNoMacKeyCode) return;
  postKey(row, keyUp);
}

uint32_t CurrentModifiers() {
  YMutexLock guard(g_outputMutex);
  return gModifiers;
}

uint64_t RefusedKeyPostsOnThisThread() { return t_refusedPosts; }

// The loop ends because postKey with a key-up erases the entry it was given through noteHeld,
// whether or not the service accepted the post. Modifiers are cleared after the keys, so each key
// goes up under the modifiers still in force.
void ReleaseHeldKeys() {
  YMutexLock guard(g_outputMutex);
  while (!g_heldKeys.empty()) postKey(g_heldKeys.back(), true);
  setModifiers(0);
}

// ---- Playing key sequences

namespace {

constexpr uint16_t kFirstVirtualVK = 256;
constexpr uint16_t kFirstVirtualScanCode = 256;

uint32_t flagsOf(const TKeyEvent& event, bool release) {
  return BoolToFlag[(release ? 2 : 0) + (event.extended != 0 ? 1 : 0)];
}

// The same key as a release names it: by VK unless the release's VK is 0 or
// 255, then by scan code; and the same extended flag.
bool sameKeyAsRelease(const TKeyEvent& release, const TKeyEvent& other) {
  const bool byScanCode = release.vk == 0 || release.vk == TKeyEvent::ScanCodeVK;
  const bool sameCode = byScanCode ? release.scanCode == other.scanCode : release.vk == other.vk;
  return sameCode && release.extended == other.extended;
}

}  // namespace

void TKeySequence::SendKeyEvent(uint16_t vk, uint16_t scanCode, uint32_t flags, uint32_t extra) {
  // A plain cast would keep the low byte and turn 0x110 into 0x10, Shift. As 255 the VK instead
  // leaves the choice to the scan code, and with a scan code of 0 nothing is posted.
  keybd_event(static_cast<uint8_t>(vk >= kFirstVirtualVK ? TKeyEvent::ScanCodeVK : vk),
              static_cast<uint8_t>(scanCode >= kFirstVirtualScanCode ? 0 : scanCode), flags, extra);
}

int TKeySequence::ExecuteFirstDown() {
  if (const TKeyEvent* first = getEvent(0); first != nullptr)
    SendKeyEvent(first->vk, first->scanCode, flagsOf(*first, false), 0);
  return 1;
}

int TKeySequence::ExecuteFirstUp() {
  if (const TKeyEvent* first = getEvent(0); first != nullptr)
    SendKeyEvent(first->vk, first->scanCode, flagsOf(*first, true), 0);
  return 1;
}

void TKeySequence::ExecuteKeybEvent() {
  const int count = GetCount();
  // pressed[i] is true while event i is a press that no later event has released. For Shift down,
  // H down, H up, the third event clears entry 1, and entry 0 makes the last loop post Shift up.
  // The count is taken once and the events are read by index, so the sequence must not be edited
  // while it plays.
  std::vector<bool> pressed(static_cast<size_t>(count), false);
  for (int i = 0; i < count; ++i) {
    const TKeyEvent& event = *events_[i];
    SendKeyEvent(event.vk, event.scanCode, flagsOf(event, event.release != 0), 0);
    pressed[i] = event.release == 0;
    if (!event.release) continue;
    // Searching backwards pairs a release with the nearest open press. After A down, A down, A up,
    // the first press is still marked, and one more A up follows at the end.
    for (int j = i - 1; j >= 0; --j) {
      if (pressed[j] && sameKeyAsRelease(event, *events_[j])) {
        pressed[j] = false;
        break;
      }
    }
  }
  // What the sequence left pressed is released, last first.
  for (int i = count - 1; i >= 0; --i) {
    if (pressed[i])
      SendKeyEvent(events_[i]->vk, events_[i]->scanCode, flagsOf(*events_[i], true), 0);
  }
}

int TKeySequence::Execute() {
  ExecuteKeybEvent();
  return 1;
}
