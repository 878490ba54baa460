#include "jni/NativeHandles.h"

#include <cstdint>

#include "base/Exception.h"
#include "base/UString.h"
#include "engine/TransAction.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "jni/JniHelp.h"

namespace {

// Raises the text and answers whether the master and the indexes allow a
// lookup.
bool checkLookup(JNIEnv* env, const QVHighLevel* master, jint preset, jint translator) {
  if (master == nullptr) {
    jniHelpThrowException(env, "Internal error: object pointer is NULL");
    return false;
  }
  if (preset < 0 || translator < 0) {
    jniHelpThrowException(
        env, Format("Internal error: index out of bounds (translator=%d, preset=%d)", translator,
                    preset));
    return false;
  }
  return true;
}

// Calls visit(translator) for every translator of the project in order until
// it returns non-null; that result, or null.
template <typename Visit>
auto findInProject(const TPresetHandler& project, Visit&& visit) -> decltype(visit(nullptr)) {
  for (int32_t p = 0; p < project.GetCount(); ++p) {
    const TTransList& preset = *project.GetPresetUnsafe(p);
    for (int32_t t = 0; t < preset.GetCount(); ++t) {
      if (auto* found = visit(preset.GetTranslatorUnsafe(t))) return found;
    }
  }
  return nullptr;
}

}  // namespace

jlong jniHelpMakeHandle(const void* object) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(object));
}

TTransMsg* jniHelpGetTranslator(JNIEnv* env, jint preset, jint translator) {
  QVHighLevel* master = getQVHighLevel();
  if (!checkLookup(env, master, preset, translator)) return nullptr;
  try {
    return master->Facade().getTransMsgFromPreset(preset, translator);
  } catch (const Exception& e) {
    jniHelpThrowException(env, e);
    return nullptr;
  }
}

TTransAction* jniHelpGetAction(JNIEnv* env, jint preset, jint translator, jboolean incoming,
                               int32_t requiredType) {
  QVHighLevel* master = getQVHighLevel();
  if (!checkLookup(env, master, preset, translator)) return nullptr;
  // The action's type is read before an edit on another thread can free it.
  TPresetHandler* project = master->GetPresetHandler();
  TProjectLockScope readLock(project != nullptr ? &project->getProjectLock() : nullptr, 0);
  TTransAction* action;
  try {
    action = incoming != JNI_FALSE ? master->Facade().getInAction(preset, translator)
                                   : master->Facade().getOutAction(preset, translator);
  } catch (const Exception& e) {
    jniHelpThrowException(env, e);
    return nullptr;
  }
  if (action == nullptr) return nullptr;
  const TTransType actual = action->getActionType();
  if (requiredType == kAnyActionType || requiredType == actual) return action;
  jniHelpThrowException(
      env, Format("Internal Error: %d.%d: TransAction of type %d requested, but got type %d!",
                  preset, translator, requiredType, actual));
  return nullptr;
}

TTransMsg* QVJNIUtil::getTranslator(int32_t preset, int32_t translator) {
  QVHighLevel* master = getQVHighLevel();
  if (master == nullptr) return nullptr;
  return master->Facade().getTransMsgFromPreset(preset, translator);
}

TTransMsg* FindTranslatorByHandle(const TPresetHandler& project, jlong handle) {
  if (handle == 0) return nullptr;
  return findInProject(project, [handle](TTransMsg* translator) -> TTransMsg* {
    return jniHelpMakeHandle(translator) == handle ? translator : nullptr;
  });
}

TTransAction* FindActionByHandle(const TPresetHandler& project, jlong handle) {
  if (handle == 0) return nullptr;
  return findInProject(project, [handle](TTransMsg* translator) -> TTransAction* {
    for (TTransAction* action : {translator->GetInAction(), translator->GetOutAction()}) {
      if (action != nullptr && jniHelpMakeHandle(action) == handle) return action;
    }
    return nullptr;
  });
}

THandleLock::THandleLock(TPresetHandler& project, THandleUse use) {
  if (use == THandleUse::change) {
    edit_.emplace(project);
  } else {
    readLock_.emplace(project.getProjectLock(), 0);
  }
}

TTransMsg& RequireTranslator(const TPresetHandler& project, jlong handle) {
  TTransMsg* translator = FindTranslatorByHandle(project, handle);
  if (translator == nullptr) {
    throw JniIllegalArgument("Internal error: the handle names no translator of the project");
  }
  return *translator;
}

TTransAction& RequireAction(const TPresetHandler& project, jlong handle, int32_t requiredType) {
  TTransAction* action = FindActionByHandle(project, handle);
  if (action == nullptr) {
    throw JniIllegalArgument("Internal error: the handle names no action of the project");
  }
  const TTransType actual = action->getActionType();
  if (requiredType != kAnyActionType && requiredType != actual) {
    throw JniIllegalArgument(
        Format("Internal error: the handle names an action of type %d, not of type %d", actual,
               requiredType));
  }
  return *action;
}

TPresetHandler& ProjectOfHandles(QVHighLevel& master) {
  TPresetHandler* project = master.GetPresetHandler();
  if (project == nullptr) throw Exception("internal error: the application object is closed");
  return *project;
}
