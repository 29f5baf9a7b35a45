/*
 * Turns the rows that PlayPages reports into UTF-8 lines and hands each one to a ByteSink as soon
 * as it is built; the string form runs the same writer into a StringSink and takes what gathered
 * there.
 */
#include "plain_text.h"

#include <array>

#include "cp437.h"
#include "pages.h"

namespace ql {

namespace {

// The bytes whose glyph is a blank, looked up once: every row's end is scanned for them.
const std::array<bool, 256>& BlankGlyphs() {
  // Built on the first call and shared by later ones.
  static const std::array<bool, 256> blank = [] {
    std::array<bool, 256> table{};
    for (int byte = 0; byte < 256; ++byte)
      table[static_cast<std::size_t>(byte)] = Cp437Glyph(static_cast<std::uint8_t>(byte)) == U' ';
    return table;
  }();
  return blank;
}

class TextWriter : public PageListener {
 public:
  explicit TextWriter(ByteSink& out) : out_(out) {}

  void PageBegins(bool /*cleared*/, const Cell& /*blank*/) override {
    // Written ahead of a page, not after one, so no separator trails the last page.
    if (!first_) out_.Write("\f\n");
    first_ = false;
  }
  void DrawnRow(const Row& row) override {
    const std::array<bool, 256>& blank = BlankGlyphs();
    int last = Screen::kCols;
    // The test on `last` comes first, so a row of blanks ends at 0 and becomes a bare LF.
    while (last > 0 && blank[row[static_cast<std::size_t>(last - 1)].ch])
      --last;
    line_.clear();
    for (int col = 1; col <= last; ++col)
      line_ += Cp437Utf8(row[static_cast<std::size_t>(col - 1)].ch);
    line_ += '\n';
    out_.Write(line_);
  }
  // The rows below the last drawn one are dropped here.
  void PageEnds(int /*drawn_rows*/, const std::vector<BlankRows>& /*below*/) override {}

 private:
  ByteSink& out_;
  bool first_ = true;
  std::string line_;
};

}  // namespace

void WritePlainText(std::string_view bytes, std::string_view security_level, ByteSink& out) {
  TextWriter writer(out);
  PlayPages(bytes, security_level, writer);
}

std::string PlainText(std::string_view bytes, std::string_view security_level) {
  StringSink out;
  WritePlainText(bytes, security_level, out);
  return out.Take();
}

}  // namespace ql
