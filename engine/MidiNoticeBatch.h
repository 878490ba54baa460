// TMidiNoticeBatch: holds back the change notices of the alias manager and
// of the route table for a scope and sends them when it ends. The project
// opens one before it takes its write lock for work that may create aliases
// or change routes (loading, closing, pasting), so that the notices go out
// after the lock is released: the MIDI manager answers them under its
// refresh lock, whose holder may be waiting for a MIDI delivery that waits
// for the project lock.
//
// Threads: any. The batches are the two singletons' process-wide update
// levels, so notices of other threads wait for the end of the batch too;
// batches nest.
//
// Errors: End passes on what a listener throws; the destructor, which ends
// a batch that End did not, drops a std::exception (it may run during
// unwinding). Nothing is batched for a singleton that does not exist.
#pragma once

#include <exception>

#include "midi/MidiAliasManager.h"
#include "midi/MidiRouter.h"

class TMidiNoticeBatch {
 public:
  TMidiNoticeBatch() {
    try {
      if (TMidiRouter::IsInstanceAllocated()) {
        router_ = TMidiRouter::instance();
        router_->BeginUpdate();
      }
      if (TMidiAliasManager::IsInstanceAllocated()) {
        aliases_ = TMidiAliasManager::instance();
        aliases_->BeginUpdate();
      }
    } catch (const std::exception&) {
      // Destroyed meanwhile (shutdown): nothing left to batch.
    }
  }
  TMidiNoticeBatch(const TMidiNoticeBatch&) = delete;
  TMidiNoticeBatch& operator=(const TMidiNoticeBatch&) = delete;
  ~TMidiNoticeBatch() {
    try {
      End();
    } catch (const std::exception&) {
    }
  }

  // Ends the batch (once): the alias notice first, since the route table
  // hears it and may add a notice of its own, then the route notice.
  void End() {
    TMidiAliasManager* aliases = aliases_;
    TMidiRouter* router = router_;
    aliases_ = nullptr;
    router_ = nullptr;
    try {
      if (aliases != nullptr) aliases->EndUpdate();
    } catch (...) {
      // The route table's level must come down all the same.
      if (router != nullptr) router->EndUpdate();
      throw;
    }
    if (router != nullptr) router->EndUpdate();
  }

 private:
  TMidiRouter* router_ = nullptr;
  TMidiAliasManager* aliases_ = nullptr;
};
