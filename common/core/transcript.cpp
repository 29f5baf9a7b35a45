#include "transcript.h"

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
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t run = i;
      while (run < text.size() && text[run] >= 0x20 && text[run] < 0x7F)
        ++run;
      out_.append(text.substr(i, run - i));
      if (run < text.size()) out_ += Cp437Utf8(static_cast<std::uint8_t>(text[run++]));
      i = run;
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
  std::string taken = std::move(out_);
  out_.clear();
  return taken;
}

}  // namespace ql
