/*
 * Turns on record types in the application's event queue, then drains the queue's buffer and
 * prints a line or an indented block for a record, according to its type. Enable comes first,
 * since it decides which types are switched on; PrintWaiting is then called repeatedly and returns
 * once the buffer is empty. Printing carries state from one record to the next: the last error's
 * text suppresses the log line that repeats it, and a device list change makes the cached names
 * stale for the MIDI records after it.
 */
#include "tools/qv/FeedPrinter.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "app/QVHighLevel.h"
#include "engine/EventRingBuffer.h"
#include "engine/MYEventQueue.h"
#include "midi/MidiMessageNames.h"

namespace {

// The text on lines of its own after the first, indented, so that a
// message of several lines stays one record to the eye.
std::string indentedLines(std::string_view text) {
  std::string lines;
  size_t start = 0;
  // The bound includes text.size(), so an empty text still makes one pass and a final newline
  // yields a last, empty line. "a\r\nb" becomes "a", a newline, two spaces and "b".
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    if (start > 0) lines += "\n  ";
    lines += line;
    start = end + 1;
  }
  return lines;
}

// "Note On ch.1: C4 (#60), vel 100" for "90 3C 64".
std::string messageName(const std::string& bytes) {
  std::string digits;
  for (char c : bytes) {
    if (c != ' ') digits += c;
  }
  return GetMidiStringName(digits, true);
}

}  // namespace

FeedPrinter::FeedPrinter(QVHighLevel& master, Options options)
    : master_(master), options_(options) {}

bool FeedPrinter::Enable() {
  TMYEventQueue& queue = master_.GetEventQueue();
  bool enabled = queue.SetEventTypeEnabled(etError, true);
  if (options_.log) {
    for (int32_t type : {etLogMessage, etLogInAction, etLogOutAction, etLogRule}) {
      // The call stands before && so that the remaining types are still switched on after one has
      // failed.
      enabled = queue.SetEventTypeEnabled(type, true) && enabled;
    }
  }
  if (options_.midiRecords) {
    for (int32_t type : {etMidiIn, etMidiOut, etMidiDeviceListChanged}) {
      enabled = queue.SetEventTypeEnabled(type, true) && enabled;
    }
  }
  return enabled;
}

int FeedPrinter::PrintWaiting() {
  TGUICallbacks& buffer = master_.GetEventQueue().GetEventBuffer();
  TGUIEventRecord record;
  int errors = 0;
  while (buffer.readMessage(record)) {
    buffer.removeReadMessage();
    if (record.type == etError) ++errors;
    print(record);
  }
  std::fflush(stdout);
  return errors;
}

void FeedPrinter::LeaveOut(const std::string& text) {
  if (!text.empty()) leftOut_.push_back(text);
}

void FeedPrinter::print(const TGUIEventRecord& record) {
  const std::string text = indentedLines(record.text);
  switch (record.type) {
    case etError:
      std::printf("error: %s\n", text.c_str());
      // Flushed before the copy goes to standard error, so that lines printed earlier come out
      // ahead of it when both streams share a terminal.
      std::fflush(stdout);
      if (options_.errorsToStandardError) std::fprintf(stderr, "error: %s\n", text.c_str());
      // Keeps the raw text, not the indented one, because the log record is compared in its raw
      // form.
      lastError_ = record.text;
      break;
    case etLogMessage:
      // An error message of the application object is also a log line.
      if (record.text == lastError_) {
        // Forgotten after one match, so a later log line with the same text is printed.
        lastError_.clear();
        break;
      }
      if (std::find(leftOut_.begin(), leftOut_.end(), record.text) != leftOut_.end()) break;
      std::printf("%s\n", text.c_str());
      break;
    case etLogInAction:
    case etLogOutAction:
    case etLogRule: {
      const char* kind = record.type == etLogInAction    ? "IN  "
                         : record.type == etLogOutAction ? "OUT "
                                                         : "RULE";
      std::printf("%s %02d.%02d: %s\n", kind, record.value2, record.value3, text.c_str());
      break;
    }
    case etMidiIn:
    case etMidiOut: {
      const bool input = record.type == etMidiIn;
      std::printf("MIDI %s \"%s\": %s  %s\n", input ? "in  from" : "out to  ",
                  deviceName(input, record.value1).c_str(), record.text.c_str(),
                  messageName(record.text).c_str());
      break;
    }
    // Just marks the names stale; deviceName reads them again at the next MIDI record.
    case etMidiDeviceListChanged: namesRead_ = false; break;
    default: break;
  }
}

std::string FeedPrinter::deviceName(bool input, int32_t index) {
  TStringList& names = input ? inputs_ : outputs_;
  // An index past the end also forces a new read, in case the list grew before its change record
  // was handled. Both directions are read together because one flag covers them.
  if (!namesRead_ || index >= names.GetCount()) {
    master_.Facade().getDeviceList(inputs_, true, false, false);
    master_.Facade().getDeviceList(outputs_, false, false, false);
    namesRead_ = true;
  }
  // Still out of range after the read, or negative: the number stands in for the name, as in
  // "device 7".
  if (index < 0 || index >= names.GetCount()) return "device " + std::to_string(index);
  return names.GetString(index);
}
