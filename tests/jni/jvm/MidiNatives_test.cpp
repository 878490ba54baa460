// The natives of class MIDI where the Java side cannot reach: a class
// without the factories, a close that fails, and a virtual-port count that
// the command line still holds.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/Exception.h"
#include "com_yelo_qv_jni_MIDI.h"
#include "jni/JavaHost.h"
#include "jni/MidiJavaObjects.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiManager.h"
#include "midi/MidiManagerListeners.h"
#include "midi/MidiRouter.h"
#include "midi/YMidiFactory.h"
#include "midi/YMidiPorts.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/jni/jvm/EmbeddedJvm.h"

namespace jvmtest {
namespace {

// Makes every close fail, as a device whose close fails does.
class CloseRefusal final : public MidiManagerDeviceControlListener {
 public:
  // Throws out of the listener call, so the failure reaches the code that asked for the close as a
  // C++ exception.
  void OnBeforeCloseMidiDevice(int, int) override { throw Exception("close refused"); }
};

class MidiNativesJvmTest : public EmbeddedJvmTest {
 protected:
  // A class without createRoute and createAlias.
  jclass WithoutFactories() { return jniFindClass(env, "java/lang/String"); }

  int32_t AliasIndex(const std::string& name, TAliasType type) {
    return TMidiAliasManager::instance()->IndexOf(name, type);
  }
};

// The lookups fail inside JNI with NoSuchMethodError, yet Java must see the library's own text.
// The alias and the route are real, so the natives get as far as looking for the factory.
TEST_F(MidiNativesJvmTest, MissingFactoriesRaiseTheirTextsWithoutNoSuchMethodError) {
  WithProject();
  TMidiAliasManager& aliases = *TMidiAliasManager::instance();
  TMidiAlias* keys = aliases.GetAliasByName("Keys", aliasMidiIn, true);
  TMidiAlias* synth = aliases.GetAliasByName("Synth", aliasMidiOut, true);
  const int32_t route = TMidiRouter::instance()->AddRoute(keys, synth);
  // A negative index would make the native fail for another reason than the missing factory, hence
  // the ASSERT.
  ASSERT_GE(route, 0);
  jclass cls = WithoutFactories();

  EXPECT_EQ(Java_com_yelo_qv_jni_MIDI_nGetRoute(env, cls, route), nullptr);
  EXPECT_EQ(TakeException(),
            "java.lang.Exception: Internal error: cannot get createRoute method ID");
  EXPECT_EQ(Java_com_yelo_qv_jni_MIDI_nGetAliasUsedInProject(env, cls, aliases.IndexOfByRef(keys)),
            nullptr);
  EXPECT_EQ(TakeException(),
            "java.lang.Exception: Internal error: cannot get createAlias method ID");

  // Nothing to build: no lookup, no exception.
  EXPECT_EQ(midi_jni_createAliasInstance(env, cls, std::nullopt), nullptr);
  // An alias whose first field is -1 counts as nothing to build, just like an empty optional. For
  // the route below it is the -1 in the second field.
  EXPECT_EQ(midi_jni_createAliasInstance(env, cls, TFacadeAlias{-1, "Keys", "", aliasMidiIn}),
            nullptr);
  EXPECT_EQ(midi_jni_createRouteInstance(env, cls, std::nullopt), nullptr);
  EXPECT_EQ(midi_jni_createRouteInstance(env, cls, TFacadeRoute{0, -1, 0}), nullptr);
  EXPECT_EQ(TakeException(), "(none)");
}

TEST_F(MidiNativesJvmTest, ACloseThatFailsGivesFalseAndRaisesNothing) {
  // The simulated device carries the name under which the alias is looked up below, so opening
  // that alias has a device to reach.
  sys::testing::AddDevice({.name = "Keys", .entities = {{.sources = {{"Keys"}}}}});
  WithProject();
  const jint keys = AliasIndex("Keys", aliasMidiIn);
  ASSERT_GE(keys, 0);
  Java_com_yelo_qv_jni_MIDI_nOpenMidiDevice(env, nullptr, keys);
  ASSERT_EQ(TakeException(), "(none)");
  // Confirms that the open took effect; without an open device the close below would have nothing
  // to refuse.
  ASSERT_EQ(Java_com_yelo_qv_jni_MIDI_nGetMidiDeviceState(env, nullptr, keys), 4);

  CloseRefusal refusal;
  MidiManager::instance()->AddDeviceControlListener(&refusal);
  EXPECT_EQ(Java_com_yelo_qv_jni_MIDI_nCloseMidiDevice(env, nullptr, keys), JNI_FALSE);
  // The listener lives on this test's stack, so it must be removed before the test returns. Left
  // in place, it would also throw on any later close that asks it.
  MidiManager::instance()->RemoveDeviceControlListener(&refusal);
  // JNI_FALSE is the whole report of the failure: the text "close refused" does not reach Java.
  EXPECT_EQ(TakeException(), "(none)");
}

TEST_F(MidiNativesJvmTest, AVirtualPortCountOnTheCommandLineDecides) {
  Created();
  // The arguments name 2 ports and the call below asks for 3. The native answers JNI_TRUE, but the
  // port count stays 0, so the request creates neither 3 ports nor 2.
  Master().SetCommandlineArgs(List({"-ymidi", "2"}));
  EXPECT_EQ(Java_com_yelo_qv_jni_MIDI_setVirtualMidiPortCount(env, nullptr, 3), JNI_TRUE);
  EXPECT_EQ(YMIDI_GetPortCountByID(YMIDIFactory::CurrentBasePortID()), 0);
  EXPECT_EQ(TakeException(), "(none)");
}

}  // namespace
}  // namespace jvmtest
