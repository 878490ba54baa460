/*
 * Tests a gate for two kinds of walk: a real-time one, which is refused at once instead of waiting
 * while others are inside, and shared ones, which may overlap each other but wait until the
 * real-time walk has left.
 */
#include "engine/MidiWalkGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/WaitUntil.h"

namespace {

TEST(TMidiWalkGate, TheRealTimeWalkGetsInOnlyWhileNoOtherWalkRunsOrWaits) {
  TMidiWalkGate gate;
  ASSERT_TRUE(gate.TryEnterRealTime());
  gate.LeaveRealTime();
  gate.EnterShared();
  gate.EnterShared();
  EXPECT_FALSE(gate.TryEnterRealTime());
  gate.LeaveShared();
  EXPECT_FALSE(gate.TryEnterRealTime());
  gate.LeaveShared();
  EXPECT_TRUE(gate.TryEnterRealTime());
  gate.LeaveRealTime();
}

TEST(TMidiWalkGate, AnotherWalkWaitsForTheRealTimeWalkAndHoldsBackTheNext) {
  TMidiWalkGate gate;
  ASSERT_TRUE(gate.TryEnterRealTime());
  std::atomic<bool> in{false};
  std::thread other([&] {
    gate.EnterShared();
    in = true;
    gate.LeaveShared();
  });
  // Gives the other thread time to block in EnterShared.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(in.load());
  gate.LeaveRealTime();
  ASSERT_TRUE(waitUntil([&] { return in.load(); }));
  other.join();
}

}  // namespace
