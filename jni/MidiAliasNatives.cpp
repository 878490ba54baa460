// Natives of class MIDI for thru routes (TMidiRouter) and the alias table
// (TMidiAliasManager). Aliases are addressed by their index in the table
// (a deleted one keeps its index with type None), routes by their index in
// the route list. Every edit runs under the project's write lock with the
// MIDI notices held back until it is released (app/QVProjectEdit.h); the
// Java objects are built after the lock is released.
#include <jni.h>

#include <string>

#include "app/QVProjectEdit.h"
#include "base/UString.h"
#include "com_yelo_qv_jni_MIDI.h"
#include "jni/JavaHost.h"
#include "jni/MidiJavaObjects.h"
#include "jni/NativeFrame.h"
#include "jni/ProjectAccess.h"
#include "midi/MidiAlias.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiRouter.h"

namespace {

TMidiRouter& theRouter() { return *TMidiRouter::instance(); }

bool namedLikeItsDevice(const TMidiAlias& alias) {
  return CompareText(alias.Name.Get(), alias.DeviceName.Get()) == 0;
}

// nGetAlias's filter.
struct TAliasFilter {
  bool inputs;
  bool outputs;
  bool named;
  bool deviceNamed;
  bool deviceNamedOutsideProject;
  bool all;

  bool Passes(const TMidiAlias& alias) const {
    if (!(inputs && isInputAlias(alias)) && !(outputs && isOutputAlias(alias))) return false;
    const bool deviceAlias = namedLikeItsDevice(alias);
    if (deviceAlias ? !deviceNamed : !named) return false;
    return all || alias.UsedInProject.load() != 0 || (deviceAlias && deviceNamedOutsideProject);
  }
};

// ModifyAlias on an alias that exists: its name and device become the given
// ones. False when there is no live alias at the index.
bool modifyLiveAlias(jint index, const std::string& name, const std::string& device) {
  const TMidiAlias* alias = liveAlias(index);
  if (alias == nullptr) return false;
  theAliasManager().ModifyAlias(alias->Name.Get(), alias->Type.load(), name, device, false);
  return true;
}

}  // namespace

// ---- Routes

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_MIDI_nGetRouteCount(JNIEnv* env, jclass) {
  return jniMasterFrame(env, jint{0},
                        [](QVHighLevel&) -> jint { return theRouter().GetRoutes().GetCount(); });
}

JNIEXPORT jobject JNICALL Java_com_yelo_qv_jni_MIDI_nGetRoute(JNIEnv* env, jclass cls, jint route) {
  return jniMasterFrame(env, jobject{}, [&](QVHighLevel&) -> jobject {
    const TMidiRoute* found = theRouter().GetRoutes().GetRoute(route);
    if (found == nullptr) return nullptr;
    const TMidiAliasManager& aliases = theAliasManager();
    return midi_jni_createRouteInstance(env, cls, route,
                                        aliases.IndexOfByRef(found->GetInputAlias()),
                                        aliases.IndexOfByRef(found->GetOutputAlias()));
  });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_MIDI_nCreateRoute(JNIEnv* env, jclass, jint inAlias,
                                                              jint outAlias) {
  return jniWithProject(env, THandleUse::change, jint{-1}, [&](TPresetHandler&) -> jint {
    TMidiAliasManager& aliases = theAliasManager();
    TMidiAlias* input = aliases.GetAlias(inAlias);
    TMidiAlias* output = aliases.GetAlias(outAlias);
    if (input == nullptr || output == nullptr) return -1;
    return theRouter().AddRoute(input, output);
  });
}

// Reports failure for a route that does not exist or is invalidated, and
// for one whose removal or change did not happen.
JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nModifyRoute(JNIEnv* env, jclass, jint route,
                                                                  jint inAlias, jint outAlias) {
  return jniWithProject(
      env, THandleUse::change, jboolean{JNI_FALSE}, [&](TPresetHandler&) -> jboolean {
        TMidiRouter& router = theRouter();
        TMidiRoute* found = router.GetRoutes().GetRoute(route);
        if (found == nullptr || !found->IsValid()) return JNI_FALSE;
        if (inAlias < 0 || outAlias < 0) {
          return jniBoolean(router.RemoveRoute(found->GetRouteID()) != 0);
        }
        TMidiAliasManager& aliases = theAliasManager();
        return jniBoolean(
            router.ModifyRoute(found, aliases.GetAlias(inAlias), aliases.GetAlias(outAlias)) >= 0);
      });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_MIDI_removeAllRoutes(JNIEnv* env, jclass) {
  jniWithProject(env, THandleUse::change, kNoResult,
                 [](TPresetHandler&) { theRouter().RemoveAll(); });
}

// ---- The alias table

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_MIDI_nGetAliasCount(JNIEnv* env, jclass) {
  return jniMasterFrame(env, jint{0},
                        [](QVHighLevel&) -> jint { return theAliasManager().GetCount(); });
}

JNIEXPORT jobject JNICALL Java_com_yelo_qv_jni_MIDI_nGetAlias(JNIEnv* env, jclass cls, jint alias,
                                                              jboolean inputs, jboolean outputs,
                                                              jboolean named, jboolean deviceNamed,
                                                              jboolean deviceNamedOutsideProject,
                                                              jboolean all) {
  return jniMasterFrame(env, jobject{}, [&](QVHighLevel&) -> jobject {
    const TMidiAlias* found = liveAlias(alias);
    const TAliasFilter filter{jniIsTrue(inputs),
                              jniIsTrue(outputs),
                              jniIsTrue(named),
                              jniIsTrue(deviceNamed),
                              jniIsTrue(deviceNamedOutsideProject),
                              jniIsTrue(all)};
    if (found == nullptr || !filter.Passes(*found)) return nullptr;
    return midi_jni_createAliasInstance(env, cls, alias, found);
  });
}

JNIEXPORT jobject JNICALL Java_com_yelo_qv_jni_MIDI_nGetAliasByName(JNIEnv* env, jclass cls,
                                                                    jstring name, jint type,
                                                                    jboolean create) {
  return jniMasterFrame(env, jobject{}, [&](QVHighLevel& master) -> jobject {
    const std::string text = jniGetText(env, name, "name");
    if (type < aliasNone || type > aliasSerialPort) {
      throw JniIllegalArgument(Format("Internal error: alias type %d is not 0 to 3", type));
    }
    TMidiAliasManager& aliases = theAliasManager();
    TMidiAlias* found = nullptr;
    if (jniIsTrue(create)) {
      TQVProjectEdit edit(ProjectOfHandles(master));
      found = aliases.GetAliasByName(text, static_cast<TAliasType>(type), true);
    } else {
      found = aliases.GetAliasByName(text, static_cast<TAliasType>(type), false);
    }
    return midi_jni_createAliasInstance(env, cls, aliases.IndexOfByRef(found), found);
  });
}

JNIEXPORT jobject JNICALL Java_com_yelo_qv_jni_MIDI_nGetAliasUsedInProject(JNIEnv* env, jclass cls,
                                                                           jint alias) {
  return jniMasterFrame(env, jobject{}, [&](QVHighLevel&) -> jobject {
    const TMidiAlias* found = liveAlias(alias);
    if (found == nullptr || found->UsedInProject.load() == 0) return nullptr;
    return midi_jni_createAliasInstance(env, cls, alias, found);
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_midiAliasExists(JNIEnv* env, jclass,
                                                                     jstring name, jboolean input,
                                                                     jboolean usable) {
  return jniMasterFrame(env, jboolean{JNI_FALSE}, [&](QVHighLevel&) {
    const TMidiAlias* found = theAliasManager().GetAliasByName(
        jniGetText(env, name, "name"), jniIsTrue(input) ? aliasMidiIn : aliasMidiOut, false);
    if (found == nullptr) return jboolean{JNI_FALSE};
    if (!jniIsTrue(usable)) return jboolean{JNI_TRUE};
    return jniBoolean(found->UsedInProject.load() != 0 || namedLikeItsDevice(*found));
  });
}

// Reports failure for an alias that does not exist or is deleted already.
JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nDeleteAlias(JNIEnv* env, jclass, jint alias) {
  return jniWithProject(env, THandleUse::change, jboolean{JNI_FALSE}, [&](TPresetHandler&) {
    return jniBoolean(theAliasManager().RemoveAlias(alias) != 0);
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nRenameAlias(JNIEnv* env, jclass, jint alias,
                                                                  jstring name) {
  return jniWithProject(env, THandleUse::change, jboolean{JNI_FALSE}, [&](TPresetHandler&) {
    const std::string text = jniGetText(env, name, "name");
    const TMidiAlias* found = liveAlias(alias);
    return jniBoolean(found != nullptr && modifyLiveAlias(alias, text, found->DeviceName.Get()));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nSetAliasDev(JNIEnv* env, jclass, jint alias,
                                                                  jstring device) {
  return jniWithProject(env, THandleUse::change, jboolean{JNI_FALSE}, [&](TPresetHandler&) {
    const std::string text = jniGetText(env, device, "device");
    const TMidiAlias* found = liveAlias(alias);
    return jniBoolean(found != nullptr && modifyLiveAlias(alias, found->Name.Get(), text));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nSetAliasDevIndex(JNIEnv* env, jclass,
                                                                       jint alias,
                                                                       jint deviceAlias) {
  return jniWithProject(env, THandleUse::change, jboolean{JNI_FALSE}, [&](TPresetHandler&) {
    const TMidiAlias* found = liveAlias(alias);
    const TMidiAlias* device = liveAlias(deviceAlias);
    if (found == nullptr || device == nullptr) return jboolean{JNI_FALSE};
    return jniBoolean(modifyLiveAlias(alias, found->Name.Get(), device->Name.Get()));
  });
}
