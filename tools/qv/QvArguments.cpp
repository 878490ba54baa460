/*
 * Turns qv's command line into a QvArguments, or throws QvUsageError at the first thing found
 * wrong. One pass sorts the words into qv's own options, application options copied on with their
 * values, and candidates for the project. Rules that need the whole line, such as one project at
 * most or no project with --list, are checked after that pass. Application options are looked up
 * in a single table, whose rows also decide whether a value must follow and how it is checked.
 */
#include "tools/qv/QvArguments.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace {

// What an application option takes after it.
enum class Takes { kNothing, kFile, kDevice, kNumber };

// The word is kept without its dash or slash, so lookups drop the argument's first character.
struct ApplicationOption {
  const char* word;
  Takes takes;
};

// The words of the application's command line.
constexpr ApplicationOption kApplicationOptions[] = {
    {"silent", Takes::kNothing},    {"nosilent", Takes::kNothing},
    {"verbose", Takes::kNothing},   {"timedebug", Takes::kNothing},
    {"debug", Takes::kNothing},     {"nodebug", Takes::kNothing},
    {"close", Takes::kNothing},     {"settings", Takes::kFile},
    {"project", Takes::kFile},      {"addproject", Takes::kFile},
    {"midiin", Takes::kDevice},     {"midiout", Takes::kDevice},
    {"ymidi", Takes::kNumber},      {"ymidiAtLeast", Takes::kNumber},
    {"install", Takes::kNothing},   {"autostart", Takes::kNothing},
    {"uninstall", Takes::kNothing}, {"noautostart", Takes::kNothing},
};

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, hence the casts for bytes above
    // 0x7F.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The option an argument names, as the application reads it: "-" or "/"
// and a word of the table.
std::optional<ApplicationOption> applicationOption(std::string_view argument) {
  // A slash alone makes no option: "/home/me/a.yqvp" matches no word of the table, so the caller
  // goes on to treat it as the project.
  if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) return std::nullopt;
  for (const ApplicationOption& option : kApplicationOptions) {
    if (sameWord(argument.substr(1), option.word)) return option;
  }
  return std::nullopt;
}

const char* argumentName(Takes takes) {
  switch (takes) {
    case Takes::kFile: return "a file name";
    case Takes::kDevice: return "a MIDI device name (qv --list shows them)";
    case Takes::kNumber: return "a number";
    case Takes::kNothing: break;
  }
  return "nothing";
}

bool namesProject(std::string_view argument) {
  const std::optional<ApplicationOption> option = applicationOption(argument);
  // Of the words that take a file, only "settings" does not name a project. A new word with
  // Takes::kFile counts as a project unless it is excluded here too.
  return option && option->takes == Takes::kFile && !sameWord(argument.substr(1), "settings");
}

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && sameWord(text.substr(text.size() - end.size()), end);
}

// The number of virtual ports the application accepts.
constexpr int kMaxVirtualPorts = 5;

// A value -ymidi takes: decimal digits of a number from 0 to 5.
bool isPortCount(std::string_view value) {
  if (value.empty()) return false;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
  }
  // Leading zeros are ignored: in "005" the first other digit is at index 2, the last one, and 5
  // is in range. "10" fails because its 1 is not the last digit, and "000" has no other digit and
  // means 0.
  const size_t first = value.find_first_not_of('0');
  return first == std::string_view::npos ||
         (first == value.size() - 1 && value[first] <= '0' + kMaxVirtualPorts);
}

// The value after an option that takes one: refused when it is an option
// word, or no number of virtual ports where one belongs.
void checkValue(const std::string& option, Takes takes, const std::string& value) {
  // Only known words and two dashes are refused, so a device or file name such as "-x" passes. A
  // lone "--" is refused as well, which keeps it from being swallowed as a value.
  if (applicationOption(value) || value.starts_with("--")) {
    throw QvUsageError(option + " needs " + argumentName(takes) + ", not the option " + value);
  }
  if (takes == Takes::kNumber && !isPortCount(value)) {
    throw QvUsageError(option + " takes a number of virtual ports from 0 to " +
                       std::to_string(kMaxVirtualPorts) + ", not " + value);
  }
}

}  // namespace

QvArguments ParseQvArguments(const std::vector<std::string>& arguments) {
  QvArguments parsed;
  bool list = false;
  bool projectOption = false;
  std::vector<std::string> projects;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Help and version return at once: what follows them is not checked, while an error before
    // them has already been thrown.
    if (argument == "--help" || argument == "-h") {
      parsed.action = QvArguments::Action::kHelp;
      return parsed;
    }
    if (argument == "--version") {
      parsed.action = QvArguments::Action::kVersion;
      return parsed;
    }
    if (argument == "--list") {
      list = true;
    } else if (argument == "--midi") {
      parsed.midiRecords = true;
    } else if (argument == "--quiet") {
      parsed.quiet = true;
    } else if (argument == "--") {
      // With "--" at index i, the project must be the last argument, at i + 1. Stepping i over it
      // keeps a name such as "--list" from being read as an option.
      if (i + 2 != arguments.size()) throw QvUsageError("-- must be followed by the project alone");
      projects.push_back(arguments[++i]);
    } else if (argument.starts_with("--")) {
      throw QvUsageError("unknown option: " + argument);
    } else if (const std::optional<ApplicationOption> option = applicationOption(argument)) {
      parsed.applicationArguments.push_back(argument);
      if (option->takes != Takes::kNothing) {
        if (i + 1 == arguments.size()) {
          throw QvUsageError(argument + " needs " + argumentName(option->takes));
        }
        // Stepping i here consumes the value, so the loop does not take it for the project.
        const std::string& value = arguments[++i];
        checkValue(argument, option->takes, value);
        parsed.applicationArguments.push_back(value);
        if (option->takes == Takes::kDevice) {
          parsed.devices.push_back({sameWord(argument.substr(1), "midiin"), argument, value});
        }
      }
      projectOption = projectOption || namesProject(argument);
    } else if (argument.starts_with("-")) {
      throw QvUsageError("unknown option: " + argument);
    } else {
      projects.push_back(argument);
    }
  }
  // An empty name (a shell variable left unset) would run with no project.
  if (std::find(projects.begin(), projects.end(), "") != projects.end()) {
    throw QvUsageError("an empty argument where the project file belongs");
  }
  // The message names the second project, the first word that was too many.
  if (projects.size() > 1) throw QvUsageError("more than one project: " + projects[1]);
  if (!projects.empty() && projectOption) {
    throw QvUsageError("the project is named twice: by -project or -addproject and as " +
                       projects[0]);
  }
  if (list && !projects.empty()) throw QvUsageError("--list loads no project: " + projects[0]);
  // A project file right after -midiin or -midiout, and none after it: the
  // device name was left out.
  if (!list && projects.empty() && !projectOption) {
    // For example, "-midiin song.yqvp" leaves no project and a device called "song.yqvp". With a
    // project named elsewhere, or with --list, such a device name is accepted.
    for (const QvArguments::Device& device : parsed.devices) {
      if (endsWith(device.name, ".yqvp")) {
        throw QvUsageError(device.name + " is a project file, not a MIDI device: write " +
                           device.option + " NAME, and the project last");
      }
    }
  }
  if (list) parsed.action = QvArguments::Action::kList;
  if (!projects.empty()) parsed.projectFile = projects[0];
  return parsed;
}
