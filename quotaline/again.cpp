/*
 * Replays the kept answers against the level records as they stand now and reports through a
 * result, not a terminal. MakeBulletinAgain reads the answers first, then AgainFlow writes header,
 * rows and footer in that order. The caller owns the bulletin, so that after a failure it can
 * still ask what state the bulletin is in.
 */
#include "again.h"

#include <new>
#include <optional>

#include "answers.h"
#include "bulletin.h"
#include "configuration.h"
#include "daily_limits.h"
#include "error.h"
#include "errortrap.h"

namespace ql {

namespace {

// The dialog's flow with the recorded answers in place of the questions.
void AgainFlow(FileAccess& files, const Clock& clock, const Answers& answers,
               std::optional<Replacement>& new_bulletin, std::vector<std::string>& lines) {
  const Configuration configuration = ReadConfiguration(files);
  if (std::string note = PreReadLimits(files, configuration.limits_path); !note.empty())
    lines.push_back(std::move(note));
  // Built in the caller's optional, so it outlives an exception thrown further down.
  Replacement& bulletin = new_bulletin.emplace(NewBulletin(files, configuration.bulletin_path));
  WriteBulletinHeader(bulletin, configuration.bbs_name);
  InputFile limits = OpenLevelRecords(files, configuration.limits_path);
  while (LevelDataLeft(limits)) {
    const LevelRecord record = ReadLevelRecord(limits);
    const LevelAnswer* answer = answers.For(record.security_level());
    // Three outcomes: no answer adds a line to the report, a declined level is passed over in
    // silence, an accepted one gets its row.
    if (answer == nullptr) {
      lines.push_back("security level " + record.security_level() + " of " +
                      configuration.limits_path + " is not in " + std::string(kAnswersFile) +
                      ", so it was left out of the bulletin; answer it in a run of quotaline");
    } else if (answer->accepted) {
      AppendLevelRow(OpenBulletinForRows(bulletin), answer->fee, record);
    }
  }
  // Closed before the footer, because the footer commits: an error here still comes ahead of the
  // commit.
  CloseLevelRecords(limits);
  WriteBulletinFooter(bulletin, answers.comment, MonthStamp(clock));
}

}  // namespace

AgainResult MakeBulletinAgain(FileAccess& files, const Clock& clock) {
  AgainResult result;
  const KeptAnswers kept = ReadKeptAnswers(files);
  if (!kept.problem.empty()) return {1, {kept.problem + "; nothing was changed"}};
  std::optional<Replacement> bulletin;
  std::optional<RunError> failure;
  try {
    AgainFlow(files, clock, kept.answers, bulletin, result.lines);
    return result;
  } catch (const RunError& error) {
    failure = error;
  } catch (const std::bad_alloc&) {
    failure = RunError(kOutOfMemory);
  }
  std::string diagnosis = Diagnosis(*failure);
  // With no bulletin opened yet, the message says nothing about one.
  if (bulletin && !bulletin->committed() && bulletin->OldFileUntouched()) {
    diagnosis += "; the bulletin was left as it was";
  }
  // A failing log must not hide the first failure, so it is only added to its message.
  try {
    WriteErrorLog(files, clock, failure->code());
  } catch (const RunError& log_failure) {
    diagnosis += "; ERROR.LOG was not written: " + Diagnosis(log_failure);
  }
  result.lines.push_back(std::move(diagnosis));
  result.status = 1;
  return result;
}

}  // namespace ql
