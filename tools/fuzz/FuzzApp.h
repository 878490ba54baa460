// The application object for the fuzz drivers of its readers (the command
// line, the settings file): made once per process, with its program file and
// the home directory in the driver's temporary folder (FuzzSupport.h), so
// that nothing outside it is read or written, and initialised, with messages
// of every importance in the event feed.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/QVHighLevel.h"
#include "app/QVMasterInstance.h"
#include "engine/EventRingBuffer.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/TransEngine.h"

namespace fuzz {

inline QVHighLevel& Application() {
  static QVHighLevel& master = []() -> QVHighLevel& {
    const std::string home = TempFolder() + "/home";
    const std::string programs = TempFolder() + "/Applications";
    if (mkdir(home.c_str(), 0700) != 0 || mkdir(programs.c_str(), 0755) != 0 ||
        setenv("HOME", home.c_str(), 1) != 0) {
      Fail("the application's folders are made");
    }
    QVHighLevel& made = *getQVHighLevel();
    made.Create(programs + "/Ovanti");
    if (!made.Init()) Fail("the application object initialises");
    made.GetEngine()->GlobalTransParams().setLogGeneral(1);
    return made;
  }();
  return master;
}

// The records the event feed holds, which are then taken out of it.
inline std::vector<TGUIEventRecord> TakeFeed() {
  std::vector<TGUIEventRecord> records;
  TGUIEventRecord record;
  while (Application().GetEventQueue().GetEventBuffer().readAndRemoveMessage(record)) {
    records.push_back(record);
  }
  return records;
}

}  // namespace fuzz
