// Test support for the X11 back ends: an independent client's view of an X
// server, a screenshot of the root window taken with xwd (x11-apps) and
// decoded to RGB.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;

// The root window as xwd sees it: width x height pixels, RGB.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;

  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

namespace xvfb_detail {

inline uint32_t field(const std::string& data, size_t index) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + index * 4;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline uint8_t channel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = __builtin_ctz(mask);
  const uint32_t value = (pixel & mask) >> shift;
  const int bits = __builtin_popcount(mask);
  return static_cast<uint8_t>(bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
}

}  // namespace xvfb_detail

// Runs "xwd -root -silent" on the display and decodes its output (ZPixmap,
// 24 or 32 bits a pixel, either byte order). False with the reason.
inline bool takeScreenshot(const std::string& display, Screenshot* shot, std::string* error) {
  TempDir temp("qv_xwd");
  if (!temp.made()) {
    *error = "no temporary directory";
    return false;
  }
  std::string out = temp.path("root.xwd");
  char program[] = "xwd";
  char root[] = "-root";
  char silent[] = "-silent";
  char displayFlag[] = "-display";
  char outFlag[] = "-out";
  std::string displayName = display;
  char* argv[] = {program, root,       silent, displayFlag, displayName.data(),
                  outFlag, out.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "xwd", nullptr, nullptr, argv, environ) != 0) {
    *error = "xwd cannot be started (scripts/deps.sh installs x11-apps)";
    return false;
  }
  int status = 0;
  waitpid(child, &status, 0);
  const std::string data = readWholeFile(out);
  using xvfb_detail::field;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || data.size() < 100) {
    *error = "xwd failed";
    return false;
  }
  const uint32_t headerSize = field(data, 0);
  const uint32_t format = field(data, 2);
  const uint32_t width = field(data, 4);
  const uint32_t height = field(data, 5);
  const uint32_t byteOrder = field(data, 7);
  const uint32_t bitsPerPixel = field(data, 11);
  const uint32_t bytesPerLine = field(data, 12);
  const uint32_t masks[3] = {field(data, 14), field(data, 15), field(data, 16)};
  const uint32_t colours = field(data, 19);
  const size_t pixels = static_cast<size_t>(headerSize) + static_cast<size_t>(colours) * 12;
  if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) ||
      data.size() < pixels + static_cast<size_t>(bytesPerLine) * height) {
    *error = "unexpected xwd image";
    return false;
  }
  shot->width = static_cast<int>(width);
  shot->height = static_cast<int>(height);
  shot->rgb.clear();
  const size_t bytes = bitsPerPixel / 8;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + pixels +
                      y * bytesPerLine + x * bytes;
      uint32_t value = 0;
      for (size_t b = 0; b < bytes; ++b) {
        const size_t shift = byteOrder == 0 ? b * 8 : (bytes - 1 - b) * 8;
        value |= uint32_t{p[b]} << shift;
      }
      for (uint32_t mask : masks) shot->rgb.push_back(xvfb_detail::channel(value, mask));
    }
  }
  return true;
}
