#include "cell_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qltest {

namespace {

constexpr Rgb kVga[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

std::string Hex(Rgb colour) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.r, colour.g, colour.b);
  return text;
}

bool Near(Rgb a, Rgb b, int slack) {
  return std::abs(a.r - b.r) <= slack && std::abs(a.g - b.g) <= slack &&
         std::abs(a.b - b.b) <= slack;
}

// How much ink a reference pixel holds, 0 to 1: its brightest channel.
double Ink(Rgb pixel) {
  return std::max({pixel.r, pixel.g, pixel.b}) / 255.0;
}

// How far a pixel lies from `bg` towards `fg`, 0 to 1, along the channel where they differ most.
double Towards(Rgb pixel, Rgb fg, Rgb bg) {
  const int dr = fg.r - bg.r, dg = fg.g - bg.g, db = fg.b - bg.b;
  const int ar = std::abs(dr), ag = std::abs(dg), ab = std::abs(db);
  if (ar >= ag && ar >= ab) return ar == 0 ? 0 : (pixel.r - bg.r) / static_cast<double>(dr);
  if (ag >= ab) return (pixel.g - bg.g) / static_cast<double>(dg);
  return (pixel.b - bg.b) / static_cast<double>(db);
}

}  // namespace

Rgb VgaColour(int pc_colour) {
  return kVga[pc_colour & 15];
}

CellBox CellGrid::Box(int row, int col) const {
  auto at = [](double x) { return static_cast<int>(std::lround(x)); };
  return {at(left + (col - 1) * width), at(top + (row - 1) * height), at(left + col * width),
          at(top + row * height)};
}

std::string CellMismatch(const Image& shot, CellBox box, const Image& reference,
                         CellBox reference_box, Rgb fg, Rgb bg, bool exact) {
  const int width = std::min(box.x1 - box.x0, reference_box.x1 - reference_box.x0);
  const int height = std::min(box.y1 - box.y0, reference_box.y1 - reference_box.y0);
  if (box.x1 > shot.width || box.y1 > shot.height) return "the cell lies outside the picture";
  auto ink_at = [&](int x, int y) {
    return Ink(reference.At(reference_box.x0 + x, reference_box.y0 + y));
  };
  int judged = 0, disagreeing = 0;
  double most_ink = 0;        // in the cell, from its background towards its foreground
  double most_reference = 0;  // in the reference
  Rgb most_inked;
  bool has_ink = false;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb pixel = shot.At(box.x0 + x, box.y0 + y);
      const double ink = ink_at(x, y);
      const std::string where = " at (" + std::to_string(x) + "," + std::to_string(y) + ")";
      if (exact) {
        const Rgb wanted = ink > 0 ? fg : bg;
        if (pixel != wanted) return "pixel " + Hex(pixel) + " where " + Hex(wanted) + where;
        continue;
      }
      // Anti-aliased edges may spill a pixel into the next cell: the rim is not judged.
      if (x == 0 || y == 0 || x == width - 1 || y == height - 1) continue;
      // Away from any ink, the background is the palette's to the letter.
      bool near_ink = false;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx)
          near_ink = near_ink || ink_at(x + dx, y + dy) > 0;
      }
      if (!near_ink && !Near(pixel, bg, 2))
        return "background " + Hex(pixel) + " where " + Hex(bg) + where;
      if (fg == bg) continue;
      // Every other pixel is a blend of the two colours, and no other.
      const double toward = std::clamp(Towards(pixel, fg, bg), 0.0, 1.0);
      const Rgb blend{static_cast<std::uint8_t>(std::lround(bg.r + toward * (fg.r - bg.r))),
                      static_cast<std::uint8_t>(std::lround(bg.g + toward * (fg.g - bg.g))),
                      static_cast<std::uint8_t>(std::lround(bg.b + toward * (fg.b - bg.b)))};
      if (!Near(pixel, blend, 24))
        return Hex(pixel) + " is no blend of " + Hex(fg) + " and " + Hex(bg) + where;
      if (toward > most_ink) {
        most_ink = toward;
        most_inked = pixel;
      }
      most_reference = std::max(most_reference, ink);
      // Where the reference is sure, the cell agrees: ink where it inks, none where it has none.
      if (ink > 0.75 || ink < 0.25) {
        ++judged;
        has_ink = has_ink || ink > 0.75;
        disagreeing += (ink > 0.75) != (toward > 0.5);
      }
    }
  }
  if (exact) return {};
  if (disagreeing * 50 > judged) {
    return std::to_string(disagreeing) + " of " + std::to_string(judged) +
           " pixels disagree with the glyph";
  }
  // The darkest ink is as full as the reference's: a foreground of the wrong brightness fails.
  if (has_ink && most_ink < most_reference - 0.12)
    return "the ink is at most " + Hex(most_inked) + ", short of " + Hex(fg);
  return {};
}

}  // namespace qltest
