// Fuzz driver: the command line of the application object: the split of a
// command-line text into arguments (app/QVCommandLineArgs.h) and the
// two-pass option parser (TQVMaster::ParseCommands, app/QVCommandLine.cpp),
// run on the initialised object, where the settings and project options
// only name their files.
//
// Must hold: the arguments split from a text are not empty, hold every
// byte of the text but the double quotes and the blanks and control bytes
// outside them, and split again to themselves when each is quoted and
// joined by blanks. The parser leaves the arguments it does not know, in
// their order, and none of its own options; an option that needs a file
// name, a device or a number and is the last argument (not taken as the
// argument of an option before it) is reported.
//
// The MIDI manager keeps a slot for every device an option names, for the
// life of the process; once it holds kManagerCap slots the driver drops the
// MIDI device options from its inputs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzApp.h"
#include "FuzzSupport.h"
#include "app/QVCommandLineArgs.h"
#include "base/TStringList.h"
#include "engine/MYEventQueue.h"
#include "midi/MidiManager.h"

namespace {

constexpr int32_t kManagerCap = 200;

const char* const kModeOptions[] = {"silent",    "nosilent", "verbose",
                                    "timedebug", "debug",    "nodebug"};
const char* const kActionOptions[] = {"close",   "settings",  "project",   "addproject",
                                      "midiin",  "midiout",   "ymidi",     "ymidiAtLeast",
                                      "install", "autostart", "uninstall", "noautostart"};

bool isAnOption(const std::string& argument) {
  for (const char* word : kModeOptions)
    if (TQVCommandLineArgs::IsOption(argument, word)) return true;
  for (const char* word : kActionOptions)
    if (TQVCommandLineArgs::IsOption(argument, word)) return true;
  return false;
}

bool isMidiDeviceOption(const std::string& argument) {
  return TQVCommandLineArgs::IsOption(argument, "midiin") ||
         TQVCommandLineArgs::IsOption(argument, "midiout");
}

bool takesArgument(const std::string& argument) {
  for (const char* word :
       {"settings", "project", "addproject", "midiin", "midiout", "ymidi", "ymidiAtLeast"}) {
    if (TQVCommandLineArgs::IsOption(argument, word)) return true;
  }
  return false;
}

std::vector<std::string> linesOf(const TStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.GetCount(); ++i) lines.push_back(list.GetString(i));
  return lines;
}

void checkSplit(const std::string& text, const std::vector<std::string>& arguments) {
  std::string kept;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted || static_cast<unsigned char>(c) > ' ') {
      kept += c;
    }
  }
  std::string joined;
  std::string requoted;
  for (const std::string& argument : arguments) {
    fuzz::Check(!argument.empty(), "an argument is not empty");
    joined += argument;
    requoted += "\"" + argument + "\" ";
  }
  fuzz::CheckEqual(kept, joined, "the arguments hold the text but quotes and separators");
  TQVCommandLineArgs again;
  again.Set(requoted);
  if (linesOf(again.Get()) != arguments) {
    fuzz::Fail("quoted arguments split to themselves", requoted,
               linesOf(again.Get()).empty() ? std::string() : linesOf(again.Get())[0]);
  }
}

// Whether left is what stays of arguments: a subsequence, in order.
bool subsequence(const std::vector<std::string>& left, const std::vector<std::string>& arguments) {
  size_t at = 0;
  for (const std::string& argument : arguments) {
    if (at < left.size() && left[at] == argument) ++at;
  }
  return at == left.size();
}

void checkMissingArgument(const std::vector<std::string>& arguments,
                          const std::vector<TGUIEventRecord>& feed) {
  std::vector<std::string> afterModes;
  for (const std::string& argument : arguments) {
    bool mode = false;
    for (const char* word : kModeOptions)
      mode = mode || TQVCommandLineArgs::IsOption(argument, word);
    if (!mode) afterModes.push_back(argument);
  }
  // Pass 2 takes an option's argument with it, whatever that argument is:
  // the last argument is looked at as an option unless an option before it
  // took it.
  size_t at = 0;
  while (at + 1 < afterModes.size()) at += takesArgument(afterModes[at]) ? 2 : 1;
  if (at + 1 != afterModes.size()) return;
  const std::string& last = afterModes.back();
  std::string expected;
  if (TQVCommandLineArgs::IsOption(last, "settings") ||
      TQVCommandLineArgs::IsOption(last, "project") ||
      TQVCommandLineArgs::IsOption(last, "addproject")) {
    expected = "Parameter " + last + " requires a filename argument.";
  } else if (isMidiDeviceOption(last)) {
    expected = "Parameter " + last + " requires a MIDI device argument.";
  } else if (TQVCommandLineArgs::IsOption(last, "ymidi") ||
             TQVCommandLineArgs::IsOption(last, "ymidiAtLeast")) {
    expected = "Parameter " + last + " requires a number argument.";
  } else {
    return;
  }
  for (const TGUIEventRecord& record : feed) {
    if (record.type == etError && record.text == expected) return;
  }
  fuzz::Fail("an option without its argument is reported", last, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QVHighLevel& master = fuzz::Application();
  const std::string text = fuzz::Text(data, size);
  TQVCommandLineArgs split;
  split.Set(text);
  std::vector<std::string> arguments = linesOf(split.Get());
  checkSplit(text, arguments);

  MidiManager* midi = MidiManager::instance();
  if (midi->GetDevCount(true) + midi->GetDevCount(false) >= kManagerCap) {
    std::erase_if(arguments, isMidiDeviceOption);
  }
  TStringList args;
  for (const std::string& argument : arguments) args.Add(argument);
  fuzz::TakeFeed();
  master.ParseCommands(args);
  const std::vector<std::string> left = linesOf(args);
  fuzz::Check(subsequence(left, arguments), "the parser leaves arguments in their order");
  for (const std::string& argument : left) {
    if (isAnOption(argument)) fuzz::Fail("the parser takes its own options", argument, text);
  }
  checkMissingArgument(arguments, fuzz::TakeFeed());
  return 0;
}
