// TQVProjectEdit: the scope of one edit of the project by the facade. It
// holds back the alias manager's and the route table's notices, then takes
// the project's write lock; at the end the lock is released first and the
// held-back notices go out after it (engine/MidiNoticeBatch.h says why).
// While it is held no walk of the engine reads the project, so the edit
// (looking the preset or translator up, changing it, reading its display
// texts back) races neither the dispatcher nor the MIDI receive threads.
//
// The project's own change notices go out inside the scope, on the editing
// thread, with the write lock held; the listeners in the system only queue
// records or walk the engine, which re-enters the lock for reading.
//
// One thread; the scope must not outlive the project.
#pragma once

#include "engine/MidiNoticeBatch.h"
#include "engine/PresetHandler.h"

class TQVProjectEdit {
 public:
  explicit TQVProjectEdit(TPresetHandler& project) : writeLock_(project.getProjectLock(), 1) {}
  TQVProjectEdit(const TQVProjectEdit&) = delete;
  TQVProjectEdit& operator=(const TQVProjectEdit&) = delete;

 private:
  // Declared first: the batch begins before the lock is taken and ends
  // after it is released.
  TMidiNoticeBatch midiNotices_;
  TProjectLockScope writeLock_;
};
