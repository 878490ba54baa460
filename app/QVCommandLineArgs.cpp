/*
 * Holds one argument list, which both Set forms replace, and answers each switch through scan,
 * which walks the list only while that switch's atomic is still unknown.
 */
#include "app/QVCommandLineArgs.h"

#include "base/UString.h"

namespace {

bool isOptionMark(char c) { return c == '-' || c == '/'; }

}  // namespace

bool TQVCommandLineArgs::IsOption(const std::string& argument, const std::string& word) {
  return !argument.empty() && isOptionMark(argument[0]) &&
         CompareText(argument.substr(1), word) == 0;
}

void TQVCommandLineArgs::Set(const TStringList& list) { arguments_.Assign(list); }

void TQVCommandLineArgs::Set(const std::string& text) {
  TStringList split;
  std::string argument;
  bool inQuotes = false;
  bool started = false;
  for (const char c : text) {
    if (c == '"') {
      inQuotes = !inQuotes;
      started = true;
    } else if (inQuotes || static_cast<unsigned char>(c) >= '!') {
      // The unsigned cast in the condition keeps bytes from 0x80 up, as in UTF-8 text; as signed
      // chars they would be negative and split the argument.
      argument += c;
      started = true;
    } else {
      if (started && !argument.empty()) {
        split.Add(argument);
        argument.clear();
      }
      started = false;
    }
  }
  // The last argument has no separator after it, so it is added here, also when a quote was left
  // open.
  if (!argument.empty()) split.Add(argument);
  arguments_.Assign(split);
}

void TQVCommandLineArgs::SettleSilent() {
  int32_t unknown = kUnknown;
  // The exchange succeeds only while the state is unknown, so an answer already stored stays.
  silent_.compare_exchange_strong(unknown, kAbsent);
}

bool TQVCommandLineArgs::scan(std::atomic<int32_t>& state, const std::string& word, bool prefix) {
  const int32_t known = state.load();
  if (known != kUnknown) return known == kPresent;
  bool found = false;
  for (int i = 0; i < arguments_.GetCount() && !found; ++i) {
    const std::string& argument = arguments_.GetString(i);
    found = prefix ? !argument.empty() && isOptionMark(argument[0]) &&
                         StrStartsWith(argument.substr(1), word, true)
                   : IsOption(argument, word);
  }
  state.store(found ? kPresent : kAbsent);
  return found;
}
