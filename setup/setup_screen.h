// The setup program's screen: a grey header band with the title and a credit line, the patterned
// blue background, and the shadowed box in which the questions are answered.
#pragma once

#include <cstdint>
#include <string_view>

#include "screen.h"

namespace ql {

inline constexpr std::string_view kSetupTitle = "Quotaline v1.0 SETUP";
// Our wording; it stands on row 2 from column 21, so it may take at most 60 columns.
inline constexpr std::string_view kSetupCredit =
    "Writes QUOTALIN.CFG for the Quotaline bulletin maker";

inline constexpr std::uint8_t kLightShade = 0xB0;
inline constexpr std::uint8_t kSingleBar = 0xC4;
inline constexpr std::uint8_t kSingleSide = 0xB3;
inline constexpr std::uint8_t kSingleTopLeft = 0xDA;
inline constexpr std::uint8_t kSingleTopRight = 0xBF;
inline constexpr std::uint8_t kSingleBottomLeft = 0xC0;
inline constexpr std::uint8_t kSingleBottomRight = 0xD9;

// Draws the whole picture from scratch, whatever the screen showed before. Afterwards the
// scrolling region is rows 3-25, the cursor is hidden at row 15, column 1, the colour is 1 on 1
// and the border colour 0.
void DrawSetupScreen(Screen& screen);

}  // namespace ql
