// Typed answers: one text item per line, or one whole number, with the refusals
// "Redo from start" and "Overflow". The parsing is pure; the loops work on the console.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "line_editor.h"

namespace ql {

// --- parsing ---

// The item an answer line holds: blanks skipped, a quoted item up to its closing quote, else up
// to a comma with trailing blanks removed. Nothing when the line must be typed again (a comma
// outside quotes, or anything but blanks after the item).
std::optional<std::string> ParseAnswerItem(std::string_view line);

struct NumberAnswer {
  enum class Result { kNumber, kRedo, kOverflow };
  Result result = Result::kRedo;
  int value = 0;
};

// One whole number from -32768 to 32767: blanks around it ignored, an empty line is 0, a
// fraction goes to the nearest whole number (a half to the even one), and &H hex, &O or &
// octal up to 16 bits (&H8000-&HFFFF are the negative numbers, as 16-bit words).
NumberAnswer ParseNumberAnswer(std::string_view line);

// --- asking ---

inline constexpr std::string_view kRedoFromStart = "Redo from start";
inline constexpr std::string_view kOverflowMessage = "Overflow";

// Reads one answer at the cursor in the colour in effect, with no prompt.
std::string ReadAnswer(Console& console);
// Writes the prompt at the cursor, then reads an answer right after it.
std::string AskAnswer(Console& console, std::string_view prompt);
// Writes the prompt, then reads one whole number.
int AskNumber(Console& console, std::string_view prompt);

}  // namespace ql
