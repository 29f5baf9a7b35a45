/*
 * Turns typed lines into text items or 16-bit whole numbers, asking again until a line is
 * acceptable. The parsers touch no console: they report a refusal through an empty optional or a
 * result code, and the asking loops at the end act on it. Each loop reads a line, parses it, and
 * either returns the value or has the refusal written and starts over. Numbers split on a leading
 * ampersand, which selects the hex and octal reader instead of the decimal one.
 */
#include "answer.h"

#include <cmath>
#include <cstdlib>

namespace ql {

namespace {

// Only the space character counts as a blank here; a tab stays in the text and makes a number
// invalid.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return text;
}

bool AllBlanks(std::string_view text) {
  return TrimBlanks(text).empty();
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The 99 for a non-digit is above both bases in use, so the caller's single test against the base
// rejects letters and, in octal, 8 and 9 alike.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Digits of a base after "&H", "&O" or "&", as a 16-bit word.
NumberAnswer ParseWord(std::string_view digits, int base) {
  if (digits.empty()) return {};
  long value = 0;
  for (const char c : digits) {
    const int digit = DigitValue(c);
    if (digit >= base) return {};
    value = value * base + digit;
    // Testing after every digit keeps the value small, so a very long line cannot overflow the
    // long.
    if (value > 0xFFFF) {
      // Keep reading: a letter further on still makes the line a non-number.
      for (const char rest : digits) {
        if (DigitValue(rest) >= base) return {};
      }
      return {NumberAnswer::Result::kOverflow, 0};
    }
  }
  // Two's complement by hand: &HFFFF is 65535 - 65536 = -1, and &H8000 is -32768.
  const int word = static_cast<int>(value > 0x7FFF ? value - 0x10000 : value);
  return {NumberAnswer::Result::kNumber, word};
}

// A decimal number: sign, digits with an optional point, an optional exponent (E or D).
NumberAnswer ParseDecimal(std::string_view text) {
  // Rebuilt character by character so that strtod sees only this grammar, with D exponents turned
  // into e; "inf" or "0x10" never reach it.
  std::string canonical;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) canonical += text[i++];
  int mantissa_digits = 0;
  while (i < text.size() && IsDigit(text[i]))
    canonical += text[i++], ++mantissa_digits;
  if (i < text.size() && text[i] == '.') {
    canonical += text[i++];
    while (i < text.size() && IsDigit(text[i]))
      canonical += text[i++], ++mantissa_digits;
  }
  // "5." and ".5" pass, but a lone sign or point has no digits and is refused.
  if (mantissa_digits == 0) return {};
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    canonical += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) canonical += text[i++];
    int exponent_digits = 0;
    while (i < text.size() && IsDigit(text[i]))
      canonical += text[i++], ++exponent_digits;
    if (exponent_digits == 0) return {};
  }
  if (i != text.size()) return {};
  const double value = std::strtod(canonical.c_str(), nullptr);
  // This range test comes before the cast, so a huge value such as 1E999 is never converted to
  // int.
  if (!(value >= -32768.5 && value <= 32767.5)) return {NumberAnswer::Result::kOverflow, 0};
  const double rounded = std::nearbyint(value);  // the default mode rounds a half to even
  // 32767.5 passes the first test but rounds to the even 32768, caught here; -32768.5 rounds to
  // -32768 and is accepted.
  if (rounded < -32768.0 || rounded > 32767.0) return {NumberAnswer::Result::kOverflow, 0};
  return {NumberAnswer::Result::kNumber, static_cast<int>(rounded)};
}

// The refusal: a line below the typed answer, then the cursor on the line after it.
void Refuse(Screen& screen, bool overflow) {
  screen.NewLine();
  if (overflow) screen.WriteLine(kOverflowMessage);
  screen.WriteLine(kRedoFromStart);
}

}  // namespace

std::optional<std::string> ParseAnswerItem(std::string_view line) {
  while (!line.empty() && line.front() == ' ')
    line.remove_prefix(1);
  if (!line.empty() && line.front() == '"') {
    line.remove_prefix(1);
    const std::size_t close = line.find('"');
    // Without a closing quote the rest of the line is the item, commas and trailing blanks
    // included.
    if (close == std::string_view::npos) return std::string(line);
    if (!AllBlanks(line.substr(close + 1))) return std::nullopt;
    return std::string(line.substr(0, close));
  }
  if (line.find(',') != std::string_view::npos) return std::nullopt;
  while (!line.empty() && line.back() == ' ')
    line.remove_suffix(1);
  return std::string(line);
}

NumberAnswer ParseNumberAnswer(std::string_view line) {
  const std::string_view text = TrimBlanks(line);
  if (text.empty()) return {NumberAnswer::Result::kNumber, 0};
  if (text.front() == '&') {
    if (text.size() >= 2 && (text[1] == 'H' || text[1] == 'h'))
      return ParseWord(text.substr(2), 16);
    if (text.size() >= 2 && (text[1] == 'O' || text[1] == 'o')) return ParseWord(text.substr(2), 8);
    return ParseWord(text.substr(1), 8);
  }
  return ParseDecimal(text);
}

std::string ReadAnswer(Console& console) {
  for (;;) {
    if (auto item = ParseAnswerItem(ReadLine(console))) return *item;
    Refuse(console.screen, false);
  }
}

std::string AskAnswer(Console& console, std::string_view prompt) {
  for (;;) {
    console.screen.Write(prompt);
    if (auto item = ParseAnswerItem(ReadLine(console))) return *item;
    Refuse(console.screen, false);
  }
}

int AskNumber(Console& console, std::string_view prompt) {
  for (;;) {
    console.screen.Write(prompt);
    const NumberAnswer answer = ParseNumberAnswer(ReadLine(console));
    if (answer.result == NumberAnswer::Result::kNumber) return answer.value;
    Refuse(console.screen, answer.result == NumberAnswer::Result::kOverflow);
  }
}

}  // namespace ql
