/*
 * Compares the devices asked for with those present in the same direction and builds a notice for
 * one without a match. A single edit distance serves both steps: zero means the device is present,
 * and the same measure ranks the present names listed in the notice. No state is kept between
 * calls, and the texts are returned to the caller, not printed.
 */
#include "tools/qv/AbsentDevices.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The edit distance of two texts, letter case ignored.
std::size_t distance(const std::string& a, const std::string& b) {
  // One row stands in for the whole table: before round i, row[j] is the cost of turning the first
  // i - 1 characters of a into the first j of b. For "ab" and "b" it goes 0 1, then 1 1, then 2 1,
  // so the distance is 1.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous round's row[j - 1], which is already overwritten by the time column j
    // needs it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t change = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, change});
      diagonal = above;
    }
  }
  return row[b.size()];
}

bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && distance(a, b) == 0;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

std::vector<std::string> ClosestFirst(const std::string& name, std::vector<std::string> names) {
  std::vector<std::pair<std::size_t, std::string>> ranked;
  ranked.reserve(names.size());
  for (std::string& each : names) ranked.emplace_back(distance(name, each), std::move(each));
  // Compares the distances alone; comparing whole pairs would put equally close names in
  // alphabetical order.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  names.clear();
  for (auto& [rank, each] : ranked) names.push_back(std::move(each));
  return names;
}

std::vector<std::string> AbsentDeviceNotices(const std::vector<QvArguments::Device>& asked,
                                             const std::vector<std::string>& presentInputs,
                                             const std::vector<std::string>& presentOutputs) {
  std::vector<std::string> notices;
  for (const QvArguments::Device& device : asked) {
    const std::vector<std::string>& present = device.input ? presentInputs : presentOutputs;
    const bool found = std::any_of(present.begin(), present.end(), [&](const std::string& name) {
      return sameName(name, device.name);
    });
    if (found) continue;
    const char* kind = device.input ? "input" : "output";
    std::string text = std::string("MIDI ") + kind + " " + quoted(device.name) +
                       " is not present; qv opens it when it appears. ";
    if (present.empty()) {
      text += std::string("No MIDI ") + kind + " is present now.";
    } else {
      text += std::string("Present now (") + device.option + " takes these names): ";
      const std::vector<std::string> closest = ClosestFirst(device.name, present);
      for (std::size_t i = 0; i < closest.size(); ++i) {
        text += (i > 0 ? ", " : "") + quoted(closest[i]);
      }
    }
    notices.push_back(text);
  }
  return notices;
}
