#include "transcript.h"

#include <cstring>
#include <utility>

#include "cp437.h"

namespace ql {

namespace {

// Blanks and the frame's blocks and box lines say nothing to a reader.
bool TellingByte(std::uint8_t byte) {
  return byte != ' ' && byte != 0 && !(byte >= 0xB0 && byte <= 0xDF);
}

bool Telling(std::string_view bytes) {
  for (const char c : bytes) {
    if (TellingByte(static_cast<std::uint8_t>(c))) return true;
  }
  return false;
}

bool Plain(char byte) {
  return byte >= 0x20 && byte < 0x7F;
}

// Whether all eight bytes of a word are printable ASCII (0x20-0x7E): none has its high bit,
// adding 0x60 sets it in each (each is 0x20 or more), adding 1 sets it in none (none is 0x7F).
// Once no high bit is set, neither addition carries from one byte into the next.
bool AllPlain(std::uint64_t word) {
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  return (word & kHigh) == 0 && ((word + 0x6060606060606060) & kHigh) == kHigh &&
         ((word + 0x0101010101010101) & kHigh) == 0;
}

// The length of the printable ASCII at the start of `text`, looked at eight bytes at a time.
std::size_t PlainRun(std::string_view text) {
  std::size_t run = 0;
  for (std::uint64_t word; run + 8 <= text.size(); run += 8) {
    std::memcpy(&word, text.data() + run, 8);
    if (!AllPlain(word)) break;
  }
  while (run < text.size() && Plain(text[run]))
    ++run;
  return run;
}

}  // namespace

void Transcript::TakeBlanks() {
  line_.append(blanks_, ' ');
  blanks_ = 0;
}

void Transcript::Printed(std::string_view bytes) {
  if (answering_) return;
  TakeBlanks();
  line_.append(bytes);
  telling_ = telling_ || Telling(bytes);
}

void Transcript::Repeated(std::uint8_t ch, int count) {
  if (answering_) return;
  if (ch == ' ') {
    blanks_ += static_cast<std::size_t>(count);
    return;
  }
  TakeBlanks();
  line_.append(static_cast<std::size_t>(count), static_cast<char>(ch));
  telling_ = telling_ || TellingByte(ch);
}

void Transcript::EndLine() {
  if (telling_) {
    std::string_view text = line_;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
      text.remove_suffix(1);
    // Printable ASCII is its own glyph: copy such runs whole, look the rest up.
    while (!text.empty()) {
      const std::size_t run = PlainRun(text);
      out_.append(text.substr(0, run));
      text.remove_prefix(run);
      if (text.empty()) break;
      out_ += Cp437Utf8(static_cast<std::uint8_t>(text.front()));
      text.remove_prefix(1);
    }
    out_ += '\n';
  }
  line_.clear();
  blanks_ = 0;
  telling_ = false;
}

void Transcript::BeginAnswer() {
  if (answering_) return;
  if (Started()) EndLine();  // the question, or a prompt the answer follows on its line
  answering_ = true;
}

void Transcript::Answer(std::string_view line) {
  answering_ = false;
  blanks_ = 0;
  line_ = line.empty() ? ">" : "> ";
  line_.append(line);
  telling_ = true;
  EndLine();
}

std::string Transcript::Take(bool all) {
  if (all && Started()) EndLine();
  // The text itself is handed over, and the text gathered next gets as much room at once.
  std::string taken = std::exchange(out_, std::string());
  out_.reserve(taken.capacity());
  return taken;
}

}  // namespace ql
