/*
 * Builds a board in a folder, runs quotaline over it and reads back what the run left. A test arms
 * a fault on fs, calls Run, then asks: file queries read the disk, screen queries the snapshots
 * the display kept.
 */
#include "fault_board.h"

#include <cstdlib>
#include <filesystem>

#include "frame.h"
#include "quotaline.h"

namespace qltest {

FaultBoard::FaultBoard(std::string typed, std::string limits)
    : FaultBoard(std::make_unique<TempDir>(), nullptr, std::move(typed)) {
  // Written straight to the disk, not through fs, so preparing the board uses up none of a fault's
  // counted calls.
  WriteBytes(File("QUOTALIN.CFG"),
             CrLfLines({"DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "BULLETIN.BBS"}));
  WriteBytes(File("DLIMITS.DAT"), limits);
  MakeDir(File("NODE1"));
  WriteBytes(File("NODE1/BULLETIN.MNU"), kOldMenu);
}

FaultBoard::FaultBoard(const TempDir& folder, std::string typed)
    : FaultBoard(nullptr, &folder, std::move(typed)) {}

// own_dir_ is declared before dir and so is set first; the other way round, dir would bind through
// a null pointer. A folder passed in must outlive the board.
FaultBoard::FaultBoard(std::unique_ptr<TempDir> own_dir, const TempDir* folder, std::string typed)
    : own_dir_(std::move(own_dir)),
      dir(folder != nullptr ? *folder : *own_dir_),
      keyboard(std::move(typed)),
      clock("03-15-1996", "09:05:07"),
      fs(HostFs()),
      files(fs, {{'C', dir.path()}}, dir.path()),
      commands(screen, files.paths(), {dir.path()}, starter),
      platform{{screen, display, keyboard}, files, clock, commands} {}

bool FaultBoard::Run() {
  try {
    lines = ql::RunQuotaline(platform);
    return true;
  } catch (...) {
    return false;
  }
}

std::vector<std::pair<std::string, std::string>> FaultBoard::Files() const {
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    found.emplace_back(std::filesystem::relative(entry.path(), dir.path()).string(),
                       ReadBytes(entry.path().string()));
  }
  // Directory order is unspecified; sorting lets two listings be compared with ==.
  std::sort(found.begin(), found.end());
  return found;
}

int FaultBoard::LoggedCode() const {
  const std::string log = Read("error.log");
  const std::size_t open = log.find("error # [");
  if (open == std::string::npos) return -1;
  // The marker is 9 characters long and atoi stops at the first non-digit, so "error # [57]" gives
  // 57.
  return std::atoi(log.c_str() + open + 9);
}

bool FaultBoard::EndedOnExitScreen() const {
  if (display.still.empty()) return false;
  const ql::Screen& last = display.still.back();
  return Cells(last, 22, 1, static_cast<int>(ql::kExitLine.size())) == ql::kExitLine &&
         Cells(last, 23, 1, static_cast<int>(ql::kThanksLine.size())) == ql::kThanksLine &&
         last.CursorRow() == 1 && last.CursorCol() == 1;
}

int FaultBoard::ShownCode() const {
  // The trap's pause shows the screen with "Error # " and the code from row 10, column 36.
  for (const ql::Screen& shown : display.still) {
    // The label fills columns 36 to 43, so the digits start at 44; the first matching snapshot
    // wins.
    if (Cells(shown, 10, 36, 43) == "Error # ") return std::atoi(Cells(shown, 10, 44, 48).c_str());
  }
  return -1;
}

}  // namespace qltest
