// The HTML page's source: nothing of a file's own as markup, every cell as text in its row, the
// title, and one screen for each page.
#include <gtest/gtest.h>

#include <algorithm>

#include "cp437.h"
#include "html_page.h"
#include "preview_support.h"
#include "test_support.h"

namespace qltest {
namespace {

// The names of the tags in a page, in order, each once for its opening.
std::vector<std::string> OpeningTags(const std::string& html) {
  std::vector<std::string> tags;
  for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    if (html.compare(at, 2, "</") == 0) continue;
    const std::size_t end = html.find_first_of(" >", at);
    tags.push_back(html.substr(at + 1, end - at - 1));
  }
  return tags;
}

std::string Unescaped(const std::string& text) {
  constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    for (const auto& [entity, replaced] : kEntities) {
      if (c == '&' && text.compare(at, entity.size(), entity) == 0) {
        c = replaced;
        at += entity.size() - 1;
        break;
      }
    }
    out += c;
  }
  return out;
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// The characters of UTF-8 text: its bytes, less those that continue a character.
int CodePoints(const std::string& utf8) {
  return static_cast<int>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The text of each row (a div of spans) of each screen (a div of rows), tags left out.
std::vector<std::vector<std::string>> ScreenRows(const std::string& html) {
  std::vector<std::vector<std::string>> screens;
  const std::string body = html.substr(html.find("<body>"));
  for (std::size_t at = body.find("<div class=\"screen\">"); at != std::string::npos;
       at = body.find("<div class=\"screen\">", at + 1)) {
    screens.emplace_back();
    const std::size_t end = body.find("</div>\n</div>", at);
    for (std::size_t row = body.find("<div>", at); row < end; row = body.find("<div>", row + 1)) {
      const std::string inner = body.substr(row + 5, body.find("</div>", row) - row - 5);
      std::string text;
      bool in_tag = false;
      for (const char c : inner) {
        if (c == '<') in_tag = true;
        if (!in_tag) text += c;
        if (c == '>') in_tag = false;
      }
      screens.back().push_back(Unescaped(text));
    }
  }
  return screens;
}

// The page's own markup only: the document, its head, a div for each screen and row and a span
// for each run of cells in one colour; nothing that loads or runs; no control byte.
::testing::AssertionResult OnlyThePagesOwnMarkup(const std::string& html) {
  const std::vector<std::string> tags = OpeningTags(html);
  const std::vector<std::string> head = {"!DOCTYPE", "html",  "head", "meta", "meta",
                                         "title",    "style", "body", "div"};
  if (tags.size() <= head.size() ||
      std::vector<std::string>(tags.begin(), tags.begin() + head.size()) != head)
    return ::testing::AssertionFailure() << "the page does not begin as it should";
  for (std::size_t i = head.size(); i < tags.size(); ++i) {
    if (tags[i] != "div" && tags[i] != "span")
      return ::testing::AssertionFailure() << "a tag <" << tags[i] << ">";
  }
  for (const char* never : {"<script", "src=", "href=", "url(", "@import", "javascript:"}) {
    if (html.find(never) != std::string::npos)
      return ::testing::AssertionFailure() << "the page holds " << never;
  }
  for (const char c : html) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n')
      return ::testing::AssertionFailure() << "control byte " << int{c};
  }
  return ::testing::AssertionSuccess();
}

TEST(PreviewHtmlPage, AHostileFileBecomesTextInItsCellsAndNoMarkup) {
  const std::string html = ql::HtmlPage(HostileDisplayFile(), {});
  EXPECT_TRUE(OnlyThePagesOwnMarkup(html));
  const ql::Screen model = ModelAtPause(HostileDisplayFile());
  const auto screens = ScreenRows(html);
  ASSERT_EQ(screens.size(), 1u);
  ASSERT_EQ(screens[0].size(), 25u);
  for (int row = 1; row <= ql::Screen::kRows; ++row)
    EXPECT_EQ(screens[0][row - 1], ql::Cp437ToUtf8(model.RowText(row))) << "row " << row;
}

TEST(PreviewHtmlPage, RandomFilesBecomeTextInFullRows) {
  const std::vector<std::string> random = RandomDisplayFiles(100, 2026);
  for (std::size_t i = 0; i < random.size(); ++i) {
    const std::string html = ql::HtmlPage(random[i], {"10", random[i].substr(0, 35)});
    ASSERT_TRUE(OnlyThePagesOwnMarkup(html)) << "random file " << i;
    for (const auto& screen : ScreenRows(html)) {
      for (const std::string& row : screen)
        ASSERT_EQ(CodePoints(row), 80) << "random file " << i;
    }
  }
}

TEST(PreviewHtmlPage, OneScreenForEachPageWithTheRowsThatScrolledAway) {
  std::string bytes = "first@PAUSE@@CLS@";
  for (int line = 1; line <= 30; ++line)
    bytes += "line " + std::to_string(line) + "\r\n";
  const auto screens = ScreenRows(ql::HtmlPage(bytes, {}));
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0].size(), 25u) << "a screen, though one row is drawn";
  EXPECT_EQ(screens[0][0], "first" + std::string(75, ' '));
  EXPECT_EQ(screens[1].size(), 31u);
  EXPECT_EQ(screens[1][0].substr(0, 7), "line 1 ");
  EXPECT_EQ(screens[1][29].substr(0, 7), "line 30");
}

TEST(PreviewHtmlPage, BlankRowsThatScrolledByBelowTheDrawingShowAsTheLastScreenAlone) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> drawn;  // the screen's rows above the blank ones
    int blank_rows;
  };
  const std::string kBlank(80, ' ');
  const Case cases[] = {
      {"a screen's rows below the drawing are shown", "x\r\n\r\n", {"x" + kBlank.substr(1)}, 24},
      {"so are those that scrolled, to a screen of them",
       "x" + std::string(25, '\n'),
       {"x" + kBlank.substr(1)},
       25},
      {"more than a screen: only the last",
       "x" + std::string(100000, '\n'),
       {"x" + kBlank.substr(1)},
       25},
      {"nothing drawn", std::string(100000, '\n'), {}, 25},
  };
  for (const Case& c : cases) {
    const std::string html = ql::HtmlPage(c.bytes, {});
    EXPECT_TRUE(OnlyThePagesOwnMarkup(html)) << c.what;
    const auto screens = ScreenRows(html);
    ASSERT_EQ(screens.size(), 1u) << c.what;
    ASSERT_EQ(screens[0].size(), c.drawn.size() + static_cast<std::size_t>(c.blank_rows)) << c.what;
    for (std::size_t row = 0; row < screens[0].size(); ++row)
      EXPECT_EQ(screens[0][row], row < c.drawn.size() ? c.drawn[row] : kBlank) << c.what;
  }
  // The rows left out are those of the middle; the screen at the end keeps its colours.
  const std::string html =
      ql::HtmlPage("x@X10" + std::string(50, '\n') + "@X20" + std::string(10, '\n'), {});
  const std::size_t body = html.find("<body>");
  EXPECT_EQ(Count(html.substr(body), "<div><span class=\"f0 b1\">"), 15);
  EXPECT_EQ(Count(html.substr(body), "<div><span class=\"f0 b2\">"), 10);
}

TEST(PreviewHtmlPage, APageHoldsAtMostItsRowsAndSaysHowManyTheFileShows) {
  std::string clears;
  for (long screen = 0; screen < ql::kPageRowsShown / ql::Screen::kRows; ++screen)
    clears += "@CLS@x";
  const std::string full = ql::HtmlPage(clears, {});
  EXPECT_TRUE(OnlyThePagesOwnMarkup(full));
  EXPECT_EQ(ScreenRows(full).size(), 4000u) << "every row fits";

  const std::string more = ql::HtmlPage(clears + "@CLS@y", {});
  EXPECT_EQ(ScreenRows(more).size(), 4000u);
  EXPECT_EQ(more.find(">y"), std::string::npos) << "the last screen is left out";
  EXPECT_NE(more.find("<p style=\"color:#AAAAAA;font:16px monospace\">The file shows 100025 rows "
                      "on 4001 screens; this page holds the first 100000.</p>\n</body>"),
            std::string::npos);
  // A screen cut short still ends.
  const std::string tall = ql::HtmlPage("x" + std::string(200000, '\n') + "y", {});
  const auto rows = ScreenRows(tall);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].size(), 100000u);
  EXPECT_NE(tall.find("</div>\n</div>\n<p "), std::string::npos);
  EXPECT_NE(tall.find("The file shows 200001 rows on 1 screen;"), std::string::npos);
}

TEST(PreviewHtmlPage, EachColourHasItsClassAndEachCellItsSpan) {
  // A blinking black foreground, alone in the last column.
  const std::string html = ql::HtmlPage(std::string(79, 'a') + "@X90x", {});
  EXPECT_EQ(ScreenRows(html)[0][0], std::string(79, 'a') + "x");
  EXPECT_NE(html.find("<span class=\"f0 b1 k\">x</span></div>"), std::string::npos);
  // The style gives each of the 16 foregrounds and 8 backgrounds its rule, once, and no more.
  const std::string style = html.substr(0, html.find("</style>"));
  for (int colour = 0; colour <= 16; ++colour) {
    EXPECT_EQ(Count(style, ".f" + std::to_string(colour) + "{"), colour < 16 ? 1 : 0) << colour;
    EXPECT_EQ(Count(style, ".b" + std::to_string(colour) + "{"), colour < 8 ? 1 : 0) << colour;
  }
  EXPECT_EQ(Count(style, ".b0{background:#000000}"), 1);
}

TEST(PreviewHtmlPage, TheLevelAndTheTitle) {
  const std::string html = ql::HtmlPage(TypicalBulletin(), {"255", ""});
  EXPECT_EQ(ScreenRows(html)[0][1].substr(25, 27), "Your Security Level is: 255");
  EXPECT_NE(html.find("<title>Daily Limits for Velmora BBS</title>"), std::string::npos);
  // A title given, in CP437, escaped; a file that names itself nowhere.
  EXPECT_NE(ql::HtmlPage("x", {"10", "Caf\x82 <b>&"}).find("<title>Café &lt;b&gt;&amp;</title>"),
            std::string::npos);
  EXPECT_NE(ql::HtmlPage("x", {}).find("<title>TriBBS display file</title>"), std::string::npos);
}

}  // namespace
}  // namespace qltest
