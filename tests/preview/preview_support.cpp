#include "preview_support.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "pty_session.h"
#include "test_support.h"

namespace qltest {

std::string TypicalBulletin() {
  return ReadBytes(std::string(QUOTALINE_SOURCE_DIR) + "/tests/quotaline/golden/typical.bbs");
}

const std::string& DemoBulletin() {
  static const std::string bulletin = [] {
    const TempDir board;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(QUOTALINE_SOURCE_DIR) + "/demo"))
      std::filesystem::copy_file(entry.path(), board / entry.path().filename().string());
    // The README's answers: level 10 free, 20, 30 and 50 for a fee, 100 and 255 declined.
    WriteBytes(board / "answers.txt",
               "\n0\n\n10\n\n20\n\n30\nn\nn\nPlease Download REGISTER.ZIP For More "
               "Information.\nn\n");
    const std::string command = "cd '" + board.path() + "' && QUOTALINE_DRIVE_C='" + board.path() +
                                "' '" + BinPath("quotaline") + "' < answers.txt > run.log 2>&1";
    const int status = std::system(command.c_str());
    std::string bytes = ReadBytes(board / "BULLETIN.BBS");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.empty())
      throw std::runtime_error("quotaline made no demo bulletin: " + ReadBytes(board / "run.log"));
    return bytes;
  }();
  return bulletin;
}

std::string PageCells(const ql::Page& page, int row, int from, int to) {
  std::string text;
  for (int col = from; col <= to; ++col)
    text += static_cast<char>(page.At(row, col).ch);
  return text;
}

}  // namespace qltest
