// The ANSI art as an ANSI-art tool shows it: ansilove draws it, and every cell of the picture
// must show the glyph and colours of the preview's model.
#include <gtest/gtest.h>

#include "ansi_art.h"
#include "cell_pixels.h"
#include "preview_support.h"
#include "test_support.h"

namespace qltest {
namespace {

constexpr int kCellWidth = 8;  // ansilove's VGA font, 8 x 16
constexpr int kCellHeight = 16;

// Renders ANSI art with ansilove; the picture, or nothing (with the reason as a failure).
std::optional<Image> Render(const TempDir& dir, const std::string& name, const std::string& art) {
  WriteBytes(dir / (name + ".ans"), art);
  const std::string command = "ansilove -q -o '" + dir / (name + ".png") + "' '" +
                              dir / (name + ".ans") + "' > '" + dir / "ansilove.log" + "' 2>&1";
  if (RunCommand(command) != 0) {
    ADD_FAILURE() << "ansilove failed: " << ReadBytes(dir / "ansilove.log");
    return std::nullopt;
  }
  return DecodePng(ReadBytes(dir / (name + ".png")));
}

// Every glyph that prints, grey on black in the order of its byte, 80 to a row: the reference
// that each cell's glyph is matched against.
struct GlyphSheet {
  Image image;
  CellBox Box(std::uint8_t byte) const {
    const int index = byte < 0x7F ? byte - 0x20 : byte - 0x21;
    return CellGrid{}.Box(index / 80 + 1, index % 80 + 1);
  }
};

std::optional<GlyphSheet> MakeGlyphSheet(const TempDir& dir) {
  std::string sheet = "\x1b[0m";
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    if (byte != 0x7F) sheet += static_cast<char>(byte);
  }
  auto image = Render(dir, "sheet", sheet);
  if (!image) return std::nullopt;
  return GlyphSheet{*image};
}

// Each cell of the picture against the model; the byte the art stands for a control glyph is
// the one expected there.
void ExpectCellsOfModel(const Image& picture, const GlyphSheet& sheet, const ql::Screen& model) {
  ASSERT_EQ(picture.width, 80 * kCellWidth);
  const int rows = picture.height / kCellHeight;
  int mismatches = 0;
  for (int row = 1; row <= ql::Screen::kRows; ++row) {
    for (int col = 1; col <= ql::Screen::kCols; ++col) {
      const ql::Cell& cell = model.At(row, col);
      if (row > rows) {
        // ansilove draws down to the last row that holds anything.
        EXPECT_TRUE(ql::IsBlankGlyph(cell.ch) && cell.bg == 0) << "row " << row << " is missing";
        continue;
      }
      const std::string mismatch = CellMismatch(picture, CellGrid{}.Box(row, col), sheet.image,
                                                sheet.Box(ql::AnsiStandIn(cell.ch)),
                                                VgaColour(cell.fg & 15), VgaColour(cell.bg), true);
      if (!mismatch.empty() && ++mismatches <= 5) {
        ADD_FAILURE() << "cell " << row << "," << col << " (byte " << int{cell.ch} << ", "
                      << int{cell.fg} << " on " << int{cell.bg} << "): " << mismatch;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

class PreviewAnsilove : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindOnPath("ansilove").empty())
      GTEST_SKIP() << "ansilove is not installed: the Debian package ansilove has it "
                      "(tools/deps.sh ansilove)";
    sheet_ = MakeGlyphSheet(dir_);
    ASSERT_TRUE(sheet_.has_value());
  }
  TempDir dir_;
  std::optional<GlyphSheet> sheet_;
};

TEST_F(PreviewAnsilove, ShowsEveryCellOfTheDemoBulletinAsThePreviewsModel) {
  const ql::Screen model = DemoModel();

  const auto picture = Render(dir_, "demo", ql::AnsiArt(DemoBulletin(), {}));
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->height, 17 * kCellHeight) << "the rows down to the box's bottom";
  for (const NamedCell& named : kDemoCells) {
    const ql::Cell& cell = named.cell;
    if (named.row * kCellHeight > picture->height) continue;  // blanks on black, left out
    EXPECT_EQ(CellMismatch(*picture, CellGrid{}.Box(named.row, named.col), sheet_->image,
                           sheet_->Box(cell.ch), VgaColour(cell.fg), VgaColour(cell.bg), true),
              "")
        << named.what;
  }
  ExpectCellsOfModel(*picture, *sheet_, model);
}

TEST_F(PreviewAnsilove, ShowsABadFileCellForCellWithNothingOfItsOwnActedOn) {
  const ql::Screen model = ModelAtPause(HostileDisplayFile());
  // The model keeps every byte as a glyph, in its column.
  EXPECT_EQ(model.At(1, 1), (ql::Cell{0x1B, 15, 1}));
  EXPECT_EQ(Cells(model, 1, 2, 4), "[2J");
  EXPECT_EQ(model.At(1, 25), (ql::Cell{'|', 15, 1}));
  EXPECT_EQ(model.At(3, 80), (ql::Cell{'#', 15, 4}));
  EXPECT_EQ(Cells(model, 4, 1, 28), "#################### past 80");

  const auto picture = Render(dir_, "bad", ql::AnsiArt(HostileDisplayFile(), {}));
  ASSERT_TRUE(picture.has_value());
  ExpectCellsOfModel(*picture, *sheet_, model);
}

TEST_F(PreviewAnsilove, ShowsEveryColourOnEveryBackground) {
  const auto picture = Render(dir_, "palette", ql::AnsiArt(PaletteDisplayFile(), {}));
  ASSERT_TRUE(picture.has_value());
  ExpectCellsOfModel(*picture, *sheet_, ModelAtPause(PaletteDisplayFile()));
}

}  // namespace
}  // namespace qltest
