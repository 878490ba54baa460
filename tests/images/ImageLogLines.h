// The image window's log in its tests: every line the form reports, in
// order.
#pragma once

#include <string>
#include <vector>

#include "images/ShowImageForm.h"

struct ImageLogLines {
  TShowImageLog sink() {
    return [this](const std::string& text) { lines.push_back(text); };
  }
  std::vector<std::string> lines;
};
