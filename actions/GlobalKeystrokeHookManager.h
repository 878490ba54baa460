// GlobalKeystrokeHookManager: the one process-wide object that keeps
// keystroke capture (keys/MsgCaptureManager.h) on while an open project
// has a keystroke trigger, and hands every captured key to the engine of the
// first project it has seen, which walks it at once on the message-queue
// thread (type 2, execute context 2).
//
// It becomes a process-wide project listener when the first incoming key
// action is made (actions/KeyAction.h); every change of a project's
// presets, translators or actions, and every start, close and destruction of
// a project, decides again whether capture runs. A capture that cannot start
// is reported once per process through the global error handler; later
// decisions try again silently.
//
// Ownership: the projects and the engine are not owned. The manager lives
// for the process (it is never destroyed).
//
// Threads: the decisions run on the threads that change projects, one at a
// time; OnGlobalKey on the message-queue thread. A project's destruction
// waits for a key walk in progress, so that its engine may go afterwards.
// Captured keys are never logged (they may be a password): only the engine's
// logging of a matching trigger shows them.
#pragma once

#include <atomic>

#include "base/YList.h"
#include "engine/ProjectListener.h"
#include "keys/MsgCaptureManager.h"
#include "primitives/YMutex.h"

class TTransEngine;

class GlobalKeystrokeHookManager : public TProjectRawListener, public MsgCapture_KeyListener {
 public:
  // The process's one manager.
  static GlobalKeystrokeHookManager& instance();

  // ---- TProjectRawListener
  void OnProjectLoaded(TPresetHandler* project) override;
  void OnProjectClosed(TPresetHandler* project) override;
  void OnProjectPropertyChange(TPresetHandler*) override {}
  void OnProjectPresetListChange(TPresetHandler* project) override;
  void OnPresetActiveChange(TPresetHandler*, TTransList*, int32_t) override {}
  void OnPresetPropertyChange(TPresetHandler*, TTransList*) override {}
  void OnPresetTranslatorListChange(TPresetHandler* project, TTransList* preset) override;
  void OnTranslatorActionChange(TPresetHandler* project, TTransList* preset,
                                TTransMsg* translator) override;
  void OnProjectInstanceDestroyed(TPresetHandler* project) override;

  // ---- MsgCapture_KeyListener: the key walks the engine, or is dropped
  // when no project is known.
  void OnGlobalKey(const KeyData& data) override;

  // Starts capture unless it runs, whatever the projects hold; a failure is
  // reported as a decision's is (the first time in the process only). The
  // next decision stops it again when no listed project has a keystroke
  // trigger.
  void startKeyboardHook();
  // Stops capture when it runs; the next decision starts it again when a
  // listed project has a keystroke trigger.
  void stopKeyboardHook();
  // Lists the project (when given and new) and notes whether it has a
  // keystroke trigger, takes the first listed project's engine, and starts
  // capture when any listed project has one, else stops it. The project's
  // triggers are counted before the manager's lock is taken (counting takes
  // the project's read lock, which the caller may hold for writing); the
  // other listed projects keep what their own last notice found.
  void decideToStartStopGlobalHook(TPresetHandler* project);

  bool IsCaptureStarted() const;

 private:
  GlobalKeystrokeHookManager() = default;

  struct SeenProject {
    TPresetHandler* project;
    bool hasKeyTrigger;
  };

  // Forgets the project and decides again.
  void forget(TPresetHandler* project);
  void decideLocked() Y_REQUIRES(decisionMutex_);
  void startLocked() Y_REQUIRES(decisionMutex_);
  void stopLocked() Y_REQUIRES(decisionMutex_);

  mutable YMutex decisionMutex_;
  YList<SeenProject> projects_ Y_GUARDED_BY(decisionMutex_);  // in the order seen
  bool captureStarted_ Y_GUARDED_BY(decisionMutex_) = false;
  bool warningGiven_ Y_GUARDED_BY(decisionMutex_) = false;
  std::atomic<TTransEngine*> engine_{nullptr};
  // Held by OnGlobalKey for its walk; a project's destruction waits for it.
  YMutex walkMutex_;
};
