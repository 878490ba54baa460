// The frame every exported native runs in. It returns at once when a Java
// exception is already pending (the JNI rules allow no further calls then),
// runs the native's body, and turns whatever leaves the body into a Java
// exception, so that no C++ exception ever unwinds into the JVM:
//   JniPendingException    nothing more; the pending exception stays
//   JniIllegalArgument     java/lang/IllegalArgumentException, its text
//   TFacadeArgumentError   java/lang/IllegalArgumentException, its text
//   Exception              java/lang/Exception, its text
//   std::exception         java/lang/Exception, its what text
//   anything else          java/lang/Exception "Internal error: unknown
//                          exception in native method"
// The native then returns its neutral value, which Java ignores; a native
// without result passes kNoResult as its neutral value.
//
// jniMasterFrame also obtains the application object (getQVHighLevel, which
// creates it on first use and throws what its creation throws) and returns
// the neutral value without touching anything when there is none;
// jniFacadeFrame hands the body the object's facade, the natives' one way
// into the model (app/QVFacade.h).
//
// Threads: any Java thread; the frame takes no lock.
#pragma once

#include <jni.h>

#include <type_traits>
#include <utility>

#include "app/QVHighLevel.h"
#include "app/QVMasterInstance.h"

// The neutral value of a native without result: its body returns nothing.
struct TNoResult {};
inline constexpr TNoResult kNoResult{};

// body(args...), or neutral when body returns nothing.
template <typename Result, typename Body, typename... Args>
Result jniResultOf(const Result& neutral, Body&& body, Args&... args) {
  if constexpr (std::is_void_v<std::invoke_result_t<Body, Args&...>>) {
    std::forward<Body>(body)(args...);
    return neutral;
  } else {
    return std::forward<Body>(body)(args...);
  }
}

// Inside a catch block: raises the exception being handled as the header
// says. Never throws.
void jniRaiseCurrentException(JNIEnv* env) noexcept;

template <typename Result, typename Body>
Result jniFrame(JNIEnv* env, Result neutral, Body&& body) noexcept {
  if (env->ExceptionCheck() == JNI_TRUE) return neutral;
  try {
    return jniResultOf(neutral, std::forward<Body>(body));
  } catch (...) {
    jniRaiseCurrentException(env);
  }
  return neutral;
}

template <typename Result, typename Body>
Result jniMasterFrame(JNIEnv* env, Result neutral, Body&& body) noexcept {
  return jniFrame(env, neutral, [&]() -> Result {
    QVHighLevel* master = getQVHighLevel();
    if (master == nullptr) return neutral;
    return jniResultOf(neutral, std::forward<Body>(body), *master);
  });
}

// The application object's facade (app/QVFacade.h), null without the object.
inline QVFacade* jniFacade() {
  QVHighLevel* master = getQVHighLevel();
  return master != nullptr ? &master->Facade() : nullptr;
}

// jniMasterFrame with the application object's facade.
template <typename Result, typename Body>
Result jniFacadeFrame(JNIEnv* env, Result neutral, Body&& body) noexcept {
  return jniMasterFrame(env, neutral, [&](QVHighLevel& master) -> Result {
    return jniResultOf(neutral, body, master.Facade());
  });
}
