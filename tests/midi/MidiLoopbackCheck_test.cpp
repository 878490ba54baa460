/*
 * Checks how loopback drivers are told by the start of their name, when opening one more device
 * would close a loop, and when two device names count as equal. The loop test works on a shared
 * record of open devices, so its answers depend on which AddOpenMidiDevice calls came before.
 */
#include "midi/MidiLoopbackCheck.h"

#include <gtest/gtest.h>

#include "midi/OpenMidiDevices.h"

TEST(MidiLoopbackCheck, KnowsNinePrefixesEndedByNull) {
  int count = 0;
  while (VirtualMidiDevices[count] != nullptr) ++count;
  EXPECT_EQ(9, count);
}

TEST(MidiLoopbackCheck, RecognisesLoopbackDriversByCaseSensitivePrefix) {
  EXPECT_TRUE(IsMidiDeviceVirtualDriver("LoopBe Internal MIDI"));
  EXPECT_TRUE(IsMidiDeviceVirtualDriver(VirtualMidiDevices[0]));
  EXPECT_FALSE(IsMidiDeviceVirtualDriver("loopbe Internal MIDI"));
  EXPECT_FALSE(IsMidiDeviceVirtualDriver("My LoopBe"));
  EXPECT_FALSE(IsMidiDeviceVirtualDriver(""));
}

TEST(MidiLoopbackCheck, ALoopIsTheOtherSideOfALoopbackDriverBeingOpen) {
  const std::string cable = "LoopBe Internal MIDI";
  EXPECT_FALSE(WouldBecomeVirtualMidiLoop(0, cable));
  // With the cable open on side 1, a query for side 0 finds the opposite side taken; 1 is the same
  // side, and 2 has no opposite.
  AddOpenMidiDevice(1, cable);
  EXPECT_TRUE(WouldBecomeVirtualMidiLoop(0, cable));
  EXPECT_FALSE(WouldBecomeVirtualMidiLoop(1, cable));
  EXPECT_FALSE(WouldBecomeVirtualMidiLoop(2, cable));
  AddOpenMidiDevice(0, cable);
  EXPECT_TRUE(WouldBecomeVirtualMidiLoop(1, cable));
  // An ordinary device is never a loop.
  AddOpenMidiDevice(1, "Keys");
  EXPECT_FALSE(WouldBecomeVirtualMidiLoop(0, "Keys"));
}

TEST(MidiLoopbackCheck, EqualMidiDeviceNameIgnoresCaseAndInnerBlanks) {
  struct Case {
    const char* first;
    const char* second;
    bool equal;
  };
  const Case cases[] = {
      {"USB Keys", "usbkeys", true},
      {"U S B  Keys ", "USBKEYS", true},
      {"USB Keys", "USB Pads", false},
      {"", "", true},
      // A leading blank stops the removal for that name.
      {" USB Keys", " USB Keys", true},
      {" USB Keys", " USBKeys", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.equal, EqualMidiDeviceName(c.first, c.second)) << c.first << "|" << c.second;
  }
}
