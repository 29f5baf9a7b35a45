// The HTML page's source: nothing of a file's own as markup, every cell as text in its row, the
// title, and one screen for each page.
#include <gtest/gtest.h>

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
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    bool replaced = false;
    for (const auto& [entity, c] : {std::pair<std::string, char>{"&amp;", '&'},
                                    {"&lt;", '<'},
                                    {"&gt;", '>'},
                                    {"&quot;", '"'},
                                    {"&#39;", '\''}}) {
      if (text.compare(at, entity.size(), entity) == 0) {
        out += c;
        at += entity.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[at];
  }
  return out;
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

TEST(PreviewHtmlPage, AHostileFileBecomesTextInItsCellsAndNoMarkup) {
  const std::string html = ql::HtmlPage(HostileDisplayFile(), {});
  std::vector<std::string> tags = OpeningTags(html);
  // The page's own: the document, its head, and a span for each run of cells in one colour.
  const std::vector<std::string> head = {"!DOCTYPE", "html",  "head", "meta", "meta",
                                         "title",    "style", "body", "div"};
  ASSERT_GT(tags.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(tags.begin(), tags.begin() + head.size()), head);
  for (std::size_t i = head.size(); i < tags.size(); ++i)
    ASSERT_TRUE(tags[i] == "div" || tags[i] == "span") << tags[i];
  for (const char* never : {"<script", "src=", "href=", "url(", "@import", "javascript:"})
    EXPECT_EQ(html.find(never), std::string::npos) << never;
  // No control byte but the line ends.
  for (const char c : html)
    ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int{c};

  const ql::Screen model = ModelAtPause(HostileDisplayFile());
  const auto screens = ScreenRows(html);
  ASSERT_EQ(screens.size(), 1u);
  ASSERT_EQ(screens[0].size(), 25u);
  for (int row = 1; row <= ql::Screen::kRows; ++row)
    EXPECT_EQ(screens[0][row - 1], ql::Cp437ToUtf8(model.RowText(row))) << "row " << row;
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
