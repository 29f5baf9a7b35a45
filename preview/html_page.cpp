#include "html_page.h"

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
void AppendRow(std::string& out, const Page& page, int row) {
  out += "<div>";
  for (int col = 1; col <= Screen::kCols;) {
    const Cell& first = page.At(row, col);
    out += "<span class=\"" + ClassOf(first) + "\">";
    for (; col <= Screen::kCols && page.At(row, col).fg == first.fg &&
           page.At(row, col).bg == first.bg;
         ++col)
      AppendEscaped(out, Cp437Utf8(page.At(row, col).ch));
    out += "</span>";
  }
  out += "</div>\n";
}

}  // namespace

std::string HtmlPage(std::string_view bytes, const HtmlPageOptions& options) {
  const std::vector<Page> pages = PagesOf(bytes, options.security_level);
  std::string title = options.title;
  if (title.empty()) title = HeadingOf(pages).title;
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
  for (const Page& page : pages) {
    html += "<div class=\"screen\">\n";
    for (int row = 1; row <= page.Rows(); ++row)
      AppendRow(html, page, row);
    html += "</div>\n";
  }
  return html + "</body>\n</html>\n";
}

}  // namespace ql
