/*
 * Checks the table that maps four-character codes to action classes, by registering small test
 * kinds and then asking for actions, types and lists of installed types. Most tests register
 * through registerTestCode, then look the code up through create, getTransActionTypeFromMagic or
 * installedTestTypes. The registry is shared by the whole program and no test takes its
 * registrations back. Tests that compare complete lists, or expect a code to be unregistered,
 * therefore need a registry without other tests' entries, as when each test runs in its own
 * process.
 */
#include "engine/TransActionRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "engine/TransAction.h"
#include "tests/engine/TransActionTestKinds.h"

using namespace testkinds;

namespace {

// Registered the way every action unit registers: from a static initialiser.
// No property bits, so it stays out of the installed-type lists of other
// tests in this program.
TTransAction* createStaticKind(int incoming) { return new TestAction(incoming, "tStI", kTypeC); }
// The lambda is called on the spot, and its result gives the constant something to initialise, so
// the registration happens before a test body runs. The registry must therefore be usable during
// static initialisation.
const bool staticKindRegistered = [] {
  RegisterTransAction({TransActionDescriptorSize, "tStI", &createStaticKind, kTypeC, 0});
  return true;
}();

// Takes ownership of the raw pointer the registry hands out, so a test that stops early still
// frees the action. A null result becomes an empty pointer, which the tests compare with nullptr.
std::unique_ptr<TTransAction> create(const std::string& actionString, int incoming = 0) {
  return std::unique_ptr<TTransAction>(CreateTransAction(actionString, incoming));
}

struct InstalledTypes {
  std::vector<TTransType> incoming;
  std::vector<TTransType> outgoing;
};

// The installed types, keeping only the test kinds (the library may have
// registered real kinds too), in the order the registry gives them.
InstalledTypes installedTestTypes() {
  // The call is given no capacity, so both arrays must have room for every installed type, real
  // kinds included.
  TTransType in[64];
  TTransType out[64];
  int inCount = -1;
  int outCount = -1;
  getInstalledTransActionTypes(in, inCount, out, outCount);
  InstalledTypes result;
  for (int i = 0; i < inCount; ++i) {
    // Real kinds are numbered below TransTypeCount, while kTypeA to kTypeC are 40 to 42 and pass
    // the filter.
    if (in[i] >= TransTypeCount) result.incoming.push_back(in[i]);
  }
  for (int i = 0; i < outCount; ++i) {
    if (out[i] >= TransTypeCount) result.outgoing.push_back(out[i]);
  }
  return result;
}

TEST(TransActionRegistry, AKindRegisteredAtLoadIsCreatedFromItsCode) {
  ASSERT_TRUE(staticKindRegistered);
  auto action = create("tStI0003abc", 1);
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->getActionType(), kTypeC);
  EXPECT_EQ(action->isIncoming(), 1);
  EXPECT_EQ(getTransActionTypeFromMagic("tStI"), kTypeC);
}

// The string carries the name "abc", yet the name stays empty: creation uses the code to choose
// the class and leaves importing to the caller. One init call shows that the registry itself runs
// init.
TEST(TransActionRegistry, CreateMakesTheRegisteredClassRunsInitAndDoesNotImport) {
  registerTestCode("tst1", kTypeA, 3);
  auto action = create("tst10003abc", 0);
  ASSERT_NE(action, nullptr);
  auto* test = dynamic_cast<TestAction*>(action.get());
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->initCalls, 1);
  EXPECT_EQ(test->isIncoming(), 0);
  EXPECT_EQ(test->name, "");
  EXPECT_EQ(test->getOwner(), nullptr);

  auto incoming = create("tst1", 1);
  ASSERT_NE(incoming, nullptr);
  EXPECT_EQ(incoming->isIncoming(), 1);
}

TEST(TransActionRegistry, CreateReturnsNullForCodesNobodyRegistered) {
  registerTestCode("tst1", kTypeA, 3);
  // Lookup is case-sensitive and starts at the first character, so "xtst1" is looked up as "xtst".
  // "Img1" has a known type but no registered class, which is not enough to create an action.
  for (const std::string& text :
       {std::string("tst2"), std::string("TST1"), std::string("tst"), std::string(""),
        std::string("Img10003abc"), std::string("xtst1")}) {
    EXPECT_EQ(create(text), nullptr) << text;
  }
  // A code is the first four characters exactly, NUL bytes included.
  EXPECT_EQ(create(std::string("tst\0", 4)), nullptr);
}

// A code of two characters matches a string of exactly those two. "abcd" is looked up as "abcd"
// and does not fall back to the prefix "ab".
TEST(TransActionRegistry, ShortStringsAreLookedUpByWhatTheyHave) {
  registerTestCode("ab", kTypeA, 3);
  EXPECT_NE(create("ab"), nullptr);
  EXPECT_EQ(create("abcd"), nullptr);
  EXPECT_EQ(getTransActionTypeFromMagic("ab"), kTypeA);
}

TEST(TransActionRegistry, ASecondRegistrationOfACodeReplacesTheFirst) {
  registerTestCode("tst1", kTypeA, 3);
  registerTestCode("tst1", kTypeB, 2,
                   [](int incoming) -> TTransAction* { return new OtherAction(incoming); });
  auto action = create("tst1");
  EXPECT_NE(dynamic_cast<OtherAction*>(action.get()), nullptr);
  EXPECT_EQ(getTransActionTypeFromMagic("tst1"), kTypeB);
  // The replacement covers the properties too: 3 listed kTypeA in both directions, 2 lists kTypeB
  // as outgoing alone. An entry left over from the first registration would show up as incoming.
  const InstalledTypes types = installedTestTypes();
  EXPECT_TRUE(types.incoming.empty());
  EXPECT_EQ(types.outgoing, std::vector<TTransType>{kTypeB});
}

// The size field tells how much of the descriptor is valid, counted at four bytes per field: code
// and CreateProc end at 12, the type at 16 and the properties at 20. A field beyond the size
// counts as absent, so the type falls back to ttUnknown and the properties to none.
TEST(TransActionRegistry, DescriptorSizeDecidesWhichFieldsAreTaken) {
  struct Case {
    const char* magic;
    int size;
    TTransType expectedType;
    bool listed;  // properties taken
  };
  // Needs more than two bytes, so that a type cut to its low half, 0x2345, differs from the full
  // one.
  const TTransType wide = static_cast<TTransType>(0x12345);
  const Case cases[] = {
      {"sz20", 20, wide, true},
      {"sz64", 64, wide, true},                              // at most 20 bytes are read
      {"sz16", 16, wide, false},                             // no properties
      {"sz14", 14, static_cast<TTransType>(0x2345), false},  // two bytes of the type
      {"sz12", 12, ttUnknown, false},                        // code and CreateProc only
  };
  for (const Case& c : cases) {
    RegisterTransAction({c.size, c.magic, &CreateTestAction, wide, 3});
    EXPECT_NE(create(c.magic), nullptr) << c.magic;
    EXPECT_EQ(getTransActionTypeFromMagic(c.magic), c.expectedType) << c.magic;
  }
  TTransType in[64];
  TTransType out[64];
  int inCount = 0;
  int outCount = 0;
  getInstalledTransActionTypes(in, inCount, out, outCount);
  EXPECT_EQ(typeExistsInArray(wide, in, inCount), 1);  // from sz20 and sz64
  EXPECT_EQ(typeExistsInArray(static_cast<TTransType>(0x2345), in, inCount), 0);
}

// Each descriptor breaks one rule and is otherwise valid. Size 11 is one byte short of the 12 that
// code and CreateProc take.
TEST(TransActionRegistry, DescriptorsTooSmallOrWithoutCodeOrCreatorAreIgnored) {
  RegisterTransAction({11, "sz11", &CreateTestAction, kTypeA, 3});
  RegisterTransAction({0, "sz00", &CreateTestAction, kTypeA, 3});
  RegisterTransAction({-20, "szng", &CreateTestAction, kTypeA, 3});
  RegisterTransAction({TransActionDescriptorSize, nullptr, &CreateTestAction, kTypeA, 3});
  RegisterTransAction({TransActionDescriptorSize, "nocr", nullptr, kTypeA, 3});
  for (const char* magic : {"sz11", "sz00", "szng", "nocr"}) {
    EXPECT_EQ(create(magic), nullptr) << magic;
    EXPECT_EQ(getTransActionTypeFromMagic(magic), ttUnknown) << magic;
  }
  // The descriptor with the null code has no string to look it up by. Had it been kept, its
  // properties of 3 would put kTypeA in both lists.
  const InstalledTypes types = installedTestTypes();
  EXPECT_TRUE(types.incoming.empty());
  EXPECT_TRUE(types.outgoing.empty());
}

// The registry has to test the creator's result before running init, which cannot be called on a
// null action.
TEST(TransActionRegistry, AClassThatCreatesNothingGivesNull) {
  registerTestCode("null", kTypeA, 3, [](int) -> TTransAction* { return nullptr; });
  EXPECT_EQ(create("null"), nullptr);
}

// Construction succeeds and init throws, so the failure comes when the object exists but the
// caller has not yet received its pointer. That leaves the registry as the one that must free it.
class FailingInitAction : public TestAction {
 public:
  using TestAction::TestAction;
  void init() override { throw Exception("init failed"); }
};

TEST(TransActionRegistry, AnInitThatThrowsPassesOnAndFreesTheAction) {
  registerTestCode("fail", kTypeA, 3,
                   [](int incoming) -> TTransAction* { return new FailingInitAction(incoming); });
  // LeakSanitizer fails this test if the half-made action is not freed.
  EXPECT_THROW(CreateTransAction("fail", 0), Exception);
}

TEST(TransActionRegistry, InstalledTypesFollowCodeOrderOncePerTypeAndDirection) {
  // Byte-wise order of the codes: "tA01" < "tA02" < "tZ01" < "ta01" < "tm01".
  registerTestCode("ta01", kTypeC, 1);  // kTypeC again: listed once
  registerTestCode("tm01", kTypeA, 0);  // neither direction
  registerTestCode("tZ01", kTypeA, 1);
  registerTestCode("tA02", kTypeC, 3);
  registerTestCode("tA01", kTypeB, 2);

  // Incoming takes tA02 (C) and tZ01 (A), then drops ta01 because C is already listed. Outgoing
  // takes tA01 (B) and tA02 (C). The registrations above are deliberately not in code order, so a
  // list in order of registration would fail.
  const InstalledTypes types = installedTestTypes();
  EXPECT_EQ(types.incoming, (std::vector<TTransType>{kTypeC, kTypeA}));
  EXPECT_EQ(types.outgoing, (std::vector<TTransType>{kTypeB, kTypeC}));
}

TEST(TransActionRegistry, InstalledTypesOrderIsByUnsignedBytes) {
  // As a signed char 0xE9 is negative and would sort before "!" (0x21). The character after the
  // escape must not be a hex digit, or it would become part of the escape.
  registerTestCode("t\xE9x1", kTypeB, 1);  // 0xE9 sorts after every ASCII byte
  registerTestCode("tzz1", kTypeA, 1);
  registerTestCode("t!x1", kTypeC, 1);
  const InstalledTypes types = installedTestTypes();
  EXPECT_EQ(types.incoming, (std::vector<TTransType>{kTypeC, kTypeA, kTypeB}));
}

TEST(TransActionRegistry, InstalledTypesSkipNullArraysAndResetTheCounts) {
  registerTestCode("tst1", kTypeA, 3);
  TTransType out[64];
  // Starting at 99 shows that the counts are set afresh, even for a direction whose array is null.
  int inCount = 99;
  int outCount = 99;
  getInstalledTransActionTypes(nullptr, inCount, out, outCount);
  EXPECT_EQ(inCount, 0);
  EXPECT_GE(outCount, 1);
  EXPECT_EQ(typeExistsInArray(kTypeA, out, outCount), 1);

  getInstalledTransActionTypes(nullptr, inCount, nullptr, outCount);
  EXPECT_EQ(inCount, 0);
  EXPECT_EQ(outCount, 0);
}

// The known codes are also compared as four whole characters: "Key 1234" matches with its space,
// while "Key" and "Img" are too short and "img1" has the wrong case.
TEST(TransActionRegistry, TypeFromMagicUsesTheRegistryThenTheKnownCodes) {
  struct Case {
    std::string text;
    TTransType type;
  };
  // Codes no class of this program registers under another type.
  const Case known[] = {
      {"EnDi", ttSpecial},       {"None", ttNone},      {"Pres0001", ttPresetChange},
      {"MID1", ttMidi},          {"Tim0", ttTimer},     {"KAM1", ttKeystroke},
      {"KAM2", ttKeystroke},     {"KSQ1", ttKeystroke}, {"Key 1234", ttKeystroke},
      {"TAB:0003abc", ttTablet}, {"Img1", ttImage},     {"ExF10000", ttExecute},
      {"Mse1", ttMouse},         {"SMsg", ttWMMessage}, {"Scrn", ttScreen},
      {"Img", ttUnknown},        {"img1", ttUnknown},   {"", ttUnknown},
      {"Key", ttUnknown},        {"????", ttUnknown},
  };
  for (const Case& c : known) {
    EXPECT_EQ(getTransActionTypeFromMagic(c.text), c.type) << c.text;
  }

  // Must follow the loop, which expects ttImage for this code. Once a class is registered, its
  // type wins over the known one.
  registerTestCode("Img1", kTypeA, 3);
  EXPECT_EQ(getTransActionTypeFromMagic("Img1abc"), kTypeA);
}

TEST(TransActionRegistry, AnUnregisteredKnownCodeHasATypeButNoClass) {
  // Guards the premise of the test: if Img1 were registered, its type would differ and the create
  // check below would prove nothing.
  ASSERT_EQ(getTransActionTypeFromMagic("Img1"), ttImage);
  EXPECT_EQ(create("Img10003abc"), nullptr);
  EXPECT_EQ(create("TAB:0003abc"), nullptr);
}

TEST(TransActionRegistry, TypeExistsInArrayLooksAtTheFirstCountElementsOnly) {
  const TTransType types[] = {ttMidi, ttTimer, ttMouse};
  EXPECT_EQ(typeExistsInArray(ttTimer, types, 3), 1);
  // ttMouse is at index 2, just past a count of 2.
  EXPECT_EQ(typeExistsInArray(ttMouse, types, 2), 0);
  EXPECT_EQ(typeExistsInArray(ttMidi, types, 0), 0);
  EXPECT_EQ(typeExistsInArray(ttMidi, nullptr, 3), 0);
}

TEST(TransActionRegistry, TypeNamesCoverZeroToThirteen) {
  const char* const names[] = {"Unknown",       "MIDI",    "Keystroke", "Mouse",      "Timer",
                               "Preset Change", "Special", "None",      "WM Message", "Image",
                               "Execute",       "Legacy",  "Tablet",    "Screen"};
  // The type number is the index into names, so a new type needs its name added at the same
  // position, or the loop reads past the end of the array.
  for (int type = 0; type < TransTypeCount; ++type) {
    EXPECT_EQ(getTransTypeName(static_cast<TTransType>(type)), names[type]);
  }
  // 14 and -1 are the first values outside the range at either end.
  EXPECT_EQ(getTransTypeName(static_cast<TTransType>(14)), "[invalid]");
  EXPECT_EQ(getTransTypeName(static_cast<TTransType>(-1)), "[invalid]");
}

}  // namespace
