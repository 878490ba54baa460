/*
 * Turns the value of a service's environment variable into a back end choice. ReadBackendChoice
 * fetches the value and has ParseBackendChoice interpret it; a value that names nothing is
 * reported on standard error and becomes kAuto. Nothing is cached, so each call reads the
 * environment again.
 */
#include "sys/ServiceBackend.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace sys::backend {
namespace {

// Only text is folded, so word must be lower case: "JACK" matches "jack", but no text matches
// "Jack".
bool equalsIgnoringCase(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<BackendChoice> ParseBackendChoice(const char* value, const char* realName) {
  if (value == nullptr) return BackendChoice::kAuto;
  const std::string_view text(value);
  if (text.empty() || equalsIgnoringCase(text, "auto")) return BackendChoice::kAuto;
  if (equalsIgnoringCase(text, "inprocess")) return BackendChoice::kInProcess;
  if (equalsIgnoringCase(text, realName)) return BackendChoice::kReal;
  return std::nullopt;
}

BackendChoice ReadBackendChoice(const BackendSwitch& which) {
  const char* value = std::getenv(which.variable);
  if (const std::optional<BackendChoice> asked = ParseBackendChoice(value, which.realName))
    return *asked;
  // value is not null here, since null already parsed as kAuto.
  std::fprintf(stderr,
               "%s=\"%s\" is none of %s, inprocess and auto; choosing the %s automatically\n",
               which.variable, value, which.realName, which.service);
  return BackendChoice::kAuto;
}

}  // namespace sys::backend
