// Natives of class MIDI for devices and virtual ports: the device lists,
// the state of the device behind an alias, opening and closing it, and the
// number of the library's own virtual ports, through the facade
// (app/QVFacade.h). They go through the MIDI manager's own locks; no
// project lock is taken.
#include <jni.h>

#include "com_yelo_qv_jni_MIDI.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/NativeFrame.h"

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_MIDI_getMidiDevices(JNIEnv* env, jclass,
                                                                        jboolean input) {
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    return jniHelpListToJArray(env, facade.getMidiDevices(jniIsTrue(input)));
  });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_MIDI_nGetMidiDeviceState(JNIEnv* env, jclass,
                                                                     jint alias) {
  return jniFacadeFrame(env, jint{kMidiDeviceNoAlias},
                        [&](QVFacade& facade) -> jint { return facade.getMidiDeviceState(alias); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_MIDI_nOpenMidiDevice(JNIEnv* env, jclass, jint alias) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) { facade.openMidiDevice(alias); });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nCloseMidiDevice(JNIEnv* env, jclass,
                                                                      jint alias) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    return jniBoolean(facade.closeMidiDevice(alias));
  });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_MIDI_getVirtualMidiPortCount(JNIEnv* env, jclass) {
  return jniFacadeFrame(env, jint{0},
                        [](QVFacade& facade) -> jint { return facade.getVirtualMidiPortCount(); });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_setVirtualMidiPortCount(JNIEnv* env, jclass,
                                                                             jint count) {
  return jniFrame(env, jboolean{JNI_FALSE}, [&] {
    // Without application object nothing changes.
    QVFacade* facade = jniFacade();
    return facade == nullptr ? jboolean{JNI_TRUE}
                             : jniBoolean(facade->setVirtualMidiPortCount(count));
  });
}
