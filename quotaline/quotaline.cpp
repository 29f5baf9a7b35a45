#include "quotaline.h"

#include <new>
#include <optional>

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

// The files that stay open across steps. The new bulletin takes the old one's place only when
// its footer completes it; a run that ends before (a quit, the trap, a signal, the input
// ending) drops it when these go, and the board's callers keep the old bulletin whole.
struct OpenFiles {
  std::optional<InputFile> limits;
  std::optional<Replacement> bulletin;

  // A new bulletin was begun and the old one was kept instead.
  bool BulletinKept() const {
    return bulletin && !bulletin->committed() && bulletin->OldFileUntouched();
  }
};

void MainFlow(Platform& platform, OpenFiles& open) {
  Screen& screen = platform.console.screen;
  screen.ClearAll();
  platform.commands.RunCommand("IF NOT EXIST QUOTALIN.CFG CALL SETUP.EXE");
  platform.commands.RunCommand("CLS");
  const Configuration configuration = ReadConfiguration(platform.files);
  PreReadLimits(platform.files, configuration.limits_path);
  Replacement& new_bulletin =
      open.bulletin.emplace(NewBulletin(platform.files, configuration.bulletin_path));
  WriteBulletinHeader(new_bulletin, configuration.bbs_name);
  DrawFrame(screen, platform.clock, configuration.sysop_name, configuration.bbs_name);
  ClearWorkArea(screen);
  InputFile& limits =
      open.limits.emplace(OpenLevelRecords(platform.files, configuration.limits_path));
  OutputFile& bulletin = OpenBulletinForRows(new_bulletin);
  while (LevelDataLeft(limits)) {
    const LevelRecord record = ReadLevelRecord(limits);
    if (ReviewLevel(platform.console, record, bulletin) == ReviewOutcome::kQuit) return;
  }
  CloseLevelRecords(limits);
  const std::string stamp = MonthStamp(platform.clock);
  const std::string comment = AskComment(platform.console);
  WriteBulletinFooter(new_bulletin, comment, stamp);
  RegisterMenus(platform);
}

}  // namespace

std::string RunQuotaline(Platform& platform) {
  OpenFiles open;
  std::optional<RunError> failure;
  try {
    MainFlow(platform, open);
    ExitScreen(platform);
    return {};
  } catch (const RunError& error) {
    failure = error;
  } catch (const std::bad_alloc&) {
    failure = RunError(kOutOfMemory);
  }
  // After the trap the files are closed quietly: a second failure is not trapped again.
  const std::optional<RunError> log_failure = ErrorTrap(platform, failure->code());
  std::string diagnosis = Diagnosis(*failure);
  if (open.BulletinKept()) diagnosis += "; the bulletin was left as it was";
  if (log_failure) diagnosis += "; ERROR.LOG was not written: " + Diagnosis(*log_failure);
  return diagnosis;
}

}  // namespace ql
