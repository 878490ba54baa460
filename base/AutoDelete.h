// The shutdown registry: process-wide singletons derive from AutoDelete,
// register themselves on construction, and YeloSystem::shutdown deletes them
// all in registration (creation) order when the application object goes.
//
// The registry owns nothing until shutdown: a singleton deleted earlier
// leaves a null slot behind. While shutdown runs, new registrations and
// removals are ignored, so destructors that create or remove singletons do
// not disturb the walk.
//
// Threads: singletons may register from any thread; the registry is guarded
// by a lock of its own, which is not held while shutdown deletes an object.
// shutdown runs on the thread that deletes the application object, after
// the worker threads have stopped.
#pragma once

#include "base/YList.h"

class AutoDelete {
 public:
  // Registers this object with YeloSystem.
  AutoDelete();
  AutoDelete(const AutoDelete&) = delete;
  AutoDelete& operator=(const AutoDelete&) = delete;
  // Clears this object's registry slot (the slot stays).
  virtual ~AutoDelete();
};

class YeloSystem {
 public:
  YeloSystem() = delete;

  // The registry in registration order; null until the first registration
  // and again after shutdown. Read it only where no other thread registers.
  static YList<AutoDelete*>* autoDels;

  // Appends the object unless it is registered already; ignored while
  // shutting down.
  static void AddAutoDelete(AutoDelete* object);
  // Removes the object's slot (later slots move down); ignored while
  // shutting down or when the object is not registered.
  static void RemoveAutoDelete(AutoDelete* object);
  // True when the registry holds at least one slot (null slots count).
  static bool hasAutoDeletes();
  static bool isShuttingDown();
  // Deletes every registered object in order and drops the registry.
  // Does nothing without a registry or when called during shutdown.
  static void shutdown();
};
