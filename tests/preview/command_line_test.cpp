// quotaline-preview as a user runs it: --help and --version, usage errors, a folder, hostile
// files, and the picture into a pipe, a file of ANSI art or an HTML page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "ansi_art.h"
#include "html_page.h"
#include "plain_text.h"
#include "preview_support.h"
#include "pty_session.h"
#include "test_support.h"

namespace qltest {
namespace {

struct Ran {
  int status;
  std::string out;
  std::string err;
};

// Runs the preview with `args` (already quoted for the shell), its input from /dev/null.
Ran Preview(const TempDir& dir, const std::string& args) {
  const std::string command = "'" + BinPath("quotaline-preview") + "' " + args +
                              " < /dev/null > '" + dir / "out" + "' 2> '" + dir / "err" + "'";
  return {RunCommand(command), ReadBytes(dir / "out"), ReadBytes(dir / "err")};
}

// Under AddressSanitizer a program's memory is not its own: freed memory is kept aside.
#ifdef QUOTALINE_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Ten megabytes of a hostile kind; a tenth under the sanitizers, which run the preview some
// twenty times slower and whose memory is not judged.
constexpr std::size_t kHostileSize = kSanitized ? 1000000 : 10000000;

struct Measured {
  int status;    // the exit status, or -1
  long peak_kb;  // the program's peak resident memory
  std::string out;
  std::string err;
};

// Runs `command` (found on PATH) with its input from /dev/null and its output in files of
// `dir`, in a gigabyte of address space (where the sanitizer does not need more), so that a
// preview that grew with its input would fail at once instead of taking the machine's memory.
Measured RunMeasured(const TempDir& dir, const std::vector<std::string>& command) {
  std::vector<std::string> argv = command;
  if (!kSanitized)
    argv.insert(argv.begin(), {"/bin/sh", "-c", "ulimit -v 1000000 && exec \"$@\"", "sh"});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::string out = dir / "out";
  const std::string err = dir / "err";
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {-1, 0, "", "cannot start " + argv[0]};
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return {-1, 0, "", "lost " + argv[0]};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss, ReadBytes(out),
          ReadBytes(err)};
}

int LineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(PreviewCommandLine, HelpAndVersionLeaveTheTerminalAsItWas) {
  struct Case {
    const char* arg;
    const char* starts;
  };
  for (const Case& c : {Case{"--help", "Usage: quotaline-preview "},
                        Case{"--version", "quotaline-preview 2.02\r\n"}}) {
    PtySession session({BinPath("quotaline-preview"), {c.arg}, "", {}});
    const int status = session.WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.arg << ": " << status;
    EXPECT_TRUE(session.output().starts_with(c.starts)) << c.arg << ": " << session.output();
    EXPECT_EQ(session.output().find('\x1b'), std::string::npos) << c.arg;
    EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings())) << c.arg;
  }
}

// Every option the help lists is one the program takes: given before --help (with a value where
// the help names one), it is no usage error.
TEST(PreviewCommandLine, EveryOptionTheHelpListsIsTaken) {
  const TempDir dir;
  const Ran help = Preview(dir, "--help");
  ASSERT_EQ(help.status, 0);
  // The help as the user reads it, byte for byte.
  EXPECT_EQ(
      help.out,
      "Usage: quotaline-preview [--ansi | --html] [--security LEVEL] [--title TEXT]\n"
      "                         [--author NAME] [--group NAME] FILE\n"
      "Shows a TriBBS display file (@-codes, code page 437) on the terminal as a caller sees it;\n"
      "into a pipe, writes it as plain text.\n"
      "\n"
      "  --ansi            write it as ANSI art with a SAUCE record, on standard output\n"
      "  --html            write it as one self-contained HTML page, on standard output\n"
      "  --security LEVEL  the level that @SECURITY@ shows, a whole number (default 10)\n"
      "  --title TEXT      the title of the art (35 characters) and of the page\n"
      "  --author NAME     the art's author (20 characters)\n"
      "  --group NAME      the art's group (20 characters)\n"
      "  --help            this text\n"
      "  --version         the program's name and version\n"
      "\n"
      "@PAUSE@ waits for a key when the input is a terminal. See quotaline-preview(1).\n");
  std::istringstream lines(help.out);
  int options = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  --")) continue;
    std::istringstream words(line);
    std::string option;
    std::string value;
    words >> option >> value;
    const bool takes_value = !value.empty() && std::isupper(static_cast<unsigned char>(value[0]));
    const std::string args = option + (takes_value ? " 10" : "") + " --help";
    const Ran run = Preview(dir, args);
    EXPECT_EQ(run.status, 0) << args << ": " << run.err;
    ++options;
  }
  EXPECT_EQ(options, 8) << help.out;
  // The usage line of a wrong argument names the same options.
  const Ran wrong = Preview(dir, "--bogus");
  const std::string usage = wrong.err.substr(wrong.err.find("usage: "));
  for (std::size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
    const std::string option = usage.substr(at, usage.find_first_of(" ]", at) - at);
    EXPECT_NE(help.out.find("  " + option + " "), std::string::npos) << option << " in " << usage;
  }
}

TEST(PreviewCommandLine, AWrongArgumentGivesOneUsageLineAndStatus2) {
  const TempDir dir;
  WriteBytes(dir / "B.BBS", "x");
  const std::string file = "'" + dir / "B.BBS" + "'";
  for (const std::string& args : {"--bogus " + file, "--security x " + file, "--security " + file,
                                  file + " " + file, "--ansi --html " + file, std::string("")}) {
    const Ran run = Preview(dir, args);
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_EQ(run.out, "") << args;
    EXPECT_EQ(LineCount(run.err), 1) << args << ": " << run.err;
    EXPECT_TRUE(run.err.starts_with("quotaline-preview: ")) << run.err;
    EXPECT_NE(run.err.find("usage: quotaline-preview [--ansi | --html]"), std::string::npos)
        << run.err;
  }
}

TEST(PreviewCommandLine, AFolderOrAMissingFileIsOneClearLineAndStatus1) {
  const TempDir dir;
  MakeDir(dir / "DISPLAY");
  for (const std::string& name : {dir / "DISPLAY", dir / "MISSING.BBS"}) {
    for (const char* mode : {"", "--ansi ", "--html "}) {
      const Ran run = Preview(dir, mode + ("'" + name + "'"));
      EXPECT_EQ(run.status, 1) << name;
      EXPECT_EQ(run.out, "") << name;
      EXPECT_EQ(LineCount(run.err), 1) << run.err;
      EXPECT_NE(run.err.find(name), std::string::npos) << "names it: " << run.err;
    }
  }
  EXPECT_NE(Preview(dir, "'" + dir / "DISPLAY" + "'").err.find("is a folder"), std::string::npos);
  EXPECT_TRUE(Preview(dir, "'" + dir / "MISSING.BBS" + "'")
                  .err.ends_with("MISSING.BBS: No such file or directory\n"));
}

TEST(PreviewCommandLine, AFifoADeviceASocketOrATooLargeFileIsRefusedAtOnceInOneLine) {
  const TempDir dir;
  const std::string fifo = dir / "FIFO.BBS";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string socket_file = dir / "SOCKET.BBS";
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_file.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string large = dir / "LARGE.BBS";
  WriteBytes(large, "");
  ASSERT_EQ(truncate(large.c_str(), 16 * 1024 * 1024 + 1), 0);
  // A loop device's node, of a device that need not be there: the node is refused all the same.
  const std::string block = dir / "BLOCK.BBS";
  ASSERT_EQ(mknod(block.c_str(), S_IFBLK | 0600, makedev(7, 255)), 0) << std::strerror(errno);
  struct Case {
    std::string path;
    std::string says;
  };
  const Case cases[] = {
      {fifo, "it is a FIFO, not a display file"},  // that no one writes: opening it would wait
      {"/dev/zero", "it is a character device, not a display file"},  // reading it never ends
      {socket_file, "it is a socket, not a display file"},
      {block, "it is a block device, not a display file"},
      {large, "it is 16777217 bytes, more than the 16777216 bytes (16 MiB) a display file may be"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"--security=10", "--ansi", "--html"}) {
      // The guard only turns a run that waits for ever into a failure.
      const Measured run =
          RunMeasured(dir, {"timeout", "30", BinPath("quotaline-preview"), mode, c.path});
      EXPECT_EQ(run.status, 1) << c.path << " " << mode << (run.status == 124 ? ": it waited" : "");
      EXPECT_EQ(run.out, "") << c.path << " " << mode;
      EXPECT_EQ(run.err, "quotaline-preview: cannot show " + c.path + ": " + c.says + "\n") << mode;
    }
  }
  close(listening);
}

TEST(PreviewCommandLine, TenMegabytesOfHostileInputRunInBoundedMemoryAndOutput) {
  const TempDir dir;
  std::string clears;
  while (clears.size() < kHostileSize)
    clears += "@CLS@x";
  WriteBytes(dir / "CLEARS.BBS", clears);
  WriteBytes(dir / "LINES.BBS", std::string(kHostileSize, '\n'));
  const std::string limit = dir / "LIMIT.BBS";  // as large as a display file may be
  WriteBytes(limit, "");
  ASSERT_EQ(truncate(limit.c_str(), 16 * 1024 * 1024), 0);
  struct Case {
    const char* file;
    const char* mode;
    const char* shows;  // what the output ends with
  };
  const Case cases[] = {
      {"CLEARS.BBS", "--security=10", "\f\nx\n"},
      {"CLEARS.BBS", "--ansi", "\x1b[2Jx\r\n\x1b[0m\x1a"},
      {"CLEARS.BBS", "--html", "the first 100000.</p>\n</body>\n</html>\n"},
      {"LINES.BBS", "--security=10", ""},
      {"LINES.BBS", "--ansi", "\x1a"},
      {"LINES.BBS", "--html", "</span></div>\n</div>\n</body>\n</html>\n"},
      {"LIMIT.BBS", "--html", "the first 100000.</p>\n</body>\n</html>\n"},
  };
  for (const Case& c : cases) {
    const std::string path = dir / c.file;
    const Measured run = RunMeasured(dir, {BinPath("quotaline-preview"), c.mode, path});
    const std::string what = std::string(c.file) + " " + c.mode;
    EXPECT_EQ(run.status, 0) << what;
    EXPECT_EQ(run.err, "") << what;
    // Output grows with the input, never with a screen for each clear or line end: twice the
    // input at most, or the 20 MB that the page's row limit holds a flood of clears to.
    const auto input = static_cast<std::size_t>(std::filesystem::file_size(path));
    EXPECT_LE(run.out.size(), std::max<std::size_t>(2 * input, 20000000)) << what;
    const std::string_view art_end = "\x1a";
    const std::string_view tail(run.out);
    const std::string_view ends = std::string_view(c.mode) == "--ansi"
                                      ? tail.substr(0, tail.rfind(art_end) + art_end.size())
                                      : tail;
    EXPECT_TRUE(ends.ends_with(c.shows)) << what;
    if (!kSanitized) {
      EXPECT_LT(run.peak_kb, 100 * 1000) << what << ": peak memory in kB";
    }
  }
}

TEST(PreviewCommandLine, OnATerminalAFloodOfClearsEndsOnItsLastPicture) {
  const TempDir dir;
  std::string clears;
  while (clears.size() < kHostileSize)
    clears += "@CLS@@X1Fx";
  WriteBytes(dir / "CLEARS.BBS", clears);
  PtySession session({BinPath("quotaline-preview"), {"CLEARS.BBS"}, dir.path(), {}});
  const int status = session.WaitExit(std::chrono::seconds(120));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(session.screen().Row(1), "x" + std::string(79, ' '));
  EXPECT_EQ(session.screen().AttrAt(25, 80).bg, 44) << "cleared in blue";
  EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
  EXPECT_LT(session.output().size(), 10000u) << "one picture";
}

TEST(PreviewCommandLine, OnATerminalAFileWithNoPauseIsDrawnThoughTheInputIsNoTerminal) {
  const TempDir dir;
  WriteBytes(dir / "NOTE.BBS", "@X1EHello, caller.\r\n");
  PtySession session({"/bin/sh",
                      {"-c", "'" + BinPath("quotaline-preview") + "' NOTE.BBS < /dev/null"},
                      dir.path(),
                      {}});
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(session.screen().Row(1).substr(0, 14), "Hello, caller.") << session.output();
  EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
}

TEST(PreviewCommandLine, OnATerminalItWaitsAtThePauseAndLeavesTheBulletinInView) {
  const TempDir dir;
  WriteBytes(dir / "B.BBS", DemoBulletin());
  PtySession session({BinPath("quotaline-preview"), {"--security", "42", "B.BBS"}, dir.path(), {}});
  ASSERT_TRUE(session.WaitForText("Your Security Level is: 42")) << session.screen().Text();
  EXPECT_EQ(session.WaitExit(std::chrono::milliseconds(300)), -1) << "it waits for a key";
  // The file was read whole before it was shown: it is not held open while the preview waits.
  const std::string fds = "/proc/" + std::to_string(session.pid()) + "/fd";
  for (const auto& fd : std::filesystem::directory_iterator(fds)) {
    std::error_code error;
    EXPECT_NE(std::filesystem::read_symlink(fd.path(), error),
              std::filesystem::canonical(dir / "B.BBS"))
        << fd.path();
  }
  session.Type(" ");
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The clear after the pause has nothing after it: the box is still on the screen.
  EXPECT_NE(session.screen().Row(4).find("Daily Limits for  Velmora BBS"), std::string::npos)
      << session.screen().Text();
  EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
}

TEST(PreviewCommandLine, IntoAPipeEveryLineAsPlainTextWithoutWaitingOrTouchingTheTerminal) {
  const TempDir dir;
  WriteBytes(dir / "B.BBS", DemoBulletin());
  // The input is a terminal, so the terminal preview would wait at @PAUSE@; the output is not.
  PtySession session({"/bin/sh",
                      {"-c", "'" + BinPath("quotaline-preview") + "' --security 20 B.BBS > out"},
                      dir.path(),
                      {}});
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
  EXPECT_EQ(session.output(), "") << "nothing on the terminal";
  const std::string text = ReadBytes(dir / "out");
  EXPECT_TRUE(SameBytes(ql::PlainText(DemoBulletin(), "20"), text));
  EXPECT_EQ(LineCount(text), 18) << "every row down to the one before the pause";
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  // Started with no standard input, the file it opens is the first descriptor: read all the same.
  EXPECT_EQ(RunCommand("'" + BinPath("quotaline-preview") + "' --security 20 '" + dir / "B.BBS" +
                       "' <&- > '" + dir / "closed" + "'"),
            0);
  EXPECT_TRUE(SameBytes(text, ReadBytes(dir / "closed")));
}

TEST(PreviewCommandLine, AnsiAndHtmlOnStandardOutput) {
  const TempDir dir;
  const std::string file = dir / "B.BBS";
  WriteBytes(file, DemoBulletin());
  // The art's date is the file's: noon on 15 March 1996, local time.
  std::tm noon{};
  noon.tm_year = 96;
  noon.tm_mon = 2;
  noon.tm_mday = 15;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  const utimbuf times{std::mktime(&noon), std::mktime(&noon)};
  ASSERT_EQ(utime(file.c_str(), &times), 0);

  const Ran art = Preview(dir, "--ansi --security 30 --author 'Joe Sysop' '" + file + "'");
  EXPECT_EQ(art.status, 0) << art.err;
  EXPECT_TRUE(
      SameBytes(ql::AnsiArt(DemoBulletin(), {"30", "", "Joe Sysop", "", "19960315"}), art.out));

  const Ran page = Preview(dir, "--html --title 'Caf\xc3\xa9' '" + file + "'");
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_TRUE(SameBytes(ql::HtmlPage(DemoBulletin(), {"10", "Caf\x82"}), page.out));

  // Output that cannot be written is one line and status 1, whichever view it is.
  for (const char* mode : {"--ansi", "--html", "--security=10", "--help"}) {
    const int status = RunCommand("'" + BinPath("quotaline-preview") + "' " + mode + " '" + file +
                                  "' < /dev/null > /dev/full 2> '" + dir / "err" + "'");
    EXPECT_EQ(status, 1) << mode;
    EXPECT_EQ(ReadBytes(dir / "err"),
              "quotaline-preview: cannot write the standard output: No space left on device\n")
        << mode;
  }
}

}  // namespace
}  // namespace qltest
