/*
 * Checks variables that share one index space: the index decides whether a read or write lands in
 * the plain local array or in the shared array of atomics. The fixture gives each slot a number
 * derived from its index, so an access that goes to the wrong slot shows up as a wrong value. The
 * tests outside the fixture build their own globals, because they look at fresh arrays rather than
 * filled ones.
 */
#include "engine/Variables.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <thread>
#include <vector>

namespace {

class VariablesTest : public ::testing::Test {
 protected:
  // Every variable holds a value of its own: 1000 + index.
  void SetUp() override {
    for (int i = 0; i < LocalVariableCount; ++i) locals[static_cast<size_t>(i)] = 1000 + i;
    // Slot i of the globals is variable FirstGlobalVariableIndex + i, so slot 0 holds 1010 and
    // slot 359 holds 1369.
    for (int i = 0; i < GlobalVariableCount; ++i) {
      (*globals)[static_cast<size_t>(i)].store(1000 + FirstGlobalVariableIndex + i);
    }
  }

  // Reads back the whole index range, so a stray write to any slot is noticed after calls that
  // must change nothing.
  void expectUntouched() const {
    for (int index = 0; index < VariableCount; ++index) {
      EXPECT_EQ(GetVariable(index, locals, *globals), 1000 + index) << index;
    }
  }

  TLocalVars locals{};
  std::unique_ptr<TGlobalVars> globals = std::make_unique<TGlobalVars>();
};

TEST_F(VariablesTest, IndexesBelowTenAreLocalsAndTheRestGlobals) {
  EXPECT_EQ(GetVariable(0, locals, *globals), 1000);
  EXPECT_EQ(GetVariable(9, locals, *globals), 1009);
  EXPECT_EQ(GetVariable(10, locals, *globals), 1010);
  EXPECT_EQ(GetVariable(369, locals, *globals), 1369);

  SetVariable(9, -7, locals, *globals);
  SetVariable(10, INT_MIN, locals, *globals);
  SetVariable(369, INT_MAX, locals, *globals);
  // The arrays are read directly here, which checks the mapping without GetVariable: index 10 is
  // global slot 0 and index 369 is slot 359.
  EXPECT_EQ(locals[9], -7);
  EXPECT_EQ((*globals)[0].load(), INT_MIN);
  EXPECT_EQ((*globals)[359].load(), INT_MAX);
  EXPECT_EQ(GetVariable(10, &locals, globals.get()), INT_MIN);
}

TEST_F(VariablesTest, AnIndexOutOfRangeReadsZeroAndWritesNothing) {
  // -1 and 370 lie just outside the range; INT_MIN and INT_MAX would overflow if the index were
  // shifted before it is checked.
  for (int index : {-1, -10, 370, 1000, INT_MIN, INT_MAX}) {
    EXPECT_EQ(GetVariable(index, locals, *globals), 0) << index;
    EXPECT_EQ(GetVariable(index, &locals, globals.get()), 0) << index;
    SetVariable(index, 55, locals, *globals);
    SetVariable(index, 55, &locals, globals.get());
  }
  expectUntouched();
}

TEST_F(VariablesTest, NullArraysReadAsZeroAndAreNotWritten) {
  EXPECT_EQ(GetVariable(3, nullptr, globals.get()), 0);
  // A null array matters only when the index selects it: 3 is a local, so missing globals do no
  // harm.
  EXPECT_EQ(GetVariable(3, &locals, nullptr), 1003);
  EXPECT_EQ(GetVariable(20, &locals, nullptr), 0);
  EXPECT_EQ(GetVariable(20, nullptr, globals.get()), 1020);
  SetVariable(3, 1, nullptr, globals.get());
  SetVariable(20, 1, &locals, nullptr);
  expectUntouched();
  SetVariable(3, 1, &locals, nullptr);
  SetVariable(20, 2, nullptr, globals.get());
  EXPECT_EQ(locals[3], 1);
  EXPECT_EQ((*globals)[10].load(), 2);
}

TEST_F(VariablesTest, ClearingSetsAllLocalsOrAllGlobalsToZero) {
  ClearLocalVars(locals);
  for (int32_t value : locals) EXPECT_EQ(value, 0);
  EXPECT_EQ(GetVariable(10, locals, *globals), 1010);

  ClearGlobalVars(nullptr);
  ClearGlobalVars(globals.get());
  for (const auto& value : *globals) EXPECT_EQ(value.load(), 0);
}

TEST(Variables, GlobalsStartAtZero) {
  const auto globals = std::make_unique<TGlobalVars>();
  for (const auto& value : *globals) EXPECT_EQ(value.load(), 0);
}

TEST(Variables, ThreadsReadAndWriteGlobalsWithoutALock) {
  const auto globals = std::make_unique<TGlobalVars>();
  static constexpr int Rounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&globals, t] {
      TLocalVars locals{};
      for (int round = 1; round <= Rounds; ++round) {
        SetVariable(10 + t, round, locals, *globals);
        SetVariable(369, round, locals, *globals);
        const int32_t shared = GetVariable(369, locals, *globals);
        // The thread has stored to the shared slot before reading it, so the initial 0 can no
        // longer appear, whichever thread wrote last.
        EXPECT_GE(shared, 1);
        EXPECT_LE(shared, Rounds);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ((*globals)[static_cast<size_t>(t)].load(), Rounds);
  // The last store to the shared slot is the last one of some thread, and each thread ends with
  // 2000.
  EXPECT_EQ((*globals)[359].load(), Rounds);
}

}  // namespace
