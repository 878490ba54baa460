// Fuzz driver: the command line of qv, the live host (ParseQvArguments,
// tools/qv/QvArguments.h), as main hands it the arguments after the
// program's name.
//
// Input: the arguments, separated by zero bytes (as argv holds them: none
// contains a zero byte; empty ones are kept).
//
// Must hold: the parser returns or throws QvUsageError with a text, nothing
// else; it gives the same answer twice. Help and version come only from
// their options, the switches --midi and --quiet only from theirs. The
// application's arguments are the input's, in their order (a subsequence),
// and the project one of the input's arguments. Run again on what it gave
// for a run (the application's arguments, then "--" and the project), the
// parser gives the same application arguments and project.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "tools/qv/QvArguments.h"

namespace {

std::vector<std::string> argumentsOf(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      arguments.emplace_back();
    else
      arguments.back() += static_cast<char>(data[i]);
  }
  return arguments;
}

std::string joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += argument + '\n';
  return text;
}

// The parse's outcome, as one text: the answer, or the error's text.
struct Outcome {
  bool parsed = false;
  QvArguments arguments;
  std::string error;
};

Outcome parse(const std::vector<std::string>& arguments) {
  Outcome outcome;
  try {
    outcome.arguments = ParseQvArguments(arguments);
    outcome.parsed = true;
  } catch (const QvUsageError& error) {
    outcome.error = error.what();
    fuzz::Check(!outcome.error.empty(), "a wrong command line is told with a text");
  } catch (const std::exception& error) {
    fuzz::Fail("only a usage error leaves the parser", joined(arguments), error.what());
  } catch (...) {
    fuzz::Fail("only a usage error leaves the parser", joined(arguments), std::string());
  }
  return outcome;
}

bool holds(const std::vector<std::string>& arguments, const std::string& wanted) {
  for (const std::string& argument : arguments)
    if (argument == wanted) return true;
  return false;
}

bool isSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  size_t at = 0;
  for (const std::string& argument : whole) {
    if (at < part.size() && part[at] == argument) ++at;
  }
  return at == part.size();
}

bool same(const QvArguments& first, const QvArguments& second) {
  return first.action == second.action && first.midiRecords == second.midiRecords &&
         first.quiet == second.quiet && first.applicationArguments == second.applicationArguments &&
         first.projectFile == second.projectFile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> arguments = argumentsOf(data, size);
  const Outcome outcome = parse(arguments);
  const Outcome again = parse(arguments);
  fuzz::Check(outcome.parsed == again.parsed && outcome.error == again.error &&
                  (!outcome.parsed || same(outcome.arguments, again.arguments)),
              "the same command line gets the same answer");
  if (!outcome.parsed) return 0;

  const QvArguments& parsed = outcome.arguments;
  using Action = QvArguments::Action;
  if (parsed.action == Action::kHelp)
    fuzz::Check(holds(arguments, "--help") || holds(arguments, "-h"), "help only when asked");
  if (parsed.action == Action::kVersion)
    fuzz::Check(holds(arguments, "--version"), "the version only when asked");
  if (parsed.midiRecords) fuzz::Check(holds(arguments, "--midi"), "--midi only when given");
  if (parsed.quiet) fuzz::Check(holds(arguments, "--quiet"), "--quiet only when given");
  fuzz::Check(isSubsequence(parsed.applicationArguments, arguments),
              "the application's arguments are the input's, in order");
  fuzz::Check(parsed.projectFile.empty() || holds(arguments, parsed.projectFile),
              "the project is one of the arguments");
  if (parsed.action != Action::kRun) return 0;

  std::vector<std::string> rebuilt = parsed.applicationArguments;
  if (!parsed.projectFile.empty()) {
    rebuilt.push_back("--");
    rebuilt.push_back(parsed.projectFile);
  }
  const Outcome reread = parse(rebuilt);
  if (!reread.parsed)
    fuzz::Fail("what a run was given parses again", joined(rebuilt), reread.error);
  fuzz::CheckEqual(joined(reread.arguments.applicationArguments),
                   joined(parsed.applicationArguments),
                   "the application's arguments read again are the same");
  fuzz::CheckEqual(reread.arguments.projectFile, parsed.projectFile,
                   "the project read again is the same");
  return 0;
}
