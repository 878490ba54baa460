// The lookup behind every native that takes a handle: a handle counts only
// while its object is a live translator or action of the project, and of the
// kind the native expects. These run without a JVM (jni/jvm has the Java
// side), so they run under ThreadSanitizer too.
#include "jni/NativeHandles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "engine/TransAction.h"
#include "engine/TransMsg.h"
#include "tests/app/FacadeTestSupport.h"

namespace apptest {
namespace {

class NativeHandlesTest : public FacadeTest {
 protected:
  TPresetHandler& Loaded() {
    WithProject();
    return Project();
  }
  jlong TranslatorHandle(int32_t preset, int32_t translator) {
    return jniHelpMakeHandle(Facade().getTransMsgFromPreset(preset, translator));
  }
  static std::string IllegalArgumentOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const JniIllegalArgument& e) {
      return e.text();
    }
    return "(none)";
  }
};

TEST_F(NativeHandlesTest, AHandleIsTheObjectsAddress) {
  TPresetHandler& project = Loaded();
  TTransMsg* echo = Facade().getTransMsgFromPreset(0, 0);
  EXPECT_EQ(jniHelpMakeHandle(echo), static_cast<jlong>(reinterpret_cast<intptr_t>(echo)));
  EXPECT_EQ(jniHelpMakeHandle(nullptr), 0);
  EXPECT_EQ(FindTranslatorByHandle(project, jniHelpMakeHandle(echo)), echo);
  EXPECT_EQ(FindTranslatorByHandle(project, 0), nullptr);
}

TEST_F(NativeHandlesTest, ActionsAreFoundOnBothSidesAndNeverAsTranslators) {
  TPresetHandler& project = Loaded();
  TTransMsg* echo = Facade().getTransMsgFromPreset(0, 0);
  const jlong in = jniHelpMakeHandle(echo->GetInAction());
  const jlong out = jniHelpMakeHandle(echo->GetOutAction());
  EXPECT_EQ(FindActionByHandle(project, in), echo->GetInAction());
  EXPECT_EQ(FindActionByHandle(project, out), echo->GetOutAction());
  EXPECT_EQ(FindActionByHandle(project, jniHelpMakeHandle(echo)), nullptr);
  EXPECT_EQ(FindTranslatorByHandle(project, in), nullptr);
}

TEST_F(NativeHandlesTest, HandlesEndWithTheirObjects) {
  TPresetHandler& project = Loaded();
  const jlong quiet = TranslatorHandle(0, 1);
  const jlong quietTrigger = jniHelpMakeHandle(Facade().getInAction(0, 1));
  const jlong echo = TranslatorHandle(0, 0);
  Facade().delTranslator(0, 1);
  EXPECT_EQ(FindTranslatorByHandle(project, quiet), nullptr);
  EXPECT_EQ(FindActionByHandle(project, quietTrigger), nullptr);
  ASSERT_NE(FindTranslatorByHandle(project, echo), nullptr);
  Facade().closeProject();
  EXPECT_EQ(FindTranslatorByHandle(project, echo), nullptr);
}

TEST_F(NativeHandlesTest, RequireNamesWhatIsWrongWithTheHandle) {
  TPresetHandler& project = Loaded();
  THandleLock lock(project, THandleUse::read);
  const jlong echo = TranslatorHandle(0, 0);
  const jlong trigger = jniHelpMakeHandle(Facade().getInAction(0, 0));
  EXPECT_EQ(&RequireTranslator(project, echo), Facade().getTransMsgFromPreset(0, 0));
  EXPECT_EQ(&RequireAction(project, trigger, ttMidi), Facade().getInAction(0, 0));
  EXPECT_EQ(&RequireAction(project, trigger, kAnyActionType), Facade().getInAction(0, 0));
  EXPECT_EQ(IllegalArgumentOf([&] { RequireTranslator(project, trigger); }),
            "Internal error: the handle names no translator of the project");
  EXPECT_EQ(IllegalArgumentOf([&] { RequireAction(project, echo, kAnyActionType); }),
            "Internal error: the handle names no action of the project");
  EXPECT_EQ(IllegalArgumentOf([&] { RequireAction(project, trigger, ttKeystroke); }),
            "Internal error: the handle names an action of type 1, not of type 2");
}

// The lookup and the use run under the project lock, so an edit on another
// thread can neither free the object between them nor race the reads.
TEST_F(NativeHandlesTest, LookupsUnderTheLockRaceNoEdit) {
  TPresetHandler& project = Loaded();
  const jlong echo = TranslatorHandle(0, 0);
  std::atomic<bool> stop{false};
  std::thread editor([&] {
    for (int i = 0; i < 200; ++i) {
      Facade().addTranslator(0, "Extra");
      Facade().renameTranslator(0, 0, i % 2 == 0 ? "Echo" : "Echo again");
      Facade().delTranslator(0, Facade().getTranslatorCount(0) - 1);
    }
    stop.store(true);
  });
  int seen = 0;
  // At least one lookup, also when the editor is done before the first.
  do {
    THandleLock lock(project, THandleUse::read);
    if (TTransMsg* translator = FindTranslatorByHandle(project, echo)) {
      seen += translator->GetName().empty() ? 0 : 1;
    }
  } while (!stop.load());
  editor.join();
  EXPECT_GT(seen, 0);
  THandleLock lock(project, THandleUse::change);
  EXPECT_NE(FindTranslatorByHandle(project, echo), nullptr);
}

}  // namespace
}  // namespace apptest
