#include "frames.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "host_file_system.h"
#include "quotaline.h"
#include "scripted_keyboard.h"
#include "setup.h"

namespace qlbench {

namespace {

// A folder that lives for one recording.
struct Scratch {
  Scratch() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quotaline-bench.XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Scratch() { std::filesystem::remove_all(path); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path + "/" + name, std::ios::binary) << bytes;
  }
  std::string path;
};

std::vector<Frame> Record(const std::string& keys, const Scratch& board,
                          void (*run)(ql::Platform&)) {
  ql::Screen screen;
  RecordingDisplay display;
  qltest::ScriptedKeyboard keyboard(keys);
  const ql::FixedClock clock("03-15-1996", "09:05:07");
  ql::HostFileSystem host_fs;
  ql::FileAccess files(host_fs, {{'C', board.path}}, board.path);
  struct NoPrograms : ql::ProgramStarter {
    void StartAndWait(const std::string&) override {}
  } starter;
  ql::BuiltinCommands commands(screen, files.paths(), {}, starter);
  ql::Platform platform{{screen, display, keyboard}, files, clock, commands};
  run(platform);
  return display.frames;
}

}  // namespace

std::vector<Frame> MainRunFrames() {
  const Scratch board;
  board.Write("QUOTALIN.CFG", "DLIMITS.DAT\r\nVelmora BBS\r\nJoe Sysop\r\nBULLETIN.BBS\r\n");
  board.Write("DLIMITS.DAT", "10,60,3,30,10,1024000\r\n20,90,4,45,25,2048000\r\n30,0,0,0,0,0\r\n");
  std::filesystem::create_directory(board.path + "/NODE1");
  return Record("\r10\rn\r\r0\r\ry\r1\rC:\\NODE1\r10\rDaily Limits\r", board, ql::RunQuotaline);
}

std::vector<Frame> SetupRunFrames() {
  const Scratch board;
  return Record(
      "c:\\tribbs\\mwork\\dlimits.dat\rVelmora BBS\rJoe Sysop\rc:\\tribbs\\display\\bullet1.bbs\r",
      board, ql::RunSetup);
}

}  // namespace qlbench
