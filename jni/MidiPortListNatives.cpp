// Natives of class MIDI for the aliases assigned as default ports of the
// project and of its presets, and as ports of a translator's MIDI action.
// Each list comes in two, inputs and outputs: a native that takes an alias
// chooses by the alias's direction (an input alias: inputs), the others by
// their flag. Reads run under the project's read lock, edits under the write
// lock. A preset or translator that does not exist, and an action that is
// not a MIDI action, give the neutral result.
#include <jni.h>

#include <cstdint>
#include <string>

#include "com_yelo_qv_jni_MIDI.h"
#include "engine/MidiAction.h"
#include "engine/PresetHandler.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "engine/TransType.h"
#include "jni/JavaHost.h"
#include "jni/MidiJavaObjects.h"
#include "jni/ProjectAccess.h"
#include "midi/MidiAlias.h"

namespace {

template <typename Holder>
TMidiAliasList& portsOf(Holder& holder, bool inputs) {
  return inputs ? holder.GetDefaultInPorts() : holder.GetDefaultOutPorts();
}

int32_t indexIn(const TMidiAliasList& list, const TMidiAlias* alias) {
  for (int32_t i = 0; i < list.getCount(); ++i) {
    if (list[i] == alias) return i;
  }
  return -1;
}

bool contains(const TMidiAliasList& list, const TMidiAlias* alias) {
  return indexIn(list, alias) >= 0;
}

// Add ignores an alias already in the list; a removal of one not in it
// changes nothing.
void addOrRemove(TMidiAliasList& list, TMidiAlias* alias, bool add) {
  if (add) {
    list.Add(alias);
  } else {
    list.remove(indexIn(list, alias));
  }
}

TTransList* midi_jni_getPreset(TPresetHandler& project, jint preset) {
  return project.GetPreset(preset);
}

// The translator's incoming trigger (incoming set) or outgoing action when
// it is a MIDI action, else null.
TTransMidiAction* midi_jni_getMidiAction(TPresetHandler& project, bool incoming, jint preset,
                                         jint translator) {
  const TTransList* list = midi_jni_getPreset(project, preset);
  const TTransMsg* found = list == nullptr ? nullptr : list->GetTransMsg(translator);
  if (found == nullptr) return nullptr;
  TTransAction* action = incoming ? found->GetInAction() : found->GetOutAction();
  if (action == nullptr || action->getActionType() != ttMidi) return nullptr;
  return static_cast<TTransMidiAction*>(action);
}

TMidiAlias* existingAlias(jint index) { return theAliasManager().GetAlias(index); }

}  // namespace

// ---- The project's default ports

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nSetProjectDefaultAlias(JNIEnv* env, jclass,
                                                                             jint alias,
                                                                             jboolean add) {
  return jniWithProject(env, THandleUse::change, jboolean{JNI_FALSE}, [&](TPresetHandler& project) {
    TMidiAlias* found = existingAlias(alias);
    if (found == nullptr) return jboolean{JNI_FALSE};
    addOrRemove(portsOf(project, isInputAlias(*found)), found, jniIsTrue(add));
    return jboolean{JNI_TRUE};
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nIsProjectDefaultAlias(JNIEnv* env, jclass,
                                                                            jint alias) {
  return jniWithProject(env, THandleUse::read, jboolean{JNI_FALSE}, [&](TPresetHandler& project) {
    TMidiAlias* found = existingAlias(alias);
    return jniBoolean(found != nullptr && contains(portsOf(project, isInputAlias(*found)), found));
  });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_MIDI_getProjectAliasesString(JNIEnv* env, jclass,
                                                                            jboolean input) {
  return jniWithProject(env, THandleUse::read, jstring{}, [&](TPresetHandler& project) {
    return jniNewString(env, portsOf(project, jniIsTrue(input)).getCommaSeparatedString());
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_MIDI_removeProjectAliases(JNIEnv* env, jclass,
                                                                      jboolean input) {
  jniWithProject(env, THandleUse::change, kNoResult,
                 [&](TPresetHandler& project) { portsOf(project, jniIsTrue(input)).clear(); });
}

// ---- A preset's default ports

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nSetPresetDefaultAlias(JNIEnv* env, jclass,
                                                                            jint alias,
                                                                            jboolean add,
                                                                            jint preset) {
  return jniWithProject(env, THandleUse::change, jboolean{JNI_FALSE}, [&](TPresetHandler& project) {
    TMidiAlias* found = existingAlias(alias);
    TTransList* list = midi_jni_getPreset(project, preset);
    if (found == nullptr || list == nullptr) return jboolean{JNI_FALSE};
    addOrRemove(portsOf(*list, isInputAlias(*found)), found, jniIsTrue(add));
    return jboolean{JNI_TRUE};
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nIsPresetDefaultAlias(JNIEnv* env, jclass,
                                                                           jint alias,
                                                                           jint preset) {
  return jniWithProject(env, THandleUse::read, jboolean{JNI_FALSE}, [&](TPresetHandler& project) {
    TMidiAlias* found = existingAlias(alias);
    TTransList* list = midi_jni_getPreset(project, preset);
    return jniBoolean(found != nullptr && list != nullptr &&
                      contains(portsOf(*list, isInputAlias(*found)), found));
  });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_MIDI_getPresetAliasesString(JNIEnv* env, jclass,
                                                                           jboolean input,
                                                                           jint preset) {
  return jniWithProject(env, THandleUse::read, jstring{}, [&](TPresetHandler& project) {
    TTransList* list = midi_jni_getPreset(project, preset);
    return jniNewString(env, list == nullptr
                                 ? std::string()
                                 : portsOf(*list, jniIsTrue(input)).getCommaSeparatedString());
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_MIDI_removePresetAliases(JNIEnv* env, jclass,
                                                                     jboolean input, jint preset) {
  jniWithProject(env, THandleUse::change, kNoResult, [&](TPresetHandler& project) {
    if (TTransList* list = midi_jni_getPreset(project, preset)) {
      portsOf(*list, jniIsTrue(input)).clear();
    }
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_presetHasSpecificPorts(JNIEnv* env, jclass,
                                                                            jboolean input,
                                                                            jint preset) {
  return jniWithProject(env, THandleUse::read, jboolean{JNI_FALSE}, [&](TPresetHandler& project) {
    TTransList* list = midi_jni_getPreset(project, preset);
    return jniBoolean(list != nullptr && portsOf(*list, jniIsTrue(input)).getCount() > 0);
  });
}

// ---- Ports of a MIDI action

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nSetActionAlias(JNIEnv* env, jclass,
                                                                     jint alias, jboolean add,
                                                                     jint preset, jint translator) {
  return jniWithProject(env, THandleUse::change, jboolean{JNI_FALSE}, [&](TPresetHandler& project) {
    TMidiAlias* found = existingAlias(alias);
    if (found == nullptr) return jboolean{JNI_FALSE};
    TTransMidiAction* action =
        midi_jni_getMidiAction(project, isInputAlias(*found), preset, translator);
    if (action == nullptr) return jboolean{JNI_FALSE};
    if (jniIsTrue(add)) {
      action->AddAlias(found);
    } else {
      action->RemoveAlias(found);
    }
    return jboolean{JNI_TRUE};
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nIsActionAlias(JNIEnv* env, jclass, jint alias,
                                                                    jint preset, jint translator) {
  return jniWithProject(env, THandleUse::read, jboolean{JNI_FALSE}, [&](TPresetHandler& project) {
    TMidiAlias* found = existingAlias(alias);
    if (found == nullptr) return jboolean{JNI_FALSE};
    const TTransMidiAction* action =
        midi_jni_getMidiAction(project, isInputAlias(*found), preset, translator);
    return jniBoolean(action != nullptr && contains(action->GetAliasList(), found));
  });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_MIDI_getActionAliasesString(JNIEnv* env, jclass,
                                                                           jboolean incoming,
                                                                           jint preset,
                                                                           jint translator) {
  return jniWithProject(env, THandleUse::read, jstring{}, [&](TPresetHandler& project) {
    const TTransMidiAction* action =
        midi_jni_getMidiAction(project, jniIsTrue(incoming), preset, translator);
    return jniNewString(
        env, action == nullptr ? std::string() : action->GetAliasList().getCommaSeparatedString());
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_MIDI_removeActionAliases(JNIEnv* env, jclass,
                                                                     jboolean incoming, jint preset,
                                                                     jint translator) {
  jniWithProject(env, THandleUse::change, kNoResult, [&](TPresetHandler& project) {
    if (TTransMidiAction* action =
            midi_jni_getMidiAction(project, jniIsTrue(incoming), preset, translator)) {
      action->ClearAliasList();
    }
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_actionHasSpecificPorts(JNIEnv* env, jclass,
                                                                            jboolean incoming,
                                                                            jint preset,
                                                                            jint translator) {
  return jniWithProject(env, THandleUse::read, jboolean{JNI_FALSE}, [&](TPresetHandler& project) {
    const TTransMidiAction* action =
        midi_jni_getMidiAction(project, jniIsTrue(incoming), preset, translator);
    return jniBoolean(action != nullptr && action->GetAliasList().getCount() > 0);
  });
}
