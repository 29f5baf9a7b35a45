#include "html_page.h"

#include <algorithm>
#include <vector>

#include "cp437.h"
#include "pages.h"

namespace ql {

namespace {

// The VGA's 16 text colours, in PC order.
constexpr std::string_view kVgaPalette[16] = {
    "#000000",  // black
    "#0000AA",  // blue
    "#00AA00",  // green
    "#00AAAA",  // cyan
    "#AA0000",  // red
    "#AA00AA",  // magenta
    "#AA5500",  // brown
    "#AAAAAA",  // grey
    "#555555",  // dark grey
    "#5555FF",  // bright blue
    "#55FF55",  // bright green
    "#55FFFF",  // bright cyan
    "#FF5555",  // bright red
    "#FF55FF",  // bright magenta
    "#FFFF55",  // yellow
    "#FFFFFF",  // white
};

// A blinking cell shows its glyph half of the time: 16 frames on, 16 off, at the VGA's 70 Hz.
constexpr std::string_view kStyle =
    "body{margin:16px;background:#202020}\n"
    ".screen{width:80ch;margin:0 0 16px;background:#000000;color:#AAAAAA;"
    "font:16px/normal \"DejaVu Sans Mono\",\"Liberation Mono\",Menlo,Consolas,monospace}\n"
    ".screen>div{white-space:pre}\n"
    ".k{animation:blink .457s step-end infinite}\n"
    "@keyframes blink{50%{color:transparent}}\n"
    "@media (prefers-reduced-motion:reduce){.k{animation:none}}\n";

void AppendEscaped(std::string& out, std::string_view utf8) {
  for (const char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

std::string ClassOf(const Cell& cell) {
  std::string name = "f" + std::to_string(cell.fg & 15) + " b" + std::to_string(cell.bg);
  return cell.fg >= 16 ? name + " k" : name;
}

// One row: a span for each run of cells in one colour, every cell written, blanks too, so
// that the copied row is the whole row.
void AppendRow(std::string& out, const Row& row) {
  auto at = [&](int col) -> const Cell& { return row[static_cast<std::size_t>(col - 1)]; };
  out += "<div>";
  for (int col = 1; col <= Screen::kCols;) {
    const Cell& first = at(col);
    out += "<span class=\"" + ClassOf(first) + "\">";
    for (; col <= Screen::kCols && at(col).fg == first.fg && at(col).bg == first.bg; ++col)
      AppendEscaped(out, Cp437Utf8(at(col).ch));
    out += "</span>";
  }
  out += "</div>\n";
}

// Each page as a screen block of its rows, up to kPageRowsShown rows in all.
class ScreenWriter : public PageListener {
 public:
  explicit ScreenWriter(ByteSink& out) : out_(out) {}

  void PageBegins(bool /*cleared*/, const Cell& /*blank*/) override {
    ++screens_;
    open_ = rows_ < kPageRowsShown;
    if (open_) out_.Write("<div class=\"screen\">\n");
  }
  void DrawnRow(const Row& row) override { WriteRow(row); }
  void PageEnds(int /*drawn_rows*/, const std::vector<BlankRows>& below) override {
    // Blank rows that scrolled by between the drawing and the screen at the end show nothing.
    int rows_below = 0;
    for (const BlankRows& rows : below)
      rows_below += rows.count;
    int left_out = std::max(0, rows_below - Screen::kRows);
    for (const BlankRows& rows : below) {
      const int skipped = std::min(left_out, rows.count);
      left_out -= skipped;
      Row blank;
      blank.fill(rows.cell);
      for (int i = skipped; i < rows.count; ++i)
        WriteRow(blank);
    }
    if (open_) out_.Write("</div>\n");
  }

  long screens() const { return screens_; }
  long rows() const { return rows_; }

 private:
  void WriteRow(const Row& row) {
    if (++rows_ > kPageRowsShown) return;
    row_.clear();
    AppendRow(row_, row);
    out_.Write(row_);
  }

  ByteSink& out_;
  long screens_ = 0;
  long rows_ = 0;  // the rows of every screen so far, those left out too
  bool open_ = false;
  std::string row_;
};

}  // namespace

void WriteHtmlPage(std::string_view bytes, const HtmlPageOptions& options, ByteSink& out) {
  std::string title = options.title;
  if (title.empty()) title = HeadingOf(bytes, options.security_level).title;
  if (title.empty()) title = "TriBBS display file";

  std::string html =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
      // Nothing but the inline style may load or run, whatever the page holds.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n<title>";
  AppendEscaped(html, Cp437ToUtf8(title));
  html += "</title>\n<style>\n";
  html += kStyle;
  for (int colour = 0; colour < 16; ++colour)
    html += ".f" + std::to_string(colour) + "{color:" + std::string(kVgaPalette[colour]) + "}\n";
  for (int colour = 0; colour < 8; ++colour) {
    html +=
        ".b" + std::to_string(colour) + "{background:" + std::string(kVgaPalette[colour]) + "}\n";
  }
  html += "</style>\n</head>\n<body>\n";
  out.Write(html);
  ScreenWriter writer(out);
  PlayPages(bytes, options.security_level, writer);
  if (writer.rows() > kPageRowsShown) {
    const std::string screens =
        std::to_string(writer.screens()) + (writer.screens() == 1 ? " screen" : " screens");
    out.Write("<p style=\"color:#AAAAAA;font:16px monospace\">The file shows " +
              std::to_string(writer.rows()) + " rows on " + screens +
              "; this page holds the first " + std::to_string(kPageRowsShown) + ".</p>\n");
  }
  out.Write("</body>\n</html>\n");
}

std::string HtmlPage(std::string_view bytes, const HtmlPageOptions& options) {
  StringSink out;
  WriteHtmlPage(bytes, options, out);
  return out.Take();
}

}  // namespace ql
