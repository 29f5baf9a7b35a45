#include "plain_text.h"

#include "cp437.h"
#include "pages.h"

namespace ql {

std::string PlainText(std::string_view bytes, std::string_view security_level) {
  std::string text;
  bool first = true;
  for (const Page& page : PagesOf(bytes, security_level)) {
    if (!first) text += "\f\n";
    first = false;
    for (int row = 1; row <= page.drawn_rows; ++row) {
      int last = Screen::kCols;
      while (last > 0 && Cp437Glyph(page.At(row, last).ch) == U' ')
        --last;
      for (int col = 1; col <= last; ++col)
        text += Cp437Utf8(page.At(row, col).ch);
      text += '\n';
    }
  }
  return text;
}

}  // namespace ql
