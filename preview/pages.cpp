#include "pages.h"

#include <algorithm>

#include "display_file.h"

namespace ql {

namespace {

// Collects the pages as the file plays: a clear ends one, a scroll keeps the row that goes.
class PageCollector : public DisplayListener {
 public:
  void Clearing(const Screen& screen) override {
    Finish(screen);
    page_.cleared = true;
    page_.blank = Cell{' ', static_cast<std::uint8_t>(screen.Foreground()),
                       static_cast<std::uint8_t>(screen.Background())};
  }
  void Scrolling(const Screen& screen) override {
    for (int col = 1; col <= Screen::kCols; ++col)
      page_.cells.push_back(screen.At(1, col));
    ++scrolled_;
  }
  void Drew(const Screen& screen) override {
    page_.drawn_rows = std::max(page_.drawn_rows, scrolled_ + screen.CursorRow());
  }

  // The page on the screen now goes out if anything was drawn on it; a new one begins.
  void Finish(const Screen& screen) {
    if (page_.drawn_rows > 0) pages_.push_back(Closed(screen));
    page_ = Page{};
    scrolled_ = 0;
  }

  // The pages; a file that drew nothing leaves the screen as it is.
  std::vector<Page> Take(const Screen& screen) {
    if (page_.drawn_rows > 0 || pages_.empty()) pages_.push_back(Closed(screen));
    return std::move(pages_);
  }

 private:
  Page Closed(const Screen& screen) {
    Page page = std::move(page_);
    for (int row = 1; row <= Screen::kRows; ++row) {
      for (int col = 1; col <= Screen::kCols; ++col)
        page.cells.push_back(screen.At(row, col));
    }
    return page;
  }

  Page page_;
  int scrolled_ = 0;
  std::vector<Page> pages_;
};

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::vector<Page> PagesOf(std::string_view bytes, std::string_view security_level) {
  Screen screen;
  PageCollector collector;
  PlayDisplayFile(screen, bytes, security_level, collector);
  return collector.Take(screen);
}

Heading HeadingOf(const std::vector<Page>& pages) {
  constexpr std::string_view kWords = "Daily Limits for";
  constexpr char kBorder = '\xB3';  // the box's side, where the name's field ends
  for (const Page& page : pages) {
    for (int row = 1; row <= page.drawn_rows; ++row) {
      std::string text;
      for (int col = 1; col <= Screen::kCols; ++col)
        text += static_cast<char>(page.At(row, col).ch);
      const auto at = text.find(kWords);
      if (at == std::string::npos) continue;
      std::string_view rest = std::string_view(text).substr(at + kWords.size());
      rest = rest.substr(0, rest.find(kBorder));
      const std::string name(Trimmed(rest));
      return {name.empty() ? std::string("Daily Limits") : std::string(kWords) + " " + name, name};
    }
  }
  return {};
}

}  // namespace ql
