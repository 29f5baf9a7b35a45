// PNG files as pixels, for the tests that look at what ansilove and Chromium drew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qltest {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // row after row
  const Rgb& At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// Decodes a non-interlaced PNG of 8-bit grey, RGB or RGBA (alpha dropped), or of palette
// indices of 1, 2, 4 or 8 bits. Throws std::runtime_error for anything else.
Image DecodePng(const std::string& bytes);

}  // namespace qltest
