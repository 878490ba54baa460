// Natives of class MIDI for devices and virtual ports: the device lists,
// the state of the device behind an alias, opening and closing it, and the
// number of the library's own virtual ports. They go through the MIDI
// manager's own locks; no project lock is taken.
#include <jni.h>

#include <string>

#include "app/QVHighLevel.h"
#include "app/TQVMaster.h"
#include "base/Exception.h"
#include "base/TStringList.h"
#include "com_yelo_qv_jni_MIDI.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/MidiJavaObjects.h"
#include "jni/NativeFrame.h"
#include "jni/ProductInfo.h"
#include "midi/MidiAlias.h"
#include "midi/MidiManager.h"
#include "midi/MidiManagerDev.h"
#include "midi/YMidiFactory.h"
#include "midi/YMidiPorts.h"

namespace {

// The device an alias is assigned to: its name, direction and slot index
// (-1 when no slot has the name).
struct TAliasDevice {
  std::string name;
  bool isInput = false;
  int slot = -1;
};

TAliasDevice deviceOf(const TMidiAlias& alias) {
  TAliasDevice device{alias.DeviceName.Get(), isInputAlias(alias)};
  device.slot = MidiManager::instance()->GetDevIndex(device.name, device.isInput);
  return device;
}

// The states nGetMidiDeviceState reports.
enum TDeviceState : jint {
  kNoAlias = 0,
  kNoDevice = 1,
  kAbsent = 2,
  kClosed = 3,
  kOpen = 4,
  kPending = 5,
};

jint stateOf(jint index) {
  const TMidiAlias* alias = liveAlias(index);
  if (alias == nullptr) return kNoAlias;
  const TAliasDevice device = deviceOf(*alias);
  if (device.name.empty()) return kNoDevice;
  if (device.slot < 0) return kAbsent;
  const MidiManagerDev* slot =
      MidiManager::instance()->GetDevDescriptor(device.slot, device.isInput);
  if (slot == nullptr) return kAbsent;
  if (slot->IsPending()) return kPending;
  if (slot->IsOpen()) return kOpen;
  return slot->Exists() ? kClosed : kAbsent;
}

}  // namespace

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_MIDI_getMidiDevices(JNIEnv* env, jclass,
                                                                        jboolean input) {
  return jniMasterFrame(env, jobjectArray{}, [&](QVHighLevel&) {
    MidiManager& manager = *MidiManager::instance();
    const bool isInput = jniIsTrue(input);
    // The first look at the slots reads the device list.
    manager.GetDevCount(isInput);
    TStringList slots;
    manager.GetDeviceNames(isInput, false, slots);
    TStringList names;
    for (int i = 0; i < slots.GetCount(); ++i) {
      if (!slots.GetString(i).empty()) names.Add(slots.GetString(i));
    }
    return jniHelpListToJArray(env, names);
  });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_MIDI_nGetMidiDeviceState(JNIEnv* env, jclass,
                                                                     jint alias) {
  return jniMasterFrame(env, jint{kNoAlias}, [&](QVHighLevel&) { return stateOf(alias); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_MIDI_nOpenMidiDevice(JNIEnv* env, jclass, jint alias) {
  jniMasterFrame(env, kNoResult, [&](QVHighLevel&) {
    const TMidiAlias* found = liveAlias(alias);
    if (found == nullptr) throw Exception("Invalid MIDI port");
    TAliasDevice device = deviceOf(*found);
    if (device.name.empty()) throw Exception("MIDI port alias is not assigned to a device");
    MidiManager& manager = *MidiManager::instance();
    if (device.slot < 0) {
      // A system device of that name that the list does not hold yet gets a
      // pending slot.
      device.slot = manager.GetDevIndex(device.name, device.isInput, kMidiTypeCoreMidi, true);
    }
    if (device.slot < 0) throw Exception("MIDI port alias is assigned to a non-existing device");
    manager.Open(device.slot, device.isInput, true);
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nCloseMidiDevice(JNIEnv* env, jclass,
                                                                      jint alias) {
  return jniMasterFrame(env, jboolean{JNI_FALSE}, [&](QVHighLevel&) {
    const TMidiAlias* found = liveAlias(alias);
    if (found == nullptr) return jboolean{JNI_FALSE};
    const TAliasDevice device = deviceOf(*found);
    if (device.name.empty() || device.slot < 0) return jboolean{JNI_FALSE};
    try {
      MidiManager::instance()->Close(device.slot, device.isInput, true, true);
    } catch (const Exception&) {
      // A close that fails is reported as false only.
      return jboolean{JNI_FALSE};
    }
    return jboolean{JNI_TRUE};
  });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_MIDI_getVirtualMidiPortCount(JNIEnv* env, jclass) {
  return jniMasterFrame(env, jint{0}, [](QVHighLevel&) -> jint {
    return YMIDI_GetPortCountByID(YMIDIFactory::CurrentBasePortID());
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_setVirtualMidiPortCount(JNIEnv* env, jclass,
                                                                             jint count) {
  return jniFrame(env, jboolean{JNI_FALSE}, [&] {
    QVHighLevel* master = getQVHighLevel();
    // A count on the command line that has not run yet decides.
    if (master == nullptr || (master->HasYMIDIParam() && !master->AreCommandLineParamsExecuted())) {
      return jboolean{JNI_TRUE};
    }
    if (count < 0 || count > kMaxVirtualMidiPortCount) return jboolean{JNI_FALSE};
    return jniBoolean(SetVirtualMidiPortCount(kAppBaseName, count, true, true));
  });
}
