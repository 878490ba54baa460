/*
 * Checks the shared lists of open MIDI device names, one for inputs (direction 1) and one for
 * outputs (0), and the lock around them. A list comes into being on first use, and names match
 * whatever their case. Once the lists are freed, later calls do nothing. The tests count on
 * starting without lists, as the null checks show.
 */
#include "midi/OpenMidiDevices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/WaitUntil.h"

TEST(OpenMidiDevices, ListsEachNameOncePerDirectionIgnoringCase) {
  EXPECT_EQ(nullptr, getMidiDevList(1, false)) << "created on first use";
  AddOpenMidiDevice(1, "Keys");
  AddOpenMidiDevice(1, "KEYS");
  AddOpenMidiDevice(0, "Synth");
  TStringList* inputs = getMidiDevList(1, false);
  ASSERT_NE(nullptr, inputs);
  EXPECT_EQ(1, inputs->GetCount());
  EXPECT_EQ("Keys", inputs->GetString(0));
  EXPECT_TRUE(IsMidiDeviceOpen(1, "keys"));
  EXPECT_FALSE(IsMidiDeviceOpen(0, "Keys"));
  EXPECT_TRUE(IsMidiDeviceOpen(0, "synth"));

  RemoveOpenMidiDevice(1, "kEyS");
  EXPECT_FALSE(IsMidiDeviceOpen(1, "Keys"));
  RemoveOpenMidiDevice(1, "absent");
  EXPECT_TRUE(IsMidiDeviceOpen(0, "Synth"));
}

TEST(OpenMidiDevices, OtherDirectionValuesNameNoList) {
  AddOpenMidiDevice(2, "Keys");
  AddOpenMidiDevice(-1, "Keys");
  EXPECT_FALSE(IsMidiDeviceOpen(2, "Keys"));
  // Even with true, which creates a missing list for direction 0 below, direction 2 gets none.
  EXPECT_EQ(nullptr, getMidiDevList(2, true));
  EXPECT_EQ(nullptr, getMidiDevList(1, false));
  EXPECT_NE(nullptr, getMidiDevList(0, true));
}

TEST(OpenMidiDevices, IsInertAfterBeingFreed) {
  AddOpenMidiDevice(1, "Keys");
  FreeMidiDevListBuffer();
  EXPECT_FALSE(IsMidiDeviceOpen(1, "Keys"));
  AddOpenMidiDevice(1, "Keys");
  EXPECT_FALSE(IsMidiDeviceOpen(1, "Keys"));
  EXPECT_EQ(nullptr, getMidiDevList(1, true));
  RemoveOpenMidiDevice(1, "Keys");
  midiShareMidiListLockEnter();
  midiShareMidiListLockLeave();
  FreeMidiDevListBuffer();
}

// The lock counts its entries per thread. After two entries the first leave still keeps the other
// thread's add waiting, and the second lets it through.
TEST(OpenMidiDevices, TheSharedLockHoldsOffOtherThreadsUntilLeft) {
  midiShareMidiListLockEnter();
  midiShareMidiListLockEnter();
  TestSignal added;
  std::thread other([&] {
    midiShareMidiListLockLeave();  // not held here: does nothing
    AddOpenMidiDevice(1, "Keys");
    added.set();
  });
  EXPECT_FALSE(added.wait(std::chrono::milliseconds(50)));
  midiShareMidiListLockLeave();
  EXPECT_FALSE(added.wait(std::chrono::milliseconds(50)));
  midiShareMidiListLockLeave();
  EXPECT_TRUE(added.wait());
  other.join();
  EXPECT_TRUE(IsMidiDeviceOpen(1, "Keys"));
}
