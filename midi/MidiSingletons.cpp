/*
 * Creates whichever MIDI singletons are missing in two passes, construction then set-up, while the
 * caller holds the recursive lock, which the same thread can take again when a set-up step asks
 * for a sibling.
 */
#include "midi/MidiSingletons.h"

#include "midi/MidiAliasManager.h"
#include "midi/MidiManager.h"
#include "midi/MidiRouter.h"
#include "primitives/YMutex.h"

YRecursiveMutex& MidiSingletonCreationLock() {
  // Built on the first call, so it is ready even during static initialization.
  static YRecursiveMutex lock;
  return lock;
}

void MidiSingletons::Create() {
  // Stays null for a member that already existed, so that one is not set up twice.
  TMidiRouter* router = nullptr;
  TMidiAliasManager* aliases = nullptr;
  MidiManager* manager = nullptr;
  // Published however the set-up ends: what exists stays usable.
  struct PublishAtEnd {
    ~PublishAtEnd() {
      TMidiRouter::singleton_.Publish();
      TMidiAliasManager::singleton_.Publish();
      MidiManager::singleton_.Publish();
    }
  } publish;

  if (TMidiRouter::singleton_.NeedsObject()) {
    router = new TMidiRouter();
    TMidiRouter::singleton_.Constructed(router);
  }
  if (TMidiAliasManager::singleton_.NeedsObject()) {
    aliases = new TMidiAliasManager();
    TMidiAliasManager::singleton_.Constructed(aliases);
  }
  if (MidiManager::singleton_.NeedsObject()) {
    manager = new MidiManager();
    MidiManager::singleton_.Constructed(manager);
  }

  if (manager != nullptr) manager->SetUp();
  if (aliases != nullptr) aliases->SetUp();
  if (router != nullptr) router->SetUp();
}
