/*
 * Turns project notices into one decision: whether global key capture should run, and which engine
 * gets the keys. A notice updates or removes the project's entry in the list, then the engine
 * pointer and the capture state are derived again from the whole list under the decision mutex.
 * Captured keys take another path, with a mutex of their own and an atomic engine pointer, so
 * handing over a key does not take the decision mutex.
 */
#include "actions/GlobalKeystrokeHookManager.h"

#include "base/Exception.h"
#include "engine/ErrorMessage.h"
#include "engine/EventRecords.h"
#include "engine/PresetHandler.h"
#include "engine/TransEngine.h"

namespace {

const char kCaptureNeedsAccess[] =
    "Global keystroke capture not available. To enable it, go to System Preferences, Universal "
    "Access, and check 'access for assistive devices'.";
const char kCaptureFailed[] = "Error registering keystroke incoming action.";

}  // namespace

GlobalKeystrokeHookManager& GlobalKeystrokeHookManager::instance() {
  // Never destroyed: the process-wide project list and the capture manager
  // may still call it while the process ends.
  static GlobalKeystrokeHookManager* const manager = new GlobalKeystrokeHookManager();
  return *manager;
}

void GlobalKeystrokeHookManager::OnProjectLoaded(TPresetHandler* project) {
  decideToStartStopGlobalHook(project);
}
void GlobalKeystrokeHookManager::OnProjectPresetListChange(TPresetHandler* project) {
  decideToStartStopGlobalHook(project);
}
void GlobalKeystrokeHookManager::OnPresetTranslatorListChange(TPresetHandler* project,
                                                              TTransList*) {
  decideToStartStopGlobalHook(project);
}
void GlobalKeystrokeHookManager::OnTranslatorActionChange(TPresetHandler* project, TTransList*,
                                                          TTransMsg*) {
  decideToStartStopGlobalHook(project);
}
void GlobalKeystrokeHookManager::OnProjectClosed(TPresetHandler* project) { forget(project); }

void GlobalKeystrokeHookManager::OnProjectInstanceDestroyed(TPresetHandler* project) {
  // Forgetting comes first, so that the engine pointer is chosen anew before the wait below; a key
  // arriving after the wait then sees the new choice.
  forget(project);
  // A key walking the engine now finishes before the engine may go.
  YMutexLock walk(walkMutex_);
}

void GlobalKeystrokeHookManager::forget(TPresetHandler* project) {
  YMutexLock guard(decisionMutex_);
  // Counting down keeps the indexes still to be visited valid, as a removal moves only later
  // items.
  for (int32_t i = projects_.getCount() - 1; i >= 0; --i) {
    if (projects_[i].project == project) projects_.remove(i);
  }
  decideLocked();
}

void GlobalKeystrokeHookManager::decideToStartStopGlobalHook(TPresetHandler* project) {
  const bool hasKeyTrigger = project != nullptr && project->getInActionTypeUsage(ttKeystroke) > 0;
  YMutexLock guard(decisionMutex_);
  if (project != nullptr) {
    bool listed = false;
    for (int32_t i = 0; i < projects_.getCount(); ++i) {
      if (projects_[i].project != project) continue;
      projects_.setItem(i, SeenProject{project, hasKeyTrigger});
      listed = true;
    }
    if (!listed) projects_.add(SeenProject{project, hasKeyTrigger});
  }
  decideLocked();
}

void GlobalKeystrokeHookManager::decideLocked() {
  engine_.store(projects_.getCount() > 0 ? projects_[0].project->GetParentEngine() : nullptr);
  bool wanted = false;
  for (int32_t i = 0; i < projects_.getCount(); ++i) wanted = wanted || projects_[i].hasKeyTrigger;
  if (wanted)
    startLocked();
  else
    stopLocked();
}

void GlobalKeystrokeHookManager::startKeyboardHook() {
  YMutexLock guard(decisionMutex_);
  startLocked();
}

void GlobalKeystrokeHookManager::stopKeyboardHook() {
  YMutexLock guard(decisionMutex_);
  stopLocked();
}

void GlobalKeystrokeHookManager::startLocked() {
  // Capture already on is left alone, so that startKey and stopKey calls stay paired.
  if (captureStarted_) return;
  bool started = false;
  try {
    started = MsgCaptureManager::instance()->startKey(this);
  } catch (const Exception&) {
    // The capture manager is gone: the process is shutting down.
    return;
  }
  if (started) {
    captureStarted_ = true;
    return;
  }
  // A start that threw has already returned above, so a shutdown does not use up the one warning.
  if (warningGiven_) return;
  warningGiven_ = true;
  ErrorMessage(MsgCaptureManager::isAssistiveDeviceAccessEnabled() ? kCaptureFailed
                                                                   : kCaptureNeedsAccess);
}

void GlobalKeystrokeHookManager::stopLocked() {
  if (!captureStarted_) return;
  captureStarted_ = false;
  // instance() can throw once the capture manager is gone, so its existence is asked first; the
  // flag is already cleared by then.
  if (MsgCaptureManager::IsInstanceAllocated()) MsgCaptureManager::instance()->stopKey(this);
}

bool GlobalKeystrokeHookManager::IsCaptureStarted() const {
  YMutexLock guard(decisionMutex_);
  return captureStarted_;
}

void GlobalKeystrokeHookManager::OnGlobalKey(const KeyData& data) {
  YMutexLock walk(walkMutex_);
  // Loaded under the walk mutex: a destruction that has just changed the pointer then waits for
  // the walk that may still use the old engine.
  TTransEngine* engine = engine_.load();
  if (engine == nullptr) return;
  // The braces give the fields not set below a zero or default value instead of leftovers.
  TIncomingActionParams event{};
  event.type = ttKeystroke;
  event.context = ExecuteContextKeystroke;
  event.keyData = data;
  engine->HandleIncomingAction(event);
}
