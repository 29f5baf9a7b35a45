#include "quotaline.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "answers.h"
#include "bulletin.h"
#include "configuration.h"
#include "daily_limits.h"
#include "error.h"
#include "errortrap.h"
#include "frame.h"
#include "menus.h"
#include "review.h"

namespace ql {

namespace {

// What lasts for the run: the files that stay open across steps, the answers given, and what
// the user is to hear at the end. The new bulletin takes the old one's place only when its
// footer completes it; a run that ends before (a quit, the trap, a signal, the input ending)
// drops it when this goes, and the board's callers keep the old bulletin whole.
struct Run {
  std::optional<InputFile> limits;
  std::optional<Replacement> bulletin;
  std::optional<AnswersKeeper> answers;
  std::vector<std::string> notes;  // for standard error, once the terminal is put back

  // A new bulletin was begun and the old one was kept instead.
  bool BulletinKept() const {
    return bulletin && !bulletin->committed() && bulletin->OldFileUntouched();
  }
};

void MainFlow(Platform& platform, Run& run) {
  Screen& screen = platform.console.screen;
  screen.ClearAll();
  platform.commands.RunCommand("IF NOT EXIST QUOTALIN.CFG CALL SETUP.EXE");
  platform.commands.RunCommand("CLS");
  const Configuration configuration = ReadConfiguration(platform.files);
  if (std::string note = PreReadLimits(platform.files, configuration.limits_path); !note.empty())
    run.notes.push_back(std::move(note));
  Replacement& new_bulletin =
      run.bulletin.emplace(NewBulletin(platform.files, configuration.bulletin_path));
  WriteBulletinHeader(new_bulletin, configuration.bbs_name);
  DrawFrame(screen, platform.clock, configuration.sysop_name, configuration.bbs_name);
  ClearWorkArea(screen);
  InputFile& limits =
      run.limits.emplace(OpenLevelRecords(platform.files, configuration.limits_path));
  OutputFile& bulletin = OpenBulletinForRows(new_bulletin);
  AnswersKeeper& answers = run.answers.emplace(platform.files);
  while (LevelDataLeft(limits)) {
    const LevelRecord record = ReadLevelRecord(limits);
    const LevelReview review = ReviewLevel(platform.console, record, bulletin);
    if (review.outcome == ReviewOutcome::kQuit) return;
    answers.Take({record.security_level(), review.outcome == ReviewOutcome::kAccepted, review.fee});
  }
  CloseLevelRecords(limits);
  const std::string stamp = MonthStamp(platform.clock);
  const std::string comment = AskComment(platform.console);
  WriteBulletinFooter(new_bulletin, comment, stamp);
  if (std::string note = answers.Keep(comment); !note.empty()) run.notes.push_back(std::move(note));
  RegisterMenus(platform);
}

}  // namespace

std::vector<std::string> RunQuotaline(Platform& platform) {
  Run run;
  std::optional<RunError> failure;
  try {
    MainFlow(platform, run);
    ExitScreen(platform);
    return run.notes;
  } catch (const RunError& error) {
    failure = error;
  } catch (const std::bad_alloc&) {
    failure = RunError(kOutOfMemory);
  }
  // After the trap the files are closed quietly: a second failure is not trapped again.
  const std::optional<RunError> log_failure = ErrorTrap(platform, failure->code());
  std::string diagnosis = Diagnosis(*failure);
  if (run.BulletinKept()) diagnosis += "; the bulletin was left as it was";
  if (log_failure) diagnosis += "; ERROR.LOG was not written: " + Diagnosis(*log_failure);
  run.notes.push_back(std::move(diagnosis));
  return run.notes;
}

}  // namespace ql
