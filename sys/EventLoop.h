// Event loop of a thread: the stand-in for the platform's per-thread event
// queue, event dispatcher and loop quit, as the message-queue thread uses
// them. Any thread posts events to a loop; the thread that runs the loop
// receives them one at a time in posting order and dispatches each to the
// handler installed for its class and kind. Quit makes the receive that is
// blocked now, or the next one, fail, so that the running thread can leave
// its loop.
//
// Threads: Post and Quit may be called from any thread. InstallHandler,
// RemoveHandler, ReceiveNextEvent and Dispatch belong to the one thread that
// runs the loop. Handlers run on that thread with no lock of the loop held,
// so a handler may post to the loop and quit it.
//
// Ownership: whoever creates an EventLoop owns it and must not destroy it
// while another thread posts to it or receives from it. Events still queued
// when the loop is destroyed are discarded. Handlers are not owned.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <vector>

#include "primitives/YMutex.h"

namespace sys {

using FourCharCode = uint32_t;

// 'y','e','l','o' as one code, first character in the highest byte.
constexpr FourCharCode MakeFourCharCode(const char (&code)[5]) {
  return (FourCharCode(static_cast<unsigned char>(code[0])) << 24) |
         (FourCharCode(static_cast<unsigned char>(code[1])) << 16) |
         (FourCharCode(static_cast<unsigned char>(code[2])) << 8) |
         FourCharCode(static_cast<unsigned char>(code[3]));
}

// An event: its class, its kind and up to kMaxParameters pointer-sized
// parameters, each under a four-character name. A plain value; copying it
// allocates nothing.
class Event {
 public:
  static constexpr size_t kMaxParameters = 4;

  Event(FourCharCode eventClass, uint32_t kind) : class_(eventClass), kind_(kind) {}

  FourCharCode GetClass() const { return class_; }
  uint32_t GetKind() const { return kind_; }

  // Sets the parameter, replacing an earlier value of the same name.
  // Returns false (and changes nothing) when all slots hold other names.
  bool SetParameter(FourCharCode name, void* value);
  // Returns false, leaving *value unchanged, when the event has no
  // parameter of that name.
  bool GetParameter(FourCharCode name, void** value) const;

 private:
  struct Parameter {
    FourCharCode name = 0;
    void* value = nullptr;
  };

  FourCharCode class_;
  uint32_t kind_;
  std::array<Parameter, kMaxParameters> parameters_{};
  size_t count_ = 0;
};

class EventLoop;

// Receives dispatched events.
class EventHandler {
 public:
  virtual ~EventHandler() = default;
  // Called by Dispatch on the loop's thread, no lock of the loop held.
  // Returns true when the event was handled; false passes it on to the
  // handler installed before this one.
  virtual bool HandleEvent(EventLoop& loop, const Event& event) = 0;
};

// Identifies an installed handler; 0 is never given out.
using EventHandlerRef = uint64_t;

class EventLoop {
 public:
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // The calling thread's own loop, created on its first use; it lives until
  // the thread ends, so no other thread may keep it beyond that.
  static EventLoop& Current();

  // Appends the event to the queue and wakes the receiver. Any thread.
  void Post(const Event& event);

  // Requests that the loop stop: the receive blocked now, or else the next
  // one, returns false, even while events are queued. One request is used up
  // by the one receive that reports it. Any thread.
  void Quit();

  // Waits without limit for the next event and takes it from the queue.
  // Returns false, leaving *event unchanged, when a quit was requested.
  bool ReceiveNextEvent(Event* event);

  // Installs the handler for the event class and the listed kinds; later
  // installations are asked first.
  EventHandlerRef InstallHandler(EventHandler* handler, FourCharCode eventClass,
                                 std::initializer_list<uint32_t> kinds);
  // Removes an installed handler; an unknown reference is ignored.
  void RemoveHandler(EventHandlerRef ref);

  // Gives the event to the matching handlers, newest first, until one
  // handles it. Returns false when none did.
  bool Dispatch(const Event& event);

 private:
  struct Installed {
    EventHandlerRef ref;
    EventHandler* handler;
    FourCharCode eventClass;
    std::vector<uint32_t> kinds;
  };

  bool Matches(const Installed& installed, const Event& event) const;

  YMutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Event> queue_ Y_GUARDED_BY(mutex_);
  bool quitRequested_ Y_GUARDED_BY(mutex_) = false;

  // The loop's own thread only.
  std::vector<Installed> handlers_;
  EventHandlerRef nextRef_ = 1;
};

}  // namespace sys
