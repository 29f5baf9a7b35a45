/*
 * Supplies the preview tests with display files to show and with ways to look at the result. Some
 * bulletins come from disk or from a real run of quotaline, others are built in memory to strain
 * the reader of @-codes. ModelAtPause plays a file on a scripted console and hands back the first
 * screen kept; DemoModel does so for the demo bulletin and checks it against kDemoCells. The
 * larger fixtures are function-local statics, made at the first call and shared by reference
 * afterwards.
 */
#include "preview_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "preview.h"
#include "pty_session.h"
#include "test_support.h"

namespace qltest {

std::string TypicalBulletin() {
  return ReadBytes(std::string(QUOTALINE_SOURCE_DIR) + "/tests/quotaline/golden/typical.bbs");
}

const std::string& DemoBulletin() {
  // If the lambda throws, the static stays unset and the next call runs quotaline again.
  static const std::string bulletin = [] {
    const TempDir board;
    // copy_file takes regular files only, so a subfolder in demo/ would make this throw.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(QUOTALINE_SOURCE_DIR) + "/demo"))
      std::filesystem::copy_file(entry.path(), board / entry.path().filename().string());
    // The README's answers: level 10 free, 20, 30 and 50 for a fee, 100 and 255 declined.
    WriteBytes(board / "answers.txt",
               "\n0\n\n10\n\n20\n\n30\nn\nn\nPlease Download REGISTER.ZIP For More "
               "Information.\nn\n");
    const std::string command = "cd '" + board.path() + "' && QUOTALINE_DRIVE_C='" + board.path() +
                                "' '" + BinPath("quotaline") + "' < answers.txt > run.log 2>&1";
    const int status = RunCommand(command);
    std::string bytes = ReadBytes(board / "BULLETIN.BBS");
    // An exit status of 0 is not enough: an empty bulletin also fails, with the run's log in the
    // message.
    if (status != 0 || bytes.empty())
      throw std::runtime_error("quotaline made no demo bulletin: " + ReadBytes(board / "run.log"));
    return bytes;
  }();
  return bulletin;
}

// Each cell is a CP437 character, its foreground and its background; rows and columns count from
// 1. The values hang on both demo/ and the answers typed in DemoBulletin, so a change to either
// may need new entries here.
const std::vector<NamedCell> kDemoCells = {
    {"box, top left corner", 3, 3, {0xDA, 15, 1}},
    {"box, top right corner", 3, 75, {0xBF, 15, 1}},
    {"box, bottom left corner", 17, 3, {0xC0, 15, 1}},
    {"box, bottom right corner", 17, 75, {0xD9, 15, 1}},
    {"box, top line", 3, 40, {0xC4, 15, 1}},
    {"box, side", 9, 75, {0xB3, 15, 1}},
    {"level label, light red on black", 2, 26, {'Y', 12, 0}},
    {"the level, yellow", 2, 50, {'1', 14, 0}},
    {"the board's name, yellow on blue", 4, 23, {'V', 14, 1}},
    {"column heading, white on blue", 6, 6, {'C', 15, 1}},
    {"Free! row, the cost in light red", 9, 6, {'F', 12, 1}},
    {"Free! row, its last letter", 9, 10, {'!', 12, 1}},
    {"Free! row, the level in white", 9, 13, {'1', 15, 1}},
    {"comment, yellow on blue", 14, 15, {'P', 14, 1}},
    {"validity, grey on blue", 15, 29, {'V', 7, 1}},
    {"credit, bright blue on blue", 16, 18, {'F', 9, 1}},
    {"outside the box, black on black", 4, 1, {' ', 0, 0}},
    {"below the box, a grey blank", 20, 40, {' ', 7, 0}},
};

const std::string& HostileDisplayFile() {
  static const std::string bytes = [] {
    std::string text = "@X1F\x1b[2J\x1b[31mred?\x07\x08\t\x0b\x0c\x1a";
    // Added as a char, since a NUL inside the literal would end the text there.
    text += '\0';
    text +=
        "\x7f\x9b"
        "2J|\r\n";
    text += "@FOO@ @X1 @XG0 @CLS @PAUSE @X8Eblink@X0E steady @SECURITY\r\n";
    text += "@X4F" + std::string(100, '#') + "@X07 past 80\r\n";
    text += "<script>alert(1)</script> &amp; \"quoted\" 'single' </div>\r\n";
    return text;
  }();
  return bytes;
}

std::vector<std::string> RandomDisplayFiles(int count, unsigned seed) {
  const std::string pieces[] = {"@",       "X",          "8F",   "1e",   "@CLS@",
                                "@PAUSE@", "@SECURITY@", "\r\n", "\r",   "\n",
                                "\x1b[",   "<",          "&",    "\x1a", std::string(1, '\0')};
  // The standard fixes the numbers mt19937 gives for a seed, and plain % keeps them so; the
  // library's distributions may differ between implementations.
  std::mt19937 random(seed);
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    std::string bytes;
    const int length = static_cast<int>(random() % 3000);
    // The length is a minimum: the last piece may run past it, by up to 9 bytes for @SECURITY@.
    while (static_cast<int>(bytes.size()) < length) {
      if (random() % 2 == 0) {
        bytes += pieces[random() % std::size(pieces)];
      } else {
        bytes += static_cast<char>(random() % 256);
      }
    }
    files.push_back(std::move(bytes));
  }
  return files;
}

const std::string& PaletteDisplayFile() {
  static const std::string bytes = [] {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    // Backgrounds 8 and 15 stand for the blinking ones. Ten rows of 16 pairs, 32 columns wide, fit
    // on one screen without scrolling.
    for (const int background : {0, 1, 2, 3, 4, 5, 6, 7, 8, 15}) {
      for (int foreground = 0; foreground < 16; ++foreground)
        text += std::string("@X") + kHex[background] + kHex[foreground] + "\xDB ";
      text += "\r\n";
    }
    return text;
  }();
  return bytes;
}

ql::Screen ModelAtPause(const std::string& bytes, const std::string& security_level) {
  ql::Screen screen;
  SnapshotDisplay display;
  // The one key answers the first pause, which waits because the options below ask for it.
  ScriptedKeyboard keyboard(" ");
  ql::Console console{screen, display, keyboard};
  ql::ShowDisplayFile(console, bytes, {security_level, true});
  return display.still.front();
}

ql::Screen DemoModel() {
  const ql::Screen model = ModelAtPause(DemoBulletin());
  // EXPECT_EQ does not stop the test, so every wrong cell is reported by name and the model is
  // still returned.
  for (const NamedCell& named : kDemoCells)
    EXPECT_EQ(model.At(named.row, named.col), named.cell) << named.what;
  return model;
}

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path == nullptr ? "" : path;
  for (std::size_t start = 0; start <= folders.size();) {
    // The last folder has no colon after it, so npos is cut to the string's size; start then
    // passes the size and the loop ends. For "/bin:/usr/bin" the folders span 0 to 4 and 5 to 13.
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/" + program;
    // Empty entries, and an unset PATH, yield no candidate.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

int RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not the exit code: on Linux an exit with 3 arrives as 768.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string PageCells(const ql::Page& page, int row, int from, int to) {
  std::string text;
  // Both ends are included, so the defaults give 80 bytes; a `from` beyond `to` gives an empty
  // text.
  for (int col = from; col <= to; ++col)
    text += static_cast<char>(page.At(row, col).ch);
  return text;
}

}  // namespace qltest
