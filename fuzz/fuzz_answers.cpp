// The answer and number parsers over arbitrary lines, and the same lines typed at the console.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "answer.h"
#include "console.h"
#include "displays.h"
#include "screen.h"
#include "scripted_keyboard.h"

namespace {

void Expect(bool holds) {
  if (!holds) std::abort();
}

bool Printable(std::string_view line) {
  for (const char c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  }
  return true;
}

bool SameNumber(const ql::NumberAnswer& a, const ql::NumberAnswer& b) {
  return a.result == b.result &&
         (a.result != ql::NumberAnswer::Result::kNumber || a.value == b.value);
}

// The answer the console gives for a typed line, followed by a second line that always fits.
template <typename Ask>
auto Typed(std::string_view line, std::string_view then, Ask ask) {
  ql::Screen screen;
  screen.SetRegion(3, 21);
  screen.Locate(5, 6);
  qltest::NullDisplay display;
  qltest::ScriptedKeyboard keyboard(std::string(line) + "\r" + std::string(then) + "\r");
  ql::Console console{screen, display, keyboard};
  return ask(console);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size > 1024) return -1;
  const std::string_view line(reinterpret_cast<const char*>(bytes), size);

  const std::optional<std::string> item = ql::ParseAnswerItem(line);
  Expect(ql::ParseAnswerItem(" " + std::string(line)) == item);  // leading blanks never count
  const std::size_t first = line.find_first_not_of(' ');
  const bool quoted = first != std::string_view::npos && line[first] == '"';
  if (!quoted) {
    Expect(item.has_value() == (line.find(',') == std::string_view::npos));
    if (item) Expect(item->empty() || (item->front() != ' ' && item->back() != ' '));
  } else if (item) {
    Expect(item->find('"') == std::string::npos);
  }

  const ql::NumberAnswer number = ql::ParseNumberAnswer(line);
  if (number.result == ql::NumberAnswer::Result::kNumber)
    Expect(number.value >= -32768 && number.value <= 32767);
  Expect(SameNumber(ql::ParseNumberAnswer(" " + std::string(line) + " "), number));

  // Every 16-bit number reads back from its decimal and its &H form.
  if (size >= 2) {
    const int value = static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
    char hex[8];
    std::snprintf(hex, sizeof hex, "&H%X", static_cast<unsigned>(value) & 0xFFFFu);
    for (const std::string& text : {std::to_string(value), std::string(hex)}) {
      const ql::NumberAnswer back = ql::ParseNumberAnswer(text);
      Expect(back.result == ql::NumberAnswer::Result::kNumber && back.value == value);
    }
  }

  // Typed at the console: what fits on the line is parsed as above; a refused line is asked again.
  if (size <= ql::kMaxAnswerLength && Printable(line)) {
    const std::string answer = Typed(line, "", [](ql::Console& c) { return ql::ReadAnswer(c); });
    Expect(answer == item.value_or(""));
    const int typed_number =
        Typed(line, "7", [](ql::Console& c) { return ql::AskNumber(c, "? "); });
    Expect(typed_number == (number.result == ql::NumberAnswer::Result::kNumber ? number.value : 7));
  }
  return 0;
}
