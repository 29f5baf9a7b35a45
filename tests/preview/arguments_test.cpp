// The preview's own checks of its command line, in-process.
#include <gtest/gtest.h>

#include "arguments.h"

namespace qltest {
namespace {

// One command line that must be refused; args holds only what follows the program's name.
struct RefusedCase {
  std::vector<std::string> args;
  // A prefix is enough, so a case can leave out the tail of the message, such as the quoted value.
  std::string error;  // the start of the reason
};

TEST(PreviewArguments, RefusedWithTheirReason) {
  // The size cases sit just past a limit: 4294967296 is 2^32, one more than 32 unsigned bits hold,
  // and the title of 36 and author of 21 characters are each one too long.
  const RefusedCase cases[] = {
      {{}, "no FILE given"},
      {{"--ansi"}, "no FILE given"},
      {{"--bogus", "f"}, "unknown option '--bogus'"},
      {{"-x", "f"}, "unknown option '-x'"},
      {{"--ansi", "--html", "f"}, "--ansi and --html do not go together"},
      {{"a", "b"}, "one FILE only, not also 'b'"},
      {{"f", "--security"}, "--security needs a value"},
      {{"--security", "x", "f"}, "--security takes a whole number, not 'x'"},
      {{"--security", "-1", "f"}, "--security takes a whole number"},
      {{"--security", "1.5", "f"}, "--security takes a whole number"},
      {{"--security", " 1", "f"}, "--security takes a whole number"},
      {{"--security=", "f"}, "--security takes a whole number, not ''"},
      {{"--security", "4294967296", "f"}, "--security takes a whole number"},
      {{"--title", std::string(36, 't'), "f"}, "--title takes at most 35 characters"},
      {{"--author", std::string(21, 'a'), "f"}, "--author takes at most 20 characters"},
      {{"--group", "\xe2\x82\xac", "f"}, "--group takes characters of code page 437"},  // €
      {{"--title", "\xe2\x98\xba", "f"}, "--title takes characters of code page 437"},  // ☺, 0x01
      {{"--title", "\xe2\x96\xbc", "f"}, "--title takes characters of code page 437"},  // ▼, 0x1F
      {{"--title", "\xe2\x8c\x82", "f"}, "--title takes characters of code page 437"},  // ⌂, 0x7F
      {{"--title", "a\x1b[2J", "f"}, "--title takes characters of code page 437"},
      {{"--title", "\xff", "f"}, "--title takes UTF-8 text"},
      {{"--title", "\xc0\xaf", "f"}, "--title takes UTF-8 text"},  // an overlong "/"
  };
  for (const RefusedCase& c : cases) {
    const ql::ParsedArguments parsed = ql::ParsePreviewArguments(c.args);
    std::string joined;
    // Brackets keep an empty argument visible in a failure message.
    for (const std::string& arg : c.args)
      joined += " [" + arg + "]";
    // A command line that is wrongly accepted fails here too: its error is empty, and an empty
    // string starts with none of these prefixes.
    EXPECT_TRUE(parsed.error.starts_with(c.error)) << joined << ": " << parsed.error;
  }
}

TEST(PreviewArguments, Accepted) {
  // Mixes both ways of giving a value, "--name=value" and "--name value". The "--" ends the
  // options, so "-file" is read as the FILE and not as an unknown option.
  const ql::ParsedArguments parsed =
      ql::ParsePreviewArguments({"--html", "--security=007", "--title", "Caf\xc3\xa9 ~\xe2\x94\x82",
                                 "--author=Joe Sysop", "--group", "", "--", "-file"});
  // Stops here on a refusal, as the fields below would then say little.
  ASSERT_EQ(parsed.error, "");
  const ql::PreviewArguments& args = parsed.arguments;
  EXPECT_EQ(args.output, ql::PreviewOutput::kHtml);
  // The level is kept as text, but normalised: "007" loses its leading zeros.
  EXPECT_EQ(args.security_level, "7");
  // Three UTF-8 sequences of different lengths become one byte each: C3 A9 gives 82, E2 94 82
  // gives B3, and ASCII stays as it is.
  EXPECT_EQ(args.title, "Caf\x82 ~\xB3") << "in CP437, the tilde too";
  EXPECT_EQ(args.author, "Joe Sysop");
  EXPECT_EQ(args.group, "");
  EXPECT_EQ(args.path, "-file");

  EXPECT_EQ(ql::ParsePreviewArguments({"-s", "20", "f"}).arguments.security_level, "20");
  EXPECT_EQ(ql::ParsePreviewArguments({"f"}).arguments.security_level, "10");
  EXPECT_EQ(ql::ParsePreviewArguments({"f"}).arguments.output, ql::PreviewOutput::kTerminal);
  // A value given again replaces the first; a value just fits its field; "-" alone is a FILE.
  EXPECT_EQ(ql::ParsePreviewArguments({"--title", "a", "--title", "b", "f"}).arguments.title, "b");
  // 35 characters is the longest title taken; the refused cases hold 36.
  EXPECT_EQ(ql::ParsePreviewArguments({"--title", std::string(35, 't'), "f"}).error, "");
  EXPECT_EQ(ql::ParsePreviewArguments({"-"}).arguments.path, "-");
  EXPECT_EQ(ql::ParsePreviewArguments({"f", "--title", "x"}).arguments.title, "x")
      << "the value is the last argument";
  EXPECT_TRUE(ql::ParsePreviewArguments({"-h"}).arguments.help);
  // --help and --version end the reading, whatever follows.
  EXPECT_TRUE(ql::ParsePreviewArguments({"--help", "--bogus"}).arguments.help);
  EXPECT_TRUE(ql::ParsePreviewArguments({"--version"}).arguments.version);
  // No FILE is needed here, though "--ansi" alone is refused for lacking one.
  EXPECT_EQ(ql::ParsePreviewArguments({"--version"}).error, "");
}

TEST(PreviewArguments, MessagesShowNoControlByte) {
  // The backslash itself is escaped, so text that spells out "\x1b" can't be mistaken for an
  // escaped control byte.
  EXPECT_EQ(ql::Printable("a\x1b[2J\x07\\b"), "a\\x1b[2J\\x07\\x5cb");
  // C2 9B encodes U+009B, a control character: it is shown by its code point, not as its two
  // bytes.
  EXPECT_EQ(ql::Printable("b\xc3\xbcllet\xc2\x9bin"), "b\xc3\xbcllet\\x9bin") << "UTF-8 stays";
  EXPECT_EQ(ql::Printable("\xff\xfe"), "\\xff\\xfe") << "not UTF-8";
  EXPECT_EQ(ql::Printable(" !~\x7f\x1f"), " !~\\x7f\\x1f") << "UTF-8: the space to the tilde";
  // The final FF makes the whole string invalid UTF-8, yet the readable ASCII before it survives.
  EXPECT_EQ(ql::Printable("a b~\\\x1f\x7f\n\xff"), "a b~\\x5c\\x1f\\x7f\\x0a\\xff")
      << "not UTF-8: ASCII from the space to the tilde as it is, but the backslash";
  EXPECT_EQ(ql::Printable("\xc2\xa0\xc2\x9f"), "\xc2\xa0\\x9f") << "C1 controls end at 0x9F";
  // An unknown option is quoted in escaped form; written raw, this one would set the title of many
  // terminals.
  EXPECT_EQ(ql::ParsePreviewArguments({"--\x1b]0;x\x07"}).error,
            "unknown option '--\\x1b]0;x\\x07'");
}

}  // namespace
}  // namespace qltest
