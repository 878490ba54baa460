// Keystroke output: keybd_event, shaped like the Windows call of that name,
// turns a virtual-key code, a scan code and Windows key-event flags into
// events of the keyboard and mouse service (sys/hid/HidService.h). Modifier keys
// change the library's own record of the modifier flags it has posted
// (gModifiers) and post that change; every other key posts a key-down or
// key-up event with the key map's Mac character and key code, wrapped in the
// keypad or help flags the key needs. A key without Mac codes posts nothing.
// The playing operations of TKeySequence (Execute, ExecuteKeybEvent,
// ExecuteFirstDown, ExecuteFirstUp, SendKeyEvent) are defined with it.
//
// gModifiers, and the list of other keys posted down and not yet up, are
// the library's bookkeeping only: the real keyboard is never read. They
// live for the process; at shutdown (YeloSystem::shutdown) and on
// ReleaseHeldKeys every key and modifier still held is released, so that
// nothing stays down on the user's desktop (and the desktop repeats keys as
// it did before, sys/hid/HidService.h).
//
// Threads: any thread (the message-queue thread for keystroke triggers, the
// dispatcher, the timer thread for repeats). One lock serialises the calls,
// so that a key and the flag changes around it are never split by another
// thread's keys; it is held while the service posts.
//
// Errors: nothing is reported; what the service cannot post (the display is
// lost) is lost and counted for the posting thread
// (RefusedKeyPostsOnThisThread).
#pragma once

#include <cstdint>

// Windows key-event flags.
inline constexpr uint32_t KEYEVENTF_EXTENDEDKEY = 1;
inline constexpr uint32_t KEYEVENTF_KEYUP = 2;

// The key-event flags of (release * 2 + extended).
extern const uint32_t BoolToFlag[4];

// The modifier mask of a VK: the HID event-flag bits its key sets (the
// device-independent bit and the left or right device bit); 0 for a VK that
// is no modifier key.
uint32_t ModifierMaskOfVK(uint8_t vk);

// Posts the key (the extra value is not used).
void keybd_event(uint8_t vk, uint8_t scanCode, uint32_t flags, uint32_t extra);

// The modifier flags the library last posted.
uint32_t CurrentModifiers();

// How many key and flag events the calling thread posted so far that the
// service refused: the key action compares it before and after playing, to
// tell keys that reached nothing from keys typed.
uint64_t RefusedKeyPostsOnThisThread();

// Posts a key-up for every key still held, the last pressed first, then a
// flags change to no modifiers when gModifiers holds any; panic and closing
// the application call it.
void ReleaseHeldKeys();
