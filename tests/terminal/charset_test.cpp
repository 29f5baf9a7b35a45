// Character sets: a UTF-8 terminal gets the CP437 glyphs as UTF-8; a terminal whose locale's
// codeset is CP437 gets the raw bytes and bright colours as bold; typed characters arrive as
// CP437 bytes either way, and a character CP437 lacks becomes '?', on the screen and in the files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "board.h"
#include "cp437.h"
#include "pty_session.h"
#include "screen_match.h"
#include "terminal_checks.h"
#include "terminal_session.h"
#include "user_locale.h"

namespace qltest {
namespace {

// Locales with a CP437 codeset, built for these tests (few systems have one installed): the
// system's IBM437 charmap as it is, and a copy that names its codeset "cp437".
struct Cp437Locales {
  TempDir dir;
  bool ibm437 = false;
  bool cp437 = false;
};

// The codeset a locale of `dir` reports, as `locale charmap` says it; empty when it is unusable.
std::string Codeset(const std::string& dir, const std::string& name) {
  const std::string command =
      "LOCPATH='" + dir + "' LC_ALL='" + name + "' locale charmap 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char line[64] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  std::string codeset = got ? line : "";
  while (!codeset.empty() && (codeset.back() == '\n' || codeset.back() == '\r'))
    codeset.pop_back();
  return codeset;
}

void Build(Cp437Locales& built) {
  const std::string dir = built.dir.path();
  std::system(("localedef -f IBM437 -i en_US '" + dir + "/en_US.IBM437' >/dev/null 2>&1").c_str());
  built.ibm437 = Codeset(dir, "en_US.IBM437") == "IBM437";
  std::system(("{ zcat /usr/share/i18n/charmaps/IBM437.gz 2>/dev/null ||"
               " cat /usr/share/i18n/charmaps/IBM437; } 2>/dev/null |"
               " sed 's/^<code_set_name> .*/<code_set_name> cp437/' > '" +
               dir + "/cp437.charmap' && localedef -f '" + dir + "/cp437.charmap' -i en_US '" +
               dir + "/en_US.cp437' >/dev/null 2>&1")
                  .c_str());
  built.cp437 = Codeset(dir, "en_US.cp437") == "cp437";
}

// Built once per test program, on first use; the folder goes when the program ends.
const Cp437Locales& BuiltLocales() {
  static Cp437Locales locales;
  static const bool built = (Build(locales), true);
  (void)built;
  return locales;
}

constexpr const char* kNoLocale =
    "no CP437 locale could be built with localedef (it needs the IBM437 charmap and the en_US "
    "source of the locales package; tools/deps.sh locales installs them)";

std::vector<std::string> Cp437Environment() {
  return {"LOCPATH=" + BuiltLocales().dir.path(), "LC_ALL=en_US.IBM437"};
}

// The bytes a CP437 terminal turns into glyphs, as UTF-8, so the emulator shows what such a
// terminal would; escape sequences and the controls the terminal acts on pass unchanged.
std::string AsCp437Terminal(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(raw[i]);
    if (byte == 0x1B) {
      const std::size_t start = i;
      if (i + 1 < raw.size() && raw[i + 1] == '[') {
        for (i += 2; i < raw.size() && !(raw[i] >= 0x40 && raw[i] <= 0x7E); ++i) {
        }
      } else {
        ++i;
      }
      out.append(raw.substr(start, i - start + 1));
      continue;
    }
    const bool control = byte == 0x00 || byte == 0x07 || byte == 0x08 || byte == 0x09 ||
                         byte == 0x0A || byte == 0x0D;
    if (control || (byte >= 0x20 && byte < 0x7F)) {
      out += static_cast<char>(byte);
    } else {
      ql::AppendUtf8(out, ql::Cp437Glyph(byte));
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    const int more = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    if (more < 0 || i + static_cast<std::size_t>(more) >= bytes.size() + (more == 0)) return false;
    for (int k = 1; k <= more; ++k) {
      if ((static_cast<std::uint8_t>(bytes[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

TEST(UserLocale, TakesCp437CodesetsAsRawAndEveryOtherAsUtf8) {
  struct Case {
    const char* locale;
    bool built;  // one of the locales built for the tests
    ql::Charset expected;
    bool utf8_names;
  };
  const Case cases[] = {
      {"C.UTF-8", false, ql::Charset::kUtf8, true},
      {"C", false, ql::Charset::kUtf8, false},  // ASCII: UTF-8 is still the better guess
      {"POSIX", false, ql::Charset::kUtf8, false},
      {"en_US.IBM437", true, ql::Charset::kCp437, false},
      {"en_US.cp437", true, ql::Charset::kCp437, false},  // the codeset named in lower case
  };
  const Cp437Locales& built = BuiltLocales();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.locale);
    if (test.built && !(std::string(test.locale) == "en_US.IBM437" ? built.ibm437 : built.cp437)) {
      std::printf("skipped %s: %s\n", test.locale, kNoLocale);
      continue;
    }
    setenv("LOCPATH", built.dir.path().c_str(), 1);
    setenv("LC_ALL", test.locale, 1);
    const ql::UserLocale locale = ql::ReadUserLocale();
    EXPECT_EQ(locale.charset, test.expected);
    EXPECT_EQ(locale.utf8_names, test.utf8_names);
  }
  unsetenv("LOCPATH");
  unsetenv("LC_ALL");
  std::setlocale(LC_CTYPE, "C");
}

TEST(Charsets, AUtf8TerminalGetsTheGlyphsAsUtf8) {
  TempDir board;
  WriteBytes(board / "QUOTALIN.CFG", BoardConfiguration());
  WriteBytes(board / "DLIMITS.DAT", kTypicalLimits);
  PtySession session({BinPath("quotaline"), {}, board.path(), {}});
  ASSERT_TRUE(session.WaitForText("Insert Security Level 10 ? (Y/n)")) << session.screen().Text();
  EXPECT_TRUE(IsValidUtf8(session.output()));
  EXPECT_NE(session.output().find("\u2588"), std::string::npos) << "the frame's full blocks";
  EXPECT_NE(session.output().find("\x1b[9"), std::string::npos) << "bright colours as SGR 90-97";
}

TEST(Charsets, ACp437TerminalGetsRawBytesAndBrightColoursAsBold) {
  if (!BuiltLocales().ibm437) GTEST_SKIP() << kNoLocale;
  TempDir board;
  WriteBytes(board / "QUOTALIN.CFG", BoardConfiguration());
  WriteBytes(board / "DLIMITS.DAT", kTypicalLimits);
  PtySession session({BinPath("quotaline"), {}, board.path(), Cp437Environment()});
  const ql::Screen model =
      QuotalineOnModel("", BoardConfiguration(), kTypicalLimits).answers.front();
  const MatchOptions options{ql::Charset::kCp437, true};
  auto shown = [&session] {
    VtScreen screen;
    screen.Feed(AsCp437Terminal(session.output()));
    return screen;
  };
  session.WaitFor([&](const VtScreen&) { return Differences(shown(), model, options).empty(); });
  EXPECT_TRUE(ShowsModel(shown(), model, options));
  const std::string& raw = session.output();
  EXPECT_NE(raw.find('\xDB'), std::string::npos) << "the full block as its CP437 byte";
  EXPECT_EQ(raw.find("\xE2\x96"), std::string::npos) << "no UTF-8 block elements";
  EXPECT_EQ(raw.find("\x1b[9"), std::string::npos) << "no SGR 90-97";

  session.Type("/q\r");
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(LeftAsFound(FreshSettings(), session.Settings(), session.screen(), session.output()));
}

struct TypedCase {
  std::string name;
  bool cp437;          // the terminal's locale
  std::string typed;   // the board's name as the keys send it
  std::string stored;  // as QUOTALIN.CFG and the bulletin must hold it
  std::string echo;    // as the screen shows it, in UTF-8
  int bells;
};

const TypedCase kTypedCases[] = {
    {"Utf8Eacute", false, "Caf\xC3\xA9", "Caf\x82", "Caf\u00E9", 0},
    {"Cp437Eacute", true, "Caf\x82", "Caf\x82", "Caf\u00E9", 0},
    // The euro sign and the en dash are not in CP437: each becomes '?', as DOS made them.
    {"Utf8EuroIsAQuestionMark", false, "Caf\xE2\x82\xAC\xC3\xA9", "Caf?\x82", "Caf?\u00E9", 0},
    {"Utf8EnDashIsAQuestionMark", false,
     "A\xE2\x80\x93"
     "B",
     "A?B", "A?B", 0},
    // The arrow is CP437 0x1A, a control byte no answer may hold.
    {"Utf8ArrowIsAQuestionMark", false,
     "A\xE2\x86\x92"
     "B",
     "A?B", "A?B", 0},
    // A Latin-1 byte, which is no UTF-8.
    {"BrokenUtf8IsAQuestionMark", false, "Caf\xE9!", "Caf?!", "Caf?!", 0},
};

void PrintTo(const TypedCase& test, std::ostream* out) {
  *out << test.name;
}

class TypedCharsetTest : public ::testing::TestWithParam<TypedCase> {};

// setup, started by quotaline, takes the board's name; both files get it as CP437 bytes.
TEST_P(TypedCharsetTest, ArriveAsCp437Bytes) {
  const TypedCase& test = GetParam();
  if (test.cp437 && !BuiltLocales().ibm437) GTEST_SKIP() << kNoLocale;
  TempDir board;
  WriteBytes(board / "DLIMITS.DAT", kTypicalLimits);
  PtySession session({BinPath("quotaline"),
                      {},
                      board.path(),
                      test.cp437 ? Cp437Environment() : std::vector<std::string>{}});
  auto shown = [&] {
    VtScreen screen;
    screen.Feed(test.cp437 ? AsCp437Terminal(session.output()) : session.output());
    return screen;
  };
  auto wait_for = [&](const std::string& text) {
    return session.WaitFor(
        [&](const VtScreen&) { return shown().Text().find(text) != std::string::npos; });
  };
  ASSERT_TRUE(wait_for(" FULL PATH TO DLIMITS.DAT: ")) << shown().Text();
  session.Type("dlimits.dat\r");
  ASSERT_TRUE(wait_for(" Name Of YOUR BBS: ")) << shown().Text();
  const std::size_t mark = session.output().size();
  session.Type(test.typed);
  EXPECT_TRUE(session.WaitFor([&](const VtScreen&) {
    return shown().Row(12).find(test.echo + "\u2588") != std::string::npos;
  })) << shown().Text();
  const std::string since = session.output().substr(mark);
  EXPECT_EQ(std::count(since.begin(), since.end(), '\a'), test.bells);
  session.Type("\r\r\r ");
  ASSERT_TRUE(wait_for("Insert Security Level 10 ? (Y/n)")) << shown().Text();
  session.Type("n\rn\rn\r\rn\r");
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;

  EXPECT_EQ(ReadBytes(board / "QUOTALIN.CFG"),
            "DLIMITS.DAT\r\n" + test.stored + "\r\nJoe SysOp\r\nBULLETIN.BBS\r\n");
  EXPECT_NE(ReadBytes(board / "BULLETIN.BBS").find("@X1E" + test.stored + " "), std::string::npos);
}

std::string CaseName(const ::testing::TestParamInfo<TypedCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Typed, TypedCharsetTest, ::testing::ValuesIn(kTypedCases), CaseName);

}  // namespace
}  // namespace qltest
