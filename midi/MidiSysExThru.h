// TMidiSysExThru: which of an input's system-exclusive parts go to its
// thru routes. An input hands on a long system-exclusive message in parts
// (midi/MidiStreamSplitter.h: its head from F0, later parts led by a data
// byte or the F7 alone), and the engine decides each part on its own. The
// rest of the message follows its head: a later part goes to the thru
// routes only while the head and every part before it went there, and the
// engine leaves it to them too. So a head that a translator took never has
// its rest relayed without it, and a message that a translator took from a
// later part on is not relayed further, behind what that translator sent.
// Real-time bytes are no part of the message and go their own way.
//
// Ownership: one per input slot of the MIDI manager (midi/MidiManagerDev.h).
//
// Threads: Relay is called for the messages of one input in their order, by
// one thread at a time (the back end's receive thread, or its real-time
// thread for a same-period delivery, which hands on in order); the state is
// atomic so that the thread may change between messages. Neither locks nor
// allocates.
#pragma once

#include <atomic>
#include <cstdint>

class TMidiSysExThru {
 public:
  // The message the input handed on and whether it would go to the thru
  // routes by itself: whether it goes.
  bool Relay(const uint8_t* bytes, int length, bool relay) {
    if (bytes == nullptr || length <= 0 || bytes[0] >= kFirstRealTime) return relay;
    const bool closes = bytes[length - 1] == kSysExEnd;
    const bool laterPart = bytes[0] < kFirstStatus || (bytes[0] == kSysExEnd && length == 1);
    const State state = state_.load(std::memory_order_relaxed);
    if (laterPart && state != State::kClosed) {
      relay = relay && state == State::kRelayed;
    } else if (bytes[0] != kSysExStart) {
      state_.store(State::kClosed, std::memory_order_relaxed);
      return relay;
    }
    const State next = closes ? State::kClosed : relay ? State::kRelayed : State::kHeld;
    state_.store(next, std::memory_order_relaxed);
    return relay;
  }

 private:
  static constexpr uint8_t kFirstStatus = 0x80;
  static constexpr uint8_t kSysExStart = 0xF0;
  static constexpr uint8_t kSysExEnd = 0xF7;
  static constexpr uint8_t kFirstRealTime = 0xF8;

  // No system-exclusive message open, or one open whose parts so far all
  // went to the thru routes, or one whose head or a part did not.
  enum class State : uint8_t { kClosed, kRelayed, kHeld };
  std::atomic<State> state_{State::kClosed};
};
