// The whole main program in-process on a model platform, its files in memory: a fuzzed
// QUOTALIN.CFG, DLIMITS.DAT and answer lines, the files that stand before the run and the
// terminal it is shown on (the input's four parts, split at "\n@@\n"; the fourth names the
// earlier files, a letter each: B a bulletin where the configuration names one, L an ERROR.LOG,
// A a QUOTALIN.ANS; and the terminal, see TerminalOf).
//
// Every run must return, end on the exit screen, send no control byte but the renderer's own to
// its terminal, close every file it opened, and fail only with a code of the table.
// A file written whole is complete or its old self: once the comment is taken the bulletin is a
// complete one with a row for each level accepted, and QUOTALIN.ANS reads back as the answers
// given; before that both stay as they were, byte for byte (or absent). After a failure ERROR.LOG
// is the complete log of the code shown; without one it stays as it was. A BULLETIN.MNU the run
// made holds menu lines alone, and no other file is made or changed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "answer.h"
#include "answers.h"
#include "bulletin.h"
#include "configuration.h"
#include "daily_limits.h"
#include "error.h"
#include "frame.h"
#include "fuzz_input.h"
#include "memory_file_system.h"
#include "oracles.h"
#include "quotaline.h"
#include "render.h"

namespace {

// The run's current folder, which drive C stands for.
const std::string kFolder = "/bbs";
// What the earlier files hold: nothing a run writes could be mistaken for them.
constexpr std::string_view kOldBulletin = "The bulletin of an earlier run.\r\n";
constexpr std::string_view kOldLog = "The log of an earlier failure.\r\n";
constexpr std::string_view kOldAnswers = "; The answers of an earlier run.\r\n";

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "property broken: %s\n", what.c_str());
  std::abort();
}

// Most checks hold: their messages are made only when one does not.
void Expect(bool holds, const char* what) {
  if (!holds) Broken(what);
}

// The answers as typed, then, for ever, lines that end every dialog: "/Q" quits a level question
// and a node's folder question, "0" ends a count, "N" declines the menu offer. None accepts.
class EndlessKeyboard : public ql::Keyboard {
 public:
  EndlessKeyboard(std::string typed, const ql::Screen& screen)
      : typed_(std::move(typed)), screen_(screen) {}
  std::optional<ql::Key> NextKey() override {
    while (decoded_.empty()) {
      const char byte =
          pos_ < typed_.size() ? typed_[pos_] : kTail[(pos_ - typed_.size()) % kTail.size()];
      ++pos_;
      for (const ql::Key& key : decoder_.Feed(static_cast<std::uint8_t>(byte)))
        decoded_.push_back(key);
    }
    const ql::Key key = decoded_.front();
    decoded_.pop_front();
    return key;
  }
  bool WaitForKey(int) override {
    // Only the error trap pauses: keep the code its screen shows. The pause ends at once.
    ++pauses_;
    shown_code_ = std::atoi(screen_.RowText(10).substr(43, 5).c_str());
    error_row_ = screen_.RowText(10).substr(35, 8);
    return false;
  }
  int pauses() const { return pauses_; }
  int shown_code() const { return shown_code_; }
  const std::string& error_row() const { return error_row_; }

 private:
  static constexpr std::string_view kTail = "/Q\r0\rN\r";
  std::string typed_;
  std::size_t pos_ = 0;
  ql::KeyDecoder decoder_;
  std::deque<ql::Key> decoded_;
  const ql::Screen& screen_;
  int pauses_ = 0;
  int shown_code_ = -1;
  std::string error_row_;
};

// The questions whose answers go into the bulletin and QUOTALIN.ANS, told apart by the words the
// screen shows at row 5 while the answer is typed; each new question is drawn afresh.
enum class Question { kLevel, kFee, kComment, kOther };

struct Reply {
  Question question;
  std::string line;  // as the program took it, before it was parsed
};

// The terminal a run is shown on: each kind of terminal, and each mix of its shortcuts, takes
// the renderer down other paths, and a run is rendered for one of them, which the input names.
struct Terminal {
  ql::Charset charset;
  ql::TerminalCaps caps;
};

// The terminal, by letters of the fourth part: without any, a UTF-8 terminal that erases in the
// current background and has no other shortcut, as cheap to draw as any (a cleared screen needs
// only what stands on it); C a raw CP437 one; P one that does not even erase so (every cell
// written, blanks too), E erases runs of cells, H moves to a column, V to a row, R repeats an
// ASCII glyph and U any glyph. The seeds name each; the fuzzer finds every mix of them.
Terminal TerminalOf(std::string_view letters) {
  auto has = [letters](char letter) { return letters.find(letter) != std::string_view::npos; };
  Terminal terminal{has('C') ? ql::Charset::kCp437 : ql::Charset::kUtf8, {}};
  ql::TerminalCaps& caps = terminal.caps;
  caps.clears_in_background = !has('P');
  caps.erases_cells = has('E');
  caps.moves_to_column = has('H');
  caps.moves_to_row = has('V');
  caps.repeat = has('U')   ? ql::TerminalCaps::Repeat::kAnyGlyph
                : has('R') ? ql::TerminalCaps::Repeat::kAscii
                           : ql::TerminalCaps::Repeat::kNone;
  return terminal;
}

// Every wait for the user rendered for the run's terminal, and every answer line taken.
class RenderingDisplay : public ql::Display {
 public:
  RenderingDisplay(const ql::Screen& screen, const Terminal& terminal)
      : charset(terminal.charset), screen_(screen), renderer_(terminal.charset, terminal.caps) {
    // Room for the stream of most runs at once: grown frame by frame, it would be moved again
    // and again, a new block of the sanitizer's allocator each time.
    stream.reserve(kStreamReserve);
  }
  void Show(const ql::Screen& screen, bool reading) override {
    // One frame per wait, as the terminal shows the screen when the wait ends: each answer once
    // it is taken (its question and every key typed, the cursor placed, as in the frame of its
    // last key), each pause and the exit screen. The frame as an answer begins would add only
    // the cells its keys then cover, which an earlier frame drew or the program's own text
    // fills, at a fifth of the cost of each run.
    if (reading) {
      answering_ = true;
      return;
    }
    renderer_.AppendFrame(stream, screen, answering_);
    answering_ = false;
  }
  void Answered(std::string_view line) override {
    // A refused line is asked for again under the refusal, with no new question drawn: lines
    // refused over and over scroll the question away.
    const bool again = !replies.empty() && !ql::ParseAnswerItem(replies.back().line);
    replies.push_back({again ? replies.back().question : QuestionShown(), std::string(line)});
  }
  const ql::Charset charset;
  std::string stream;
  std::vector<Reply> replies;

 private:
  Question QuestionShown() const {
    if (ShownAtMargin("Insert Security Level ")) return Question::kLevel;
    if (ShownAtMargin("Cost For Security Level ")) return Question::kFee;
    if (ShownAtMargin("Comment To Appear At Bottom Of Bulletin: ")) return Question::kComment;
    return Question::kOther;
  }
  // Whether row 5 begins with `words` at the margin: asked at every answer, read off the cells.
  bool ShownAtMargin(std::string_view words) const {
    const auto cells = screen_.RowCells(5).subspan(ql::kMargin - 1);
    if (words.size() > cells.size()) return false;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (cells[i].ch != static_cast<std::uint8_t>(words[i])) return false;
    }
    return true;
  }

  static constexpr std::size_t kStreamReserve = 16384;
  const ql::Screen& screen_;
  ql::Renderer renderer_;
  bool answering_ = false;  // an answer is being typed
};

// What the dialog gave, as the answer rules read the lines: each level's answer in the order the
// records were asked (an index into them), and the comment once it was taken.
struct Dialog {
  struct Given {
    std::size_t record;
    bool accepted;
    std::string fee;
  };
  std::vector<Given> given;
  int rows = 0;  // levels accepted: a bulletin row each
  std::optional<std::string> comment;
};

Dialog Replay(const std::vector<Reply>& replies) {
  Dialog dialog;
  std::size_t record = 0;
  for (const Reply& reply : replies) {
    const std::optional<std::string> item = ql::ParseAnswerItem(reply.line);
    if (!item) continue;  // refused: the same question again
    switch (reply.question) {
      case Question::kLevel: {
        const std::string answer = ql::UpperCase(*item);
        if (answer == "N") dialog.given.push_back({record++, false, {}});
        break;  // "/Q" ends the dialog, "Y" or nothing asks the fee, else the same again
      }
      case Question::kFee:
        dialog.given.push_back({record++, true, item->empty() ? "0" : *item});
        ++dialog.rows;
        break;
      case Question::kComment:
        dialog.comment = *item;
        return dialog;  // the menus' questions follow
      case Question::kOther:
        Expect(false, "an answer before the comment to no question of the bulletin");
    }
  }
  return dialog;
}

// The security levels of the records, as the run read them from the files before it.
std::vector<std::string> Levels(qltest::MemoryFileSystem& fs) {
  ql::FileAccess files(fs, {{'C', kFolder}}, kFolder);
  const ql::Configuration configuration = ql::ReadConfiguration(files);
  ql::InputFile limits = ql::OpenLevelRecords(files, configuration.limits_path);
  std::vector<std::string> levels;
  while (ql::LevelDataLeft(limits))
    levels.push_back(ql::ReadLevelRecord(limits).security_level());
  return levels;
}

// What QUOTALIN.ANS is to hold after a complete run: each level's answer, written as it was
// given, and the comment.
struct ExpectedAnswers {
  ql::Answers answers;
  // A level holds a CR (a quoted item of the daily-limits file may), which no line of the file
  // can: the answers are not kept, and the old file stays.
  bool keepable = true;
  // A level asked twice was answered differently: the file holds both, and reading it refuses.
  bool contradictory = false;
};

ExpectedAnswers Expected(const Dialog& dialog, const std::vector<std::string>& levels) {
  ExpectedAnswers expected;
  for (const Dialog::Given& given : dialog.given) {
    Expect(given.record < levels.size(), "an answer to a level the records lack");
    const std::string& level = levels[given.record];
    if (level.find('\r') != std::string::npos) expected.keepable = false;
    const auto [at, is_new] =
        expected.answers.levels.emplace(level, ql::LevelAnswer{level, given.accepted, given.fee});
    if (!is_new && (at->second.accepted != given.accepted || at->second.fee != given.fee)) {
      expected.contradictory = true;
    }
  }
  expected.answers.comment = *dialog.comment;
  return expected;
}

bool SameAnswers(const ql::Answers& a, const ql::Answers& b) {
  if (a.comment != b.comment || a.levels.size() != b.levels.size()) return false;
  for (const auto& [level, answer] : a.levels) {
    const ql::LevelAnswer* other = b.For(level);
    if (other == nullptr || other->accepted != answer.accepted || other->fee != answer.fee) {
      return false;
    }
  }
  return true;
}

class StartsNothing : public ql::ProgramStarter {
 public:
  bool StartAndWait(const std::string&) override { return true; }
};

// The run's files, which remembers every file opened to append to (the node menus).
class RunFileSystem : public qltest::MemoryFileSystem {
 public:
  int Open(const std::string& path, unsigned flags, unsigned permissions) override {
    if (flags & ql::kOpenAppend) appended.insert(Normalised(path));
    return MemoryFileSystem::Open(path, flags, permissions);
  }
  std::set<std::string> appended;
};

// The host path a DOS name stands for, in the form the file system lists it ("/bbs/./A" is
// "/bbs/A"), or nothing when it leads nowhere (a name through a file).
std::string HostPathOf(ql::FileAccess& files, std::string_view dos_name) {
  try {
    return qltest::MemoryFileSystem::Normalised(files.HostPath(dos_name));
  } catch (const ql::RunError&) {
    return {};
  }
}

std::optional<std::string> Bytes(qltest::MemoryFileSystem& fs, const std::string& path) {
  if (path.empty() || !fs.Has(path)) return std::nullopt;
  return fs.File(path);
}

// The file at `path` is the same in both, or absent from both.
bool SameFile(qltest::MemoryFileSystem& a, qltest::MemoryFileSystem& b, const std::string& path) {
  if (a.Has(path) != b.Has(path)) return false;
  return !a.Has(path) || a.File(path) == b.File(path);
}

bool IsFolder(qltest::MemoryFileSystem& fs, const std::string& path) {
  ql::FileInfo info;
  return fs.Stat(path, &info) == 0 && info.kind == ql::FileInfo::Kind::kDirectory;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The files before the run: the configuration, the daily limits and the earlier files the
// input names. Returns the bulletin's host path, when the configuration names one.
std::string Seed(RunFileSystem& fs, std::string_view input) {
  fs.AddFolder(kFolder);
  fs.File(kFolder + "/QUOTALIN.CFG") = qlfuzz::Part(input, 0);
  fs.File(kFolder + "/DLIMITS.DAT") = qlfuzz::Part(input, 1);
  const std::string earlier = qlfuzz::Part(input, 3);
  if (earlier.find('L') != std::string::npos) fs.File(kFolder + "/ERROR.LOG") = kOldLog;
  if (earlier.find('A') != std::string::npos)
    fs.File(kFolder + "/" + std::string(ql::kAnswersFile)) = kOldAnswers;
  // The bulletin's name is looked up among those files, as the run looks it up.
  ql::FileAccess files(fs, {{'C', kFolder}}, kFolder);
  std::string bulletin;
  try {
    bulletin = HostPathOf(files, ql::ReadConfiguration(files).bulletin_path);
  } catch (const ql::RunError&) {
  }
  // An earlier bulletin where the name leads to a folder that is there, and to no file yet.
  if (earlier.find('B') != std::string::npos && !bulletin.empty() && !fs.Has(bulletin) &&
      !IsFolder(fs, bulletin) && IsFolder(fs, FolderOf(bulletin)))
    fs.File(bulletin) = kOldBulletin;
  return bulletin;
}

// A BULLETIN.MNU line: the description, ",", the level by the number rule, CR LF.
bool MenuLinesWellFormed(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) return false;
    const std::string line = bytes.substr(at, end - at);
    const std::size_t comma = line.rfind(',');
    if (comma == std::string::npos || line.size() < comma + 4) return false;
    const std::string number = line.substr(comma + 1);
    if ((number[0] != ' ' && number[0] != '-') || number.back() != ' ') return false;
    for (std::size_t i = 1; i + 1 < number.size(); ++i) {
      if (number[i] < '0' || number[i] > '9') return false;
    }
    at = end + 2;
  }
  return true;
}

void CheckExitScreen(const ql::Screen& screen) {
  for (int row = 1; row <= ql::Screen::kRows; ++row) {
    const std::string_view text = row == 22 ? ql::kExitLine : row == 23 ? ql::kThanksLine : "";
    for (int col = 1; col <= ql::Screen::kCols; ++col) {
      const char want = static_cast<std::size_t>(col) <= text.size() ? text[col - 1] : ' ';
      if (screen.At(row, col).ch != static_cast<std::uint8_t>(want))
        Broken("row " + std::to_string(row) + " of the exit screen");
    }
  }
  Expect(screen.CursorRow() == 1 && screen.CursorCol() == 1 && screen.Foreground() == 12 &&
             screen.Background() == 0,
         "the cursor and colour the exit screen leaves");
}

}  // namespace

// A run allocates about 100 KB in some 300 blocks, so 1 MB of quarantine still holds every block
// freed in it and in the runs before it: a use after free within a run is caught as before.
// A larger one has each run's blocks come from memory gone cold since (32 MB cost a tenth of
// the run's time, AddressSanitizer's own 256 MB more). Each block has its stack recorded: two
// frames, the allocating routine and its caller, say where a block that is used wrongly came
// from and went (replaying the input with ASAN_OPTIONS=malloc_context_size=30 gives the whole
// stacks).
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=1:malloc_context_size=2";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size > 8192) return -1;
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  RunFileSystem fs;
  const std::string bulletin = Seed(fs, input);
  qltest::MemoryFileSystem before = fs;

  ql::Screen screen;
  RenderingDisplay display(screen, TerminalOf(qlfuzz::Part(input, 3)));
  EndlessKeyboard keyboard(qlfuzz::Part(input, 2), screen);
  const ql::FixedClock clock("03-15-1996", "09:05:07");
  ql::FileAccess files(fs, {{'C', kFolder}}, kFolder);
  StartsNothing starter;
  ql::BuiltinCommands commands(screen, files.paths(), {kFolder}, starter);
  ql::Platform platform{{screen, display, keyboard}, files, clock, commands};

  try {
    ql::RunQuotaline(platform);
  } catch (...) {
    Expect(false, "the run left by an exception");
  }
  CheckExitScreen(screen);
  if (const std::string problem = qlcheck::TerminalStreamProblem(display.stream, display.charset);
      !problem.empty()) {
    Broken("the terminal stream: " + problem);
  }
  if (fs.OpenHandles() != 0) Broken(std::to_string(fs.OpenHandles()) + " files left open");

  const bool failed = keyboard.pauses() > 0;
  if (failed) {
    Expect(keyboard.error_row() == "Error # ", "the error screen");
    if (!qlcheck::IsTableCode(keyboard.shown_code()))
      Broken("a code outside the table: " + std::to_string(keyboard.shown_code()));
  }
  const Dialog dialog = Replay(display.replies);
  // The footer follows the comment, unless the comment is too long for it.
  const bool complete =
      dialog.comment && ql::TrimmedComment(*dialog.comment).size() <= ql::kLongestComment;

  // The files the run may write: the others stay as they were, and no other appears.
  const std::string log = HostPathOf(files, "error.log");
  const std::string answers = HostPathOf(files, ql::kAnswersFile);
  std::set<std::string> written = fs.appended;
  if (complete) written.insert({bulletin, answers});
  if (failed) written.insert(log);
  auto as_before = [&](const std::string& path) {
    if (written.count(path) > 0 || SameFile(fs, before, path)) return;
    Broken((path == bulletin ? "the bulletin of a run that ended before its footer" : path) +
           " is not as it was before the run");
  };
  // Every file there is now, and every file there was that is gone.
  for (const std::string& path : fs.Paths())
    as_before(path);
  for (const std::string& path : before.Paths()) {
    if (!fs.Has(path)) as_before(path);
  }

  if (failed) {
    const std::optional<std::string> logged_bytes = Bytes(fs, log);
    Expect(logged_bytes.has_value(), "no ERROR.LOG after a failure");
    int logged = -1;
    const std::string problem = qlcheck::ErrorLogProblem(*logged_bytes, &logged);
    if (!problem.empty()) Broken(problem);
    Expect(logged == keyboard.shown_code(), "the logged code is the one shown");
  }
  if (complete) {
    // Unless a later writer took the bulletin's file over: the log, the answers or a menu.
    if ((!failed || bulletin != log) && bulletin != answers && fs.appended.count(bulletin) == 0) {
      const std::optional<std::string> new_bulletin = Bytes(fs, bulletin);
      Expect(new_bulletin.has_value(), "no bulletin after its footer");
      const std::string problem = qlcheck::CompleteBulletinProblem(*new_bulletin);
      if (!problem.empty()) Broken(problem);
      if (const int rows = qlcheck::BulletinRows(*new_bulletin); rows != dialog.rows) {
        Broken("the bulletin has " + std::to_string(rows) + " rows for " +
               std::to_string(dialog.rows) + " levels accepted");
      }
    }
    const ExpectedAnswers given = Expected(dialog, Levels(before));
    if (!given.keepable) {
      Expect(Bytes(fs, answers) == Bytes(before, answers),
             "QUOTALIN.ANS is not its old self where a level holds a CR");
    } else {
      const ql::KeptAnswers kept = ql::ReadKeptAnswers(files);
      if (given.contradictory) {
        Expect(kept.problem.find("is answered twice, differently") != std::string::npos,
               "QUOTALIN.ANS with a level answered twice, differently, is taken");
      } else {
        if (!kept.problem.empty()) Broken("QUOTALIN.ANS does not read back: " + kept.problem);
        Expect(SameAnswers(kept.answers, given.answers),
               "QUOTALIN.ANS reads back as other answers than those given");
      }
    }
  }
  for (const std::string& menu : fs.appended) {
    // Only a menu the run made: one that stood before (the daily-limits file, named so) holds
    // other lines too, and so does the bulletin named as a node's menu.
    if (before.Has(menu) || menu == bulletin || !fs.Has(menu)) continue;
    if (!MenuLinesWellFormed(fs.File(menu))) Broken("a BULLETIN.MNU line in " + menu);
  }
  return 0;
}
