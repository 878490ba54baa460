// The MIDI group of process-wide singletons: the route table (TMidiRouter),
// the alias manager (TMidiAliasManager) and the MIDI manager (MidiManager)
// reach each other while they start, so whichever accessor is asked first
// creates all three, in one fixed order, by the pattern of
// base/ProcessSingleton.h:
//
// 1. Constructed: route table, alias manager, MIDI manager. Each registers
//    with the shutdown registry, so shutdown deletes them in this order
//    (the device factories that the MIDI manager's set-up creates follow).
// 2. Set up, each reaching the others through their accessors:
//    - the MIDI manager starts device-change detection, runs the
//      initializers' OnMidiManagerCreated, registers with the alias manager
//      and the route table and lets the initializers add their factories
//      (MidiManager::Init);
//    - the alias manager collects the device aliases and registers with the
//      MIDI manager;
//    - the route table registers with the alias manager.
// 3. Published to every thread.
//
// Threads: any thread may ask; one creates while the others wait on the
// group's creation lock. The lock is held for the whole creation, so a
// set-up step must not wait for another thread that asks for one of the
// three.
//
// Errors: what a constructor or set-up step throws passes to the accessor's
// caller (the objects made so far stay, published).
#pragma once

#include "primitives/YMutex.h"

// The creation lock of the group.
YRecursiveMutex& MidiSingletonCreationLock();

class MidiSingletons {
 public:
  // Creates the members that do not exist yet, as above. Creation lock held.
  static void Create();
};
