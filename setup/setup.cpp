#include "setup.h"

#include <cstdio>
#include <new>

#include "answer.h"
#include "dospath.h"
#include "error.h"
#include "setup_screen.h"

namespace ql {

static_assert(2 + kClosingCredit.size() - 1 <= Screen::kCols &&
              2 + kClosingHint.size() - 1 <= Screen::kCols);

namespace {

constexpr std::uint8_t kArrow = 0x1A;
constexpr std::uint8_t kFullBlock = 0xDB;
// Keys typed in the moment the report appears are dropped after this delay, so that a key meant
// for the question does not also answer the report.
constexpr int kReportDelayMs = 500;

// What the run holds: the step it is in, for the report's address, and the new QUOTALIN.CFG.
// That is put in place only when its four lines are complete; a run that ends before leaves the
// old file as it was, or none, so that quotaline starts setup again.
struct SetupRun {
  int step = 0;
  std::optional<Replacement> configuration;
};

// Each line goes out at once, so that a full disk fails at the step that writes it.
void WriteFinalLine(Replacement& file, std::string_view line) {
  file.out().WriteLine(line);
  file.out().Flush();
}

std::string OrDefault(std::string answer, std::string_view fallback) {
  return answer.empty() ? std::string(fallback) : answer;
}

// A path of one or two characters cannot be made to end in "BBS"; the question is asked again
// on a fresh screen, as any answer that does not fit is.
std::string AskBulletinPath(Console& console) {
  for (;;) {
    DrawSetupScreen(console.screen);
    const std::string answer = UpperCase(AskSetupQuestion(console, kBulletinPathQuestion));
    if (auto path = WithBbsSuffix(OrDefault(answer, kDefaultBulletinPath))) return *path;
  }
}

void ClosingLine(Screen& screen, int row, std::string_view text) {
  screen.SetColour(8, 0);
  screen.Locate(row, 2);
  screen.WriteLine(text);
}

void SetupFlow(Platform& platform, SetupRun& run) {
  Console& console = platform.console;
  Screen& screen = console.screen;
  run.step = 1;
  screen.ClearAll();
  screen.Locate(1, 1);
  run.step = 2;
  DrawSetupScreen(screen);
  // Text mode 0 needs no selecting: this console shows nothing but text.
  run.step = 4;
  Replacement& file = run.configuration.emplace(
      platform.files.OpenForReplacing("QUOTALIN.CFG", "the configuration file"));
  run.step = 5;
  WriteFinalLine(file, UpperCase(AskSetupQuestion(console, kLimitsPathQuestion)));
  run.step = 6;
  DrawSetupScreen(screen);
  WriteFinalLine(file, OrDefault(AskSetupQuestion(console, kBbsNameQuestion), kDefaultBbsName));
  run.step = 7;
  DrawSetupScreen(screen);
  WriteFinalLine(file, OrDefault(AskSetupQuestion(console, kSysopNameQuestion), kDefaultSysopName));
  run.step = 8;
  WriteFinalLine(file, AskBulletinPath(console));
  run.step = 9;
  file.Commit();
  run.step = 10;
  DrawSetupScreen(screen);
  run.step = 11;
  screen.Locate(13, 36);
  screen.SetColour(30, 1);
  screen.WriteLine("Setup Complete!");
  run.step = 12;
  PauseForKey(console, 3);  // a key ends it early and stays for whoever reads next
  run.step = 13;
  platform.commands.RunCommand("CLS");
  run.step = 14;
  ClosingLine(screen, 20, kClosingCredit);
  ClosingLine(screen, 21, kClosingHint);
  ClosingLine(screen, 22, kVersionLine);
  run.step = 15;
  screen.SetRegion(1, 19);
  screen.Locate(1, 1);
  run.step = 16;
  console.display.Show(screen, false);
}

// Where the report says the failure happened: the step of the run, as segment 0000.
std::string StepAddress(int step) {
  char address[16];
  std::snprintf(address, sizeof address, "0000:%04X", static_cast<unsigned>(step) & 0xFFFFu);
  return address;
}

}  // namespace

std::string AskSetupQuestion(Console& console, const SetupQuestion& question) {
  Screen& screen = console.screen;
  screen.Locate(14, 20);
  screen.SetColour(15, 1);
  screen.WriteLine(question.example);
  screen.Locate(10, 21);
  screen.SetColour(14, 1);
  screen.WriteLine(question.prompt);
  screen.Locate(12, 20);
  screen.Put(kArrow);
  screen.NewLine();
  screen.Locate(12, 22);
  screen.SetColour(7, 1);
  screen.Repeat(kFullBlock, 43);
  screen.NewLine();
  screen.Locate(12, 22);
  screen.SetCursorVisible(true);
  screen.SetCursorShape(31, 31);
  screen.SetColour(1, 7);
  return ReadAnswer(console);
}

std::optional<std::string> WithBbsSuffix(std::string_view path) {
  if (path.size() < 3) return std::nullopt;
  if (path.ends_with("BBS")) return std::string(path);
  std::string suffixed(path.substr(0, path.size() - 3));
  suffixed += "BBS";
  return suffixed;
}

std::vector<std::string> RunSetup(Platform& platform) {
  SetupRun run;
  std::optional<RunError> failure;
  try {
    SetupFlow(platform, run);
    return {};
  } catch (const RunError& error) {
    failure = error;
  } catch (const std::bad_alloc&) {
    failure = RunError(kOutOfMemory);
  }
  // An unfinished QUOTALIN.CFG is no configuration: the old one stays.
  run.configuration.reset();
  FailureReport(platform.console, failure->code(), run.step);
  return {Diagnosis(*failure)};
}

void FailureReport(Console& console, int code, int step) {
  Screen& screen = console.screen;
  // The report goes out as plain console output, in the console's own grey on black.
  screen.SetColour(7, 0);
  screen.NewLine();
  screen.Write(ErrorMessage(code));
  screen.Write(" in module SETUP    at address ");
  screen.Write(StepAddress(step));
  screen.NewLine();
  screen.NewLine();
  screen.Write("Hit any key to return to system");
  console.display.Show(screen, false);
  console.keyboard.WaitForKey(kReportDelayMs);
  console.keyboard.DiscardTypeAhead();
  WaitForAnyKey(console);
  screen.NewLine();
  console.display.Show(screen, false);
}

}  // namespace ql
