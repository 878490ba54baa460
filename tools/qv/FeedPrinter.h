// The event feed of the application object as lines a person reads, on
// standard output: log lines and the log of what translators matched and
// did, errors (also on standard error when asked), and with midiRecords
// every MIDI message that came in or went out, with the name of its device
// and of the message. It switches the record types on and reads the
// records as the interface does (GUIEvents.setEventTypeEnabled and
// getLogEvent).
//
// Threads: one thread, the one that drives the application object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/TStringList.h"

class QVHighLevel;
struct TGUIEventRecord;

class FeedPrinter {
 public:
  struct Options {
    bool log = true;                    // log lines and translation log; else errors only
    bool midiRecords = false;           // the MIDI in and out records
    bool errorsToStandardError = true;  // errors on standard error as well
  };

  FeedPrinter(QVHighLevel& master, Options options);

  // Switches on the record types of the options; they need the engine, so
  // after Init. False when one could not be switched on.
  bool Enable();
  // Prints every record waiting, in order; how many were errors.
  int PrintWaiting();
  // Log lines of this text are not printed (qv tells it in its own words).
  void LeaveOut(const std::string& text);

 private:
  void print(const TGUIEventRecord& record);
  std::string deviceName(bool input, int32_t index);

  QVHighLevel& master_;
  Options options_;
  // The device names by index, read again after a change of the list.
  TStringList inputs_, outputs_;
  bool namesRead_ = false;
  // The last error's text, to leave out the log line that repeats it.
  std::string lastError_;
  std::vector<std::string> leftOut_;
};
