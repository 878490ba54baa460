// The command line of qv: its own options (two dashes), the application's
// options (one dash or a slash, handed on unchanged) and the project file.
//
//   qv [--midi] [--quiet] [application options] [project.yqvp]
//   qv --list [application options]
//   qv --help | --version
//
// The application's options are the words its command line knows, in any
// letter case; the check here makes sure that each is one of them, that
// those taking an argument have one that is no option word, that a number of
// virtual ports is 0 to 5, and that the project file is not taken for a
// device name, so that a mistyped option ends qv instead of running a
// project the user did not ask for. What the options do is the
// application's business. The one argument that is no option and no
// option's argument is the project; "--" makes the argument after it the
// project whatever it looks like.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

struct QvArguments {
  enum class Action { kRun, kList, kHelp, kVersion };
  Action action = Action::kRun;
  bool midiRecords = false;  // --midi: the MIDI in and out records too
  bool quiet = false;        // --quiet: error records only
  // For the application, in the order given, without the project.
  std::vector<std::string> applicationArguments;
  std::string projectFile;  // empty when none was named
  // The MIDI devices -midiin and -midiout name, in the order given.
  struct Device {
    bool input = true;
    std::string option;  // as typed
    std::string name;
  };
  std::vector<Device> devices;
};

// A wrong command line; the text says what is wrong.
struct QvUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws QvUsageError.
QvArguments ParseQvArguments(const std::vector<std::string>& arguments);
