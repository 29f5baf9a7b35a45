// The answer line with its echo, and the waits for a key, on a Console.
#pragma once

#include <cstddef>
#include <string>

#include "console.h"

namespace ql {

// Longest answer line; a key that would add one more rings the bell.
inline constexpr std::size_t kMaxAnswerLength = 255;

// One answer line typed at the cursor, echoed in the current colour (wrapping and scrolling like
// printed text); Backspace deletes; Enter moves the cursor to column 1 of the next row.
std::string ReadLine(Console& console);

// Waits `seconds`; a key ends the wait early and stays for the next read.
void PauseForKey(Console& console, int seconds);

// Waits for one key and takes it; the end of the input ends the wait too.
void WaitForAnyKey(Console& console);

}  // namespace ql
