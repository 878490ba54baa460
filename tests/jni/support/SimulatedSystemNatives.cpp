// Natives of the scenarios' class com.yelo.qv.jnitest.SimulatedSystem: the
// world outside the engine, through the test controls of the in-process
// MIDI service and of the document opener inside libqv.so.
#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/TStringList.h"
#include "com_yelo_qv_jnitest_SimulatedSystem.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/NativeFrame.h"
#include "sys/testing/DocumentOpenerControl.h"
#include "sys/testing/MidiServiceControl.h"

namespace {

// Writes two uppercase digits per byte, high nibble first, with single spaces between: {0x90,
// 0x3C} becomes "90 3C". An empty vector gives an empty string.
std::string hex(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t byte : bytes) {
    // The text is empty only before the first byte, so no space leads or trails.
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jnitest_SimulatedSystem_addSource(JNIEnv* env, jclass,
                                                                           jstring name) {
  // The explicit return type makes the lambda yield jlong instead of whatever type the conditional
  // expression below would have.
  return jniFrame(env, jlong{0}, [&]() -> jlong {
    const std::string text = jniGetText(env, name, "name");
    // The new device has one entity with a single source, and the same text names both the device
    // and that source.
    const sys::testing::AddedDevice added =
        sys::testing::AddDevice({.name = text, .entities = {{.sources = {{text}}}}});
    // A device of 0 means nothing was added. It is tested first, so sources[0] is read only for a
    // device that exists, and Java gets 0 otherwise.
    return added.device == 0 ? 0 : added.sources[0];
  });
}

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jnitest_SimulatedSystem_addDestination(JNIEnv* env, jclass,
                                                                                jstring name) {
  return jniFrame(env, jlong{0}, [&]() -> jlong {
    const std::string text = jniGetText(env, name, "name");
    // Mirrors addSource with the endpoint in the destination list, so the handle returned is the
    // one to pass to received.
    const sys::testing::AddedDevice added =
        sys::testing::AddDevice({.name = text, .entities = {{.destinations = {{text}}}}});
    return added.device == 0 ? 0 : added.destinations[0];
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jnitest_SimulatedSystem_send(JNIEnv* env, jclass,
                                                                     jlong source,
                                                                     jbyteArray bytes) {
  jniFrame(env, kNoResult, [&] {
    // This has to come before GetArrayLength, because JNI does not allow a null array there.
    if (bytes == nullptr) throw JniIllegalArgument("bytes is null");
    std::vector<uint8_t> packet(static_cast<size_t>(env->GetArrayLength(bytes)));
    // The region call copies the data, so no array elements have to be released afterwards. jbyte
    // is signed, but the cast keeps the bit pattern: -112 in Java arrives as 0x90.
    env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(packet.size()),
                            reinterpret_cast<jbyte*>(packet.data()));
    // All bytes go out as one packet whose first field is 0, however many messages they hold.
    sys::testing::InjectFromSource(static_cast<sys::MIDIEndpointRef>(source), {{0, packet}});
  });
}

JNIEXPORT jobjectArray JNICALL
Java_com_yelo_qv_jnitest_SimulatedSystem_received(JNIEnv* env, jclass, jlong destination) {
  return jniFrame(env, jobjectArray{}, [&] {
    TStringList packets;
    // Each packet becomes one string, in the order SentTo gives them; a destination without
    // packets yields an empty list.
    for (const auto& packet :
         sys::testing::SentTo(static_cast<sys::MIDIEndpointRef>(destination))) {
      packets.Add(hex(packet.bytes));
    }
    return jniHelpListToJArray(env, packets);
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jnitest_SimulatedSystem_waitUntilIdle(JNIEnv* env,
                                                                                  jclass) {
  return jniFrame(env, jboolean{JNI_FALSE},
                  [] { return jniBoolean(sys::testing::WaitUntilMidiServiceIdle()); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jnitest_SimulatedSystem_setDocumentOpener(JNIEnv* env,
                                                                                  jclass,
                                                                                  jstring program) {
  jniFrame(env, kNoResult,
           [&] { sys::testing::SetDocumentOpenerProgram(jniGetText(env, program, "program")); });
}

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jnitest_SimulatedSystem_addDevice(JNIEnv* env, jclass,
                                                                           jstring name,
                                                                           jboolean source) {
  return jniFrame(env, jlong{0}, [&]() -> jlong {
    const std::string text = jniGetText(env, name, "name");
    // The flag selects the list that gets the single endpoint. Both branches are lvalues of the
    // same type, so push_back changes this entity and not a copy.
    sys::testing::SimulatedEntity entity;
    (jniIsTrue(source) ? entity.sources : entity.destinations).push_back({text});
    // Unlike addSource and addDestination, this hands back the device itself, which is the handle
    // removeDevice takes.
    return sys::testing::AddDevice({.name = text, .entities = {entity}}).device;
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jnitest_SimulatedSystem_removeDevice(JNIEnv* env, jclass,
                                                                             jlong device) {
  jniFrame(env, kNoResult,
           [&] { sys::testing::RemoveDevice(static_cast<sys::MIDIDeviceRef>(device)); });
}
