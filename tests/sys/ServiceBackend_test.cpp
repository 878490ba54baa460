// The one rule of the services' switches, and the slot that keeps each
// service's back end.
#include "sys/ServiceBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using sys::backend::BackendChoice;
using sys::backend::BackendSlot;
using sys::backend::ParseBackendChoice;

TEST(ServiceBackend, ASwitchNamesAutoInProcessOrTheRealBackEndInAnyCase) {
  struct Case {
    const char* value;
    std::optional<BackendChoice> choice;
  };
  const Case cases[] = {
      {nullptr, BackendChoice::kAuto},
      {"", BackendChoice::kAuto},
      {"auto", BackendChoice::kAuto},
      {"AUTO", BackendChoice::kAuto},
      {"x11", BackendChoice::kReal},
      {"X11", BackendChoice::kReal},
      {"inprocess", BackendChoice::kInProcess},
      {"INPROCESS", BackendChoice::kInProcess},
      {"jack", std::nullopt},  // another service's real back end
      {"x11 ", std::nullopt},
      {"x1", std::nullopt},
      {"in-process", std::nullopt},
      {"bogus", std::nullopt},
  };
  for (const Case& c : cases) {
    // The real back end's name is an argument, so "x11" gives kReal only because it is passed
    // here.
    EXPECT_EQ(ParseBackendChoice(c.value, "x11"), c.choice) << (c.value ? c.value : "(unset)");
  }
}

TEST(ServiceBackend, AValueThatNamesNothingIsReportedAndCountsAsAuto) {
  // The three texts are the variable, the real back end's value and the service's name; all of
  // them appear in the message expected below.
  const sys::backend::BackendSwitch which{"QV_TEST_SERVICE", "x11", "test service"};
  setenv("QV_TEST_SERVICE", "wayland", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(sys::backend::ReadBackendChoice(which), BackendChoice::kAuto);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "QV_TEST_SERVICE=\"wayland\" is none of x11, inprocess and auto; choosing the test "
            "service automatically\n");

  // A valid value, whatever its case, is taken without a message.
  setenv("QV_TEST_SERVICE", "InProcess", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(sys::backend::ReadBackendChoice(which), BackendChoice::kInProcess);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

struct Probe {
  int id;
};

TEST(ServiceBackend, TheSlotMakesOneBackEndHoweverManyThreadsAskAtOnce) {
  static BackendSlot<Probe> slot;
  std::atomic<int> made{0};
  // Holds the threads back until all of them exist, so that their first calls overlap as much as
  // possible.
  std::atomic<bool> go{false};
  auto choose = [&] {
    // Counts the calls, so a second choice would show even if its object were thrown away.
    ++made;
    return new Probe{made.load()};
  };
  std::vector<std::thread> threads;
  std::vector<Probe*> seen(8, nullptr);
  for (size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread writes its
    // own element of a vector that no longer grows, so no lock is needed.
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      seen[i] = &slot.InUse(choose);
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(made.load(), 1);
  // The count alone would not show that the threads that came late got the same object.
  for (Probe* probe : seen) EXPECT_EQ(probe, seen[0]);
}

TEST(ServiceBackend, AReplacedBackEndIsHandedBackAndStaysUsable) {
  static BackendSlot<Probe> slot;
  // A slot filled by Replace must not choose for itself, so any call of this function fails the
  // test. The return type is spelled out because a bare nullptr would not give Probe*.
  auto neverAgain = []() -> Probe* {
    ADD_FAILURE() << "chosen again";
    return nullptr;
  };
  EXPECT_EQ(slot.Replace(new Probe{1}), nullptr) << "nothing was in use";
  Probe& first = slot.InUse(neverAgain);
  EXPECT_EQ(first.id, 1);
  Probe* retired = slot.Replace(new Probe{2});
  // Replace hands over the old object without deleting it, which keeps the reference taken above
  // valid.
  EXPECT_EQ(retired, &first);
  EXPECT_EQ(slot.InUse(neverAgain).id, 2);
  EXPECT_EQ(first.id, 1) << "the old one is still there for a call that holds it";
}

}  // namespace
