#include "pages.h"

#include <algorithm>

#include "display_file.h"

namespace ql {

namespace {

Row RowOf(const Screen& screen, int row) {
  Row cells;
  const auto on_screen = screen.RowCells(row);
  std::copy(on_screen.begin(), on_screen.end(), cells.begin());
  return cells;
}

Row BlankRow(const Cell& cell) {
  Row cells;
  cells.fill(cell);
  return cells;
}

void AddBlankRow(std::vector<BlankRows>& rows, const Cell& cell) {
  if (!rows.empty() && rows.back().cell == cell) {
    ++rows.back().count;
  } else {
    rows.push_back({cell, 1});
  }
}

// Follows the pages as the file plays. A row leaves for the listener once it is known to be a
// drawn one: when it scrolls off above the last drawn row, or when something is drawn below it.
// Until then it has nothing on it, so it is kept as its blank alone, and a flood of line ends
// costs no memory.
class PageTracker : public DisplayListener {
 public:
  explicit PageTracker(PageListener& listener) : listener_(listener) {}

  void Clearing(const Screen& screen) override {
    End(screen, false);
    cleared_ = true;
    blank_ = Cell{' ', static_cast<std::uint8_t>(screen.Foreground()),
                  static_cast<std::uint8_t>(screen.Background())};
  }
  void Scrolling(const Screen& screen) override {
    ++scrolled_;
    if (scrolled_ <= drawn_rows_) {
      listener_.DrawnRow(RowOf(screen, 1));
    } else {
      AddBlankRow(blank_rows_, screen.RowCells(1)[0]);
    }
  }
  void Drew(const Screen& screen) override {
    const int row = scrolled_ + screen.CursorRow();
    if (row <= drawn_rows_) return;
    Begin();
    // The blank rows that scrolled off are drawn rows now: something is drawn below them.
    for (const BlankRows& rows : blank_rows_) {
      const Row blank = BlankRow(rows.cell);
      for (int i = 0; i < rows.count; ++i)
        listener_.DrawnRow(blank);
    }
    blank_rows_.clear();
    drawn_rows_ = row;
  }

  // The page on the screen ends: at a clear, or at the end of the file, where a file that drew
  // nothing still shows its one page.
  void End(const Screen& screen, bool file_ends) {
    if (begun_ || (file_ends && !any_page_)) {
      Begin();
      for (int row = 1; row <= Screen::kRows; ++row) {
        if (scrolled_ + row <= drawn_rows_) {
          listener_.DrawnRow(RowOf(screen, row));
        } else {
          AddBlankRow(blank_rows_, screen.RowCells(row)[0]);
        }
      }
      listener_.PageEnds(drawn_rows_, blank_rows_);
    }
    begun_ = false;
    cleared_ = false;
    blank_ = Cell{};
    scrolled_ = 0;
    drawn_rows_ = 0;
    blank_rows_.clear();
  }

 private:
  void Begin() {
    if (begun_) return;
    begun_ = true;
    any_page_ = true;
    listener_.PageBegins(cleared_, blank_);
  }

  PageListener& listener_;
  bool any_page_ = false;
  bool begun_ = false;  // the listener was told of the page on the screen
  bool cleared_ = false;
  Cell blank_;
  int scrolled_ = 0;    // rows of the page that scrolled off the top
  int drawn_rows_ = 0;  // the rows down to the last one drawn on, counted from the page's top
  std::vector<BlankRows> blank_rows_;  // rows below the drawn ones, not yet given
};

// Holds each page whole.
class PageCollector : public PageListener {
 public:
  void PageBegins(bool cleared, const Cell& blank) override {
    pages_.push_back(Page{{}, 0, cleared, blank});
  }
  void DrawnRow(const Row& row) override {
    pages_.back().cells.insert(pages_.back().cells.end(), row.begin(), row.end());
  }
  void PageEnds(int drawn_rows, const std::vector<BlankRows>& below) override {
    Page& page = pages_.back();
    page.drawn_rows = drawn_rows;
    for (const BlankRows& rows : below)
      page.cells.insert(page.cells.end(), static_cast<std::size_t>(rows.count) * Screen::kCols,
                        rows.cell);
  }
  std::vector<Page> Take() { return std::move(pages_); }

 private:
  std::vector<Page> pages_;
};

// Looks for the heading on each drawn row until it is found.
class HeadingFinder : public PageListener {
 public:
  void PageBegins(bool /*cleared*/, const Cell& /*blank*/) override {}
  void DrawnRow(const Row& row) override {
    if (!heading_.Found()) heading_ = HeadingIn(row);
  }
  void PageEnds(int /*drawn_rows*/, const std::vector<BlankRows>& /*below*/) override {}
  const Heading& heading() const { return heading_; }

 private:
  Heading heading_;
};

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

void PlayPages(std::string_view bytes, std::string_view security_level, PageListener& listener) {
  Screen screen;
  PageTracker tracker(listener);
  PlayDisplayFile(screen, bytes, security_level, tracker);
  tracker.End(screen, true);
}

std::vector<Page> PagesOf(std::string_view bytes, std::string_view security_level) {
  PageCollector collector;
  PlayPages(bytes, security_level, collector);
  return collector.Take();
}

Heading HeadingIn(const Row& row) {
  constexpr std::string_view kWords = "Daily Limits for";
  constexpr char kBorder = '\xB3';  // the box's side, where the name's field ends
  std::array<char, Screen::kCols> bytes;
  std::transform(row.begin(), row.end(), bytes.begin(),
                 [](const Cell& cell) { return static_cast<char>(cell.ch); });
  const std::string_view text(bytes.data(), bytes.size());
  const auto at = text.find(kWords);
  if (at == std::string_view::npos) return {};
  std::string_view rest = text.substr(at + kWords.size());
  rest = rest.substr(0, rest.find(kBorder));
  const std::string name(Trimmed(rest));
  return {name.empty() ? std::string("Daily Limits") : std::string(kWords) + " " + name, name};
}

Heading HeadingOf(std::string_view bytes, std::string_view security_level) {
  HeadingFinder finder;
  PlayPages(bytes, security_level, finder);
  return finder.heading();
}

}  // namespace ql
