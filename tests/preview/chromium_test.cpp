// The HTML page as a reader's browser shows it: headless Chromium opens it, a screenshot shows
// the model's glyphs and colours in its cells, a row copied is the model's row, blinking cells
// blink unless the reader asks for reduced motion.
#include <gtest/gtest.h>

#include <sstream>

#include "cell_pixels.h"
#include "cp437.h"
#include "html_page.h"
#include "preview_support.h"
#include "test_support.h"

namespace qltest {
namespace {

// One block of the page as Chromium laid it out, and its rows as copied.
struct ShownScreen {
  double left = 0, top = 0, width = 0, height = 0;
  std::string font;
  std::vector<std::string> rows;
  CellGrid Grid() const {
    return {left, top, width / ql::Screen::kCols, height / static_cast<double>(rows.size())};
  }
};

// What chromium_page.py reports of a page.
struct PageView {
  std::vector<ShownScreen> screens;
  int running = -1;          // animations that run
  int running_reduced = -1;  // ... for a reader who asks for reduced motion
  std::string tags;          // every kind of element, blank-separated
  Image still, on, off;      // reduced motion; animations held at their start, and 340 ms in
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');)
    fields.push_back(field);
  return fields;
}

std::optional<PageView> Open(const TempDir& dir, const std::string& name, const std::string& html) {
  const std::string out = dir / name;
  MakeDir(out);
  WriteBytes(out + "/page.html", html);
  const std::string command = "python3 '" + std::string(QUOTALINE_SOURCE_DIR) +
                              "/tests/preview/chromium_page.py' '" + out + "/page.html' '" + out +
                              "' > '" + out + "/report' 2> '" + out + "/errors'";
  if (RunCommand(command) != 0) {
    ADD_FAILURE() << "chromium_page.py failed: " << ReadBytes(out + "/errors");
    return std::nullopt;
  }
  PageView view;
  std::istringstream report(ReadBytes(out + "/report"));
  for (std::string line; std::getline(report, line);) {
    const std::vector<std::string> fields = Fields(line);
    if (fields[0] == "screen" && fields.size() == 8) {
      view.screens.push_back({std::stod(fields[2]),
                              std::stod(fields[3]),
                              std::stod(fields[4]),
                              std::stod(fields[5]),
                              fields[7],
                              {}});
    } else if (fields[0] == "row" && fields.size() >= 3) {
      view.screens.at(std::stoul(fields[1])).rows.push_back(fields.size() > 3 ? fields[3] : "");
    } else if (fields[0] == "animations" && fields.size() == 3) {
      view.running = std::stoi(fields[1]);
      view.running_reduced = std::stoi(fields[2]);
    } else if (fields[0] == "tags") {
      for (std::size_t i = 1; i < fields.size(); ++i)
        view.tags += (i > 1 ? " " : "") + fields[i];
    }
  }
  view.still = DecodePng(ReadBytes(out + "/still.png"));
  view.on = DecodePng(ReadBytes(out + "/on.png"));
  view.off = DecodePng(ReadBytes(out + "/off.png"));
  return view;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// The model's glyphs in white on black, laid where the page laid its screen, in its font: what
// each cell's glyph is matched against, made without the converter.
std::string ReferencePage(const ShownScreen& shown, const ql::Screen& model) {
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
      "body{margin:0;background:#000}"
      "body>div{position:absolute;left:" +
      std::to_string(shown.left) + "px;top:" + std::to_string(shown.top) + "px;font:" + shown.font +
      ";line-height:normal;color:#FFF;white-space:pre}"
      "</style></head><body><div>";
  for (int row = 1; row <= ql::Screen::kRows; ++row)
    html += "<div>" + Escaped(ql::Cp437ToUtf8(model.RowText(row))) + "</div>";
  return html + "</div></body></html>";
}

class PreviewChromium : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindOnPath("chromium").empty())
      GTEST_SKIP() << "chromium is not installed: the Debian package chromium has it "
                      "(tools/deps.sh chromium)";
    if (FindOnPath("python3").empty())
      GTEST_SKIP() << "python3 is not installed: the Debian package python3 has it";
  }

  // Cells of `picture` against the reference's same cells, in the model's colours.
  static std::string Mismatch(const Image& picture, const PageView& page, const PageView& reference,
                              const ql::Screen& model, int row, int col) {
    const ql::Cell& cell = model.At(row, col);
    return CellMismatch(picture, page.screens[0].Grid().Box(row, col), reference.still,
                        reference.screens[0].Grid().Box(row, col), VgaColour(cell.fg & 15),
                        VgaColour(cell.bg), false);
  }

  TempDir dir_;
};

TEST_F(PreviewChromium, ShowsTheDemoBulletinsCellsAndCopiesItsRowsAsTheModelHasThem) {
  const ql::Screen model = DemoModel();

  const auto page = Open(dir_, "demo", ql::HtmlPage(DemoBulletin(), {}));
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->screens.size(), 1u);
  const ShownScreen& screen = page->screens[0];
  ASSERT_EQ(screen.rows.size(), 25u);
  for (int row = 1; row <= ql::Screen::kRows; ++row)
    EXPECT_EQ(screen.rows[row - 1], ql::Cp437ToUtf8(model.RowText(row))) << "row " << row;
  // The screen stands 16 pixels in from the corner of the page, which is dark grey around it.
  EXPECT_DOUBLE_EQ(screen.left, 16);
  EXPECT_DOUBLE_EQ(screen.top, 16);
  EXPECT_EQ(page->still.At(4, 4), (Rgb{0x20, 0x20, 0x20}));

  const auto reference = Open(dir_, "reference", ReferencePage(screen, model));
  ASSERT_TRUE(reference.has_value());
  // The page's grid is the plain text's: 80 columns of one width, rows of one height.
  EXPECT_DOUBLE_EQ(reference->screens[0].width, screen.width);
  EXPECT_DOUBLE_EQ(reference->screens[0].height, screen.height);
  for (const NamedCell& named : kDemoCells) {
    EXPECT_EQ(Mismatch(page->still, *page, *reference, model, named.row, named.col), "")
        << named.what;
  }
  int mismatches = 0;
  for (int row = 1; row <= ql::Screen::kRows; ++row) {
    for (int col = 1; col <= ql::Screen::kCols; ++col) {
      const std::string mismatch = Mismatch(page->still, *page, *reference, model, row, col);
      if (!mismatch.empty() && ++mismatches <= 5)
        ADD_FAILURE() << "cell " << row << "," << col << ": " << mismatch;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(PreviewChromium, ShowsTheVgaPaletteExactly) {
  const ql::Screen model = ModelAtPause(PaletteDisplayFile());
  const auto page = Open(dir_, "palette", ql::HtmlPage(PaletteDisplayFile(), {}));
  ASSERT_TRUE(page.has_value());
  const CellGrid grid = page->screens.at(0).Grid();
  for (int row = 1; row <= 10; ++row) {
    for (int col = 1; col <= 32; ++col) {
      // The middle of a full block is its foreground, of a blank its background.
      const ql::Cell& cell = model.At(row, col);
      const CellBox box = grid.Box(row, col);
      const Rgb middle = page->still.At((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2);
      EXPECT_EQ(middle, VgaColour(cell.ch == 0xDB ? cell.fg & 15 : cell.bg))
          << "cell " << row << "," << col << ": " << int{cell.fg} << " on " << int{cell.bg};
    }
  }
}

TEST_F(PreviewChromium, BlinkingCellsBlinkButStayStillForAReaderWhoAsksForReducedMotion) {
  // Bright white, the last colour before the blinking ones, is steady too.
  const std::string bytes = "@X8Eblink@X0E steady@X0F white\r\n";
  const ql::Screen model = ModelAtPause(bytes);
  ASSERT_EQ(model.At(1, 1), (ql::Cell{'b', 14 + 16, 0}));
  ASSERT_EQ(model.At(1, 14), (ql::Cell{'w', 15, 0}));
  const auto page = Open(dir_, "blink", ql::HtmlPage(bytes, {}));
  ASSERT_TRUE(page.has_value());
  const auto reference = Open(dir_, "reference", ReferencePage(page->screens[0], model));
  ASSERT_TRUE(reference.has_value());
  EXPECT_GT(page->running, 0);
  EXPECT_EQ(page->running_reduced, 0);
  const CellGrid grid = page->screens[0].Grid();
  const CellGrid reference_grid = reference->screens[0].Grid();
  const Rgb black = VgaColour(0);
  for (int col = 1; col <= 18; ++col) {
    const bool blinks = col <= 5;
    const Rgb colour = VgaColour(model.At(1, col).fg & 15);
    const CellBox box = grid.Box(1, col), reference_box = reference_grid.Box(1, col);
    EXPECT_EQ(CellMismatch(page->on, box, reference->still, reference_box, colour, black, false),
              "")
        << "column " << col << ", the glyph shown";
    EXPECT_EQ(CellMismatch(page->still, box, reference->still, reference_box, colour, black, false),
              "")
        << "column " << col << ", reduced motion";
    // Half the time a blinking glyph is gone: its cell shows the background alone.
    const Rgb ink = blinks ? black : colour;
    EXPECT_EQ(CellMismatch(page->off, box, reference->still, reference_box, ink, black, false), "")
        << "column " << col << (blinks ? ", hidden" : ", still shown");
  }
}

TEST_F(PreviewChromium, AHostileFileIsTextOnThePageAndNothingElse) {
  const ql::Screen model = ModelAtPause(HostileDisplayFile());
  const auto page = Open(dir_, "hostile", ql::HtmlPage(HostileDisplayFile(), {}));
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->tags, "body div head html meta span style title");
  ASSERT_EQ(page->screens.size(), 1u);
  for (int row = 1; row <= ql::Screen::kRows; ++row) {
    EXPECT_EQ(page->screens[0].rows.at(row - 1), ql::Cp437ToUtf8(model.RowText(row)))
        << "row " << row;
  }
  const auto reference = Open(dir_, "reference", ReferencePage(page->screens[0], model));
  ASSERT_TRUE(reference.has_value());
  // The row past column 80 goes on in the next row; the markup is in its place as text.
  for (const auto& [row, col] : {std::pair{1, 1}, {1, 25}, {3, 80}, {4, 20}, {4, 22}, {5, 1}}) {
    EXPECT_EQ(Mismatch(page->still, *page, *reference, model, row, col), "")
        << "cell " << row << "," << col;
  }
}

}  // namespace
}  // namespace qltest
