// The answers kept in QUOTALIN.ANS and the bulletin made again from them: what a complete run
// writes, what a run that stops early leaves, every file QUOTALIN.ANS cannot be taken as, and a
// bulletin made again that is, byte for byte, what a dialog with the same answers makes.
#include <gtest/gtest.h>
#include <unistd.h>

#include "again.h"
#include "answers.h"
#include "board.h"
#include "daily_limits.h"
#include "quotaline.h"

namespace qltest {
namespace {

// The typical session: accept 10 for 10, decline 20, accept 30 for nothing, no comment, no menus.
const std::string kTypicalKeys = "\r10\rn\r\r0\r\rn\r";
const std::string kTypicalAnswers = CrLfLines({
    "; The answers of the last complete quotaline run, for quotaline --again.",
    "Accept \"10\" fee \"10\"",
    "Decline \"20\"",
    "Accept \"30\" fee \"0\"",
    "Comment \"\"",
});

TEST(KeptAnswers, ACompleteRunKeepsItsAnswersAndOneThatStopsEarlyLeavesThemAsTheyWere) {
  Board complete(kTypicalKeys);
  complete.Run();
  EXPECT_TRUE(SameBytes(kTypicalAnswers, ReadBytes(complete.model.File("QUOTALIN.ANS"))));

  const struct {
    const char* name;
    std::string keys;
  } stopped[] = {
      {"a quit at the second level", "\r10\r/q\r"},
      {"a fee too long for its row", "\r$100.00\r"},
      {"a comment too long for the box", "\r10\rn\r\r0\r" + std::string(70, 'c') + "\r"},
  };
  for (const auto& c : stopped) {
    SCOPED_TRACE(c.name);
    for (const std::string old : {"old answers\r\n", ""}) {
      Board board(c.keys);
      if (!old.empty()) WriteBytes(board.model.File("QUOTALIN.ANS"), old);
      board.Run();
      EXPECT_EQ(FileExists(board.model.File("QUOTALIN.ANS")), !old.empty());
      EXPECT_EQ(ReadBytes(board.model.File("QUOTALIN.ANS")), old);
    }
  }
}

// The answers are a help beside the run's work: where they cannot be kept, the run says so and
// goes on to the menus.
TEST(KeptAnswers, AnswersThatCannotBeKeptAreToldAndEndNothing) {
  Board board("\r10\rn\r\r0\r\ry\r1\rC:\\NODE1\r10\rDaily Limits\r");
  MakeDir(board.model.File("QUOTALIN.ANS"));
  MakeDir(board.model.File("NODE1"));
  const std::vector<std::string> lines = ql::RunQuotaline(board.model.platform);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "the answers were not kept, so quotaline --again has those of an earlier run, if any: "
            "error 75 (Path/File access error) opening the answers file QUOTALIN.ANS as " +
                board.model.File("QUOTALIN.ANS") + ": it is a folder");
  EXPECT_TRUE(SameBytes(Golden("typical.bbs"), board.Bulletin()));
  EXPECT_EQ(ReadBytes(board.model.File("NODE1/BULLETIN.MNU")), "Daily Limits, 10 \r\n");
  EXPECT_FALSE(FileExists(board.model.File("error.log")));
}

// A level text may hold a CR within double quotes, which no line can: the answers are not kept,
// and the run says why.
TEST(KeptAnswers, ALevelHoldingACrCannotBeKept) {
  Board board("\r5\r\rn\r", "\"1\r0\",60,3,30,10,1024000\r\n");
  WriteBytes(board.model.File("QUOTALIN.ANS"), "old answers\r\n");
  const std::vector<std::string> lines = ql::RunQuotaline(board.model.platform);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "the answers were not kept, so quotaline --again has those of an earlier "
                       "run, if any: security level 1\r0 holds a CR, which no line of "
                       "QUOTALIN.ANS can hold"});
  EXPECT_EQ(ReadBytes(board.model.File("QUOTALIN.ANS")), "old answers\r\n");
  EXPECT_NE(board.Bulletin().find("Valid as of"), std::string::npos) << "the bulletin is made";
}

TEST(KeptAnswers, EveryTextIsReadBackAsItWasWritten) {
  const std::vector<ql::LevelAnswer> levels = {{"10", true, "5\"x,y"},    // a quote and a comma
                                               {" 2 0 ", false, {}},      // blanks around the level
                                               {"\x82t\xE9", true, "0"},  // CP437 letters
                                               {"a\"b", true, "/Q"}};
  const std::string comment = "  \"Please\", download  ";
  Board board("");
  ql::AnswersKeeper keeper(board.model.files);
  for (const ql::LevelAnswer& level : levels)
    keeper.Take(level);
  EXPECT_EQ(keeper.Keep(comment), "");
  const ql::KeptAnswers kept = ql::ReadKeptAnswers(board.model.files);
  ASSERT_EQ(kept.problem, "");
  ASSERT_EQ(kept.answers.levels.size(), levels.size());
  for (const ql::LevelAnswer& level : levels) {
    const ql::LevelAnswer* read = kept.answers.For(level.security_level);
    ASSERT_NE(read, nullptr) << level.security_level;
    EXPECT_EQ(read->accepted, level.accepted);
    EXPECT_EQ(read->fee, level.fee);
  }
  EXPECT_EQ(kept.answers.comment, comment);
}

// The answers go out as they are given, so a run keeps no more of them than a file's buffer
// however many levels it asks; one that stops early leaves the old answers as they were.
TEST(KeptAnswers, AreWrittenAsTheRunGoes) {
  Board board("");
  WriteBytes(board.model.File("QUOTALIN.ANS"), "old answers\r\n");
  {
    ql::AnswersKeeper keeper(board.model.files);
    for (int level = 0; level < 5000; ++level)
      keeper.Take({std::to_string(level), true, "10"});
    EXPECT_EQ(Names(board.model.dir.path()),
              (std::vector<std::string>{"DLIMITS.DAT", "QUOTALIN.ANS", "QUOTALIN.CFG"}));
  }
  EXPECT_EQ(ReadBytes(board.model.File("QUOTALIN.ANS")), "old answers\r\n");
}

TEST(KeptAnswers, AFileEditedByHandIsReadAsWritten) {
  Board board("");
  WriteBytes(board.model.File("QUOTALIN.ANS"),
             "  ; levels of the board\r\n\t; a tab before\r\n\r\n \t \r\n"
             "accept\t \"10\"   FEE\t\"$5\"\r\nDECLINE \"20\"\r\n"
             "Decline \"20\"\r\ncomment \"Call us\"");  // a level the host holds twice
  const ql::KeptAnswers kept = ql::ReadKeptAnswers(board.model.files);
  ASSERT_EQ(kept.problem, "");
  ASSERT_EQ(kept.answers.levels.size(), 2u);
  EXPECT_EQ(kept.answers.For("10")->fee, "$5");
  EXPECT_FALSE(kept.answers.For("20")->accepted);
  EXPECT_EQ(kept.answers.comment, "Call us");
}

// QUOTALIN.ANS that cannot be taken: one line that names the file (and the line), status 1, and
// nothing changed, not even ERROR.LOG.
TEST(Again, AnswersThatCannotBeTakenChangeNothing) {
  const struct {
    const char* name;
    std::string answers;  // absent when empty
    std::string line;
  } cases[] = {
      {"missing", "",
       "QUOTALIN.ANS cannot be read: error 53 (File not found) opening the answers file "
       "QUOTALIN.ANS as $D/QUOTALIN.ANS: No such file or directory; nothing was changed"},
      {"empty", "\r\n; nothing\r\n", "QUOTALIN.ANS holds no answers; nothing was changed"},
      {"a line of no answer", "Accept \"10\" fee \"10\"\r\nYes \"20\"\r\nComment \"\"\r\n",
       "QUOTALIN.ANS, line 2: it is none of Accept \"level\" fee \"fee\", Decline \"level\" and "
       "Comment \"text\"; nothing was changed"},
      {"a level without quotes", "Decline 20\r\nComment \"\"\r\n",
       "QUOTALIN.ANS, line 1: it is none of Accept \"level\" fee \"fee\", Decline \"level\" and "
       "Comment \"text\"; nothing was changed"},
      {"an accept with a word after its fee", "Accept \"10\" fee \"10\" \"x\"\r\nComment \"\"\r\n",
       "QUOTALIN.ANS, line 1: it is none of Accept \"level\" fee \"fee\", Decline \"level\" and "
       "Comment \"text\"; nothing was changed"},
      {"a decline with a fee", "Decline \"10\" fee \"5\"\r\nComment \"\"\r\n",
       "QUOTALIN.ANS, line 1: it is none of Accept \"level\" fee \"fee\", Decline \"level\" and "
       "Comment \"text\"; nothing was changed"},
      {"an accepted level without quotes", "Accept 10 fee \"5\"\r\nComment \"\"\r\n",
       "QUOTALIN.ANS, line 1: it is none of Accept \"level\" fee \"fee\", Decline \"level\" and "
       "Comment \"text\"; nothing was changed"},
      {"quotes not closed", "Accept \"10\" fee \"10\r\nComment \"\"\r\n",
       "QUOTALIN.ANS, line 1: a text in double quotes is not closed; nothing was changed"},
      {"a level twice, answered differently",
       "Accept \"10\" fee \"10\"\r\nDecline \"20\"\r\nDecline \"10\"\r\n",
       "QUOTALIN.ANS, line 3: security level 10 is answered twice, differently (first on line "
       "1); nothing was changed"},
      {"a level twice, with another fee",
       "Accept \"10\" fee \"10\"\r\nAccept \"10\" fee \"5\"\r\nComment \"\"\r\n",
       "QUOTALIN.ANS, line 2: security level 10 is answered twice, differently (first on line "
       "1); nothing was changed"},
      {"a fee too long", "Accept \"10\" fee \"$100/mo\"\r\nComment \"\"\r\n",
       "QUOTALIN.ANS, line 1: a fee is at most 6 characters; \"$100/mo\" has 7; nothing was "
       "changed"},
      {"a comment too long", "Comment \"" + std::string(70, 'c') + "\"\r\n",
       "QUOTALIN.ANS, line 1: a comment is at most 69 characters; it has 70; nothing was changed"},
      {"two comments", "Comment \"a\"\r\nComment \"b\"\r\n",
       "QUOTALIN.ANS, line 2: the comment is given twice (first on line 1); nothing was changed"},
      {"no comment", "Accept \"10\" fee \"10\"\r\n",
       "QUOTALIN.ANS has no line Comment \"text\" (empty quotes for no comment); nothing was "
       "changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board("");
    WriteBytes(board.model.File("BULLETIN.BBS"), "old bulletin\r\n");
    if (!c.answers.empty()) WriteBytes(board.model.File("QUOTALIN.ANS"), c.answers);
    const ql::AgainResult result = ql::MakeBulletinAgain(board.model.files, board.model.clock);
    EXPECT_EQ(result.status, 1);
    std::string expected = c.line;
    if (const std::size_t at = expected.find("$D"); at != std::string::npos) {
      expected.replace(at, 2, board.model.dir.path());
    }
    EXPECT_EQ(result.lines, std::vector<std::string>{expected});
    EXPECT_EQ(board.Bulletin(), "old bulletin\r\n");
    EXPECT_FALSE(FileExists(board.model.File("error.log")));
  }
}

// A dialog in March, then the host's limits change (a level's limits, a new level), then the
// bulletin is made again in April: it is what a dialog with the same answers makes in April.
TEST(Again, MakesWhatADialogWithTheSameAnswersMakesThisMonth) {
  const std::string changed =
      "10,90,3,30,10,1024000\r\n"  // more time per day
      "15,60,3,30,10,1024000\r\n"  // a new level
      "20,90,4,45,25,2048000\r\n"
      "30,0,0,0,0,0\r\n";
  Board march(kTypicalKeys);
  march.Run();
  WriteBytes(march.model.File("DLIMITS.DAT"), changed);

  ModelPlatform april("", "04-01-1996", "00:05:00");
  MakeDir(april.File("NODE1"));
  WriteBytes(april.File("NODE1/BULLETIN.MNU"), "Old Bulletin, 5 \r\n");
  for (const char* name : {"QUOTALIN.CFG", "DLIMITS.DAT", "QUOTALIN.ANS", "BULLETIN.BBS"})
    WriteBytes(april.File(name), ReadBytes(march.model.File(name)));
  const ql::AgainResult result = ql::MakeBulletinAgain(april.files, april.clock);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines,
            std::vector<std::string>{"security level 15 of DLIMITS.DAT is not in QUOTALIN.ANS, so "
                                     "it was left out of the bulletin; answer it in a run of "
                                     "quotaline"});
  // The same answers by hand in April, the new level declined.
  Board by_hand("\r10\rn\rn\r\r0\r\rn\r", changed);
  by_hand.model.clock = ql::FixedClock("04-30-1996", "23:59:00");
  by_hand.Run();
  EXPECT_TRUE(SameBytes(by_hand.Bulletin(), ReadBytes(april.File("BULLETIN.BBS"))));
  EXPECT_NE(ReadBytes(april.File("BULLETIN.BBS")).find("Apr/1996"), std::string::npos);
  EXPECT_EQ(ReadBytes(april.File("QUOTALIN.ANS")), ReadBytes(march.model.File("QUOTALIN.ANS")))
      << "the answers stay the last dialog's";
  EXPECT_EQ(ReadBytes(april.File("NODE1/BULLETIN.MNU")), "Old Bulletin, 5 \r\n")
      << "no menu is touched";
  EXPECT_FALSE(FileExists(april.File("error.log")));
}

// A failure while the bulletin is made goes to ERROR.LOG as a dialog run's does.
TEST(Again, AFailureIsLoggedAndTheOldBulletinKept) {
  Board board(kTypicalKeys);
  board.Run();
  const std::string bulletin = board.Bulletin();
  WriteBytes(board.model.File("DLIMITS.DAT"), "10,60,3,30,10,1024000\r\n20,90\r\n");
  const ql::AgainResult result = ql::MakeBulletinAgain(board.model.files, board.model.clock);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.lines, std::vector<std::string>{
                              "error 62 (Input past end of file) reading the daily-limits file "
                              "DLIMITS.DAT as " +
                              board.model.File("DLIMITS.DAT") +
                              ": a record holds six items separated by commas; the last one has "
                              "2; the bulletin was left as it was"});
  EXPECT_EQ(board.LoggedCode(), 62);
  EXPECT_EQ(board.Bulletin(), bulletin);

  // An ERROR.LOG that cannot be written is told after the failure.
  ASSERT_EQ(unlink(board.model.File("error.log").c_str()), 0);
  MakeDir(board.model.File("error.log"));
  const ql::AgainResult unlogged = ql::MakeBulletinAgain(board.model.files, board.model.clock);
  EXPECT_EQ(unlogged.status, 1);
  ASSERT_EQ(unlogged.lines.size(), 1u);
  EXPECT_TRUE(unlogged.lines[0].ends_with(
      "; the bulletin was left as it was; ERROR.LOG was not written: error 75 (Path/File access "
      "error) opening ERROR.LOG error.log as " +
      board.model.File("error.log") + ": it is a folder"))
      << unlogged.lines[0];
}

// DLIMITS.DAT saved by a Unix editor is read by the DOS rules all the same, and the user told,
// once; a failure it causes says so too.
TEST(DailyLimits, LineEndsOfLfAloneAreNamed) {
  const std::string lf_alone = "10,60,3,30,10,1024000\n20,90,4,45,25,2048000\n";
  const std::string note =
      "the daily-limits file DLIMITS.DAT as $D/DLIMITS.DAT: its lines end "
      "in LF alone, where the host writes CR LF; it was read by the DOS "
      "rules, which take no LF alone for a line end";
  Board board("\r10\r\r10\r", lf_alone);
  std::vector<std::string> lines = ql::RunQuotaline(board.model.platform);
  ASSERT_EQ(lines.size(), 2u);
  std::string expected = note;
  expected.replace(expected.find("$D"), 2, board.model.dir.path());
  EXPECT_EQ(lines[0], expected);
  EXPECT_NE(lines[1].find("error 62 (Input past end of file) reading the daily-limits file"),
            std::string::npos);
  EXPECT_NE(lines[1].find("; its lines end in LF alone; the bulletin was left as it was"),
            std::string::npos)
      << lines[1];
  Board good(kTypicalKeys);
  EXPECT_EQ(ql::RunQuotaline(good.model.platform), std::vector<std::string>{});
  // quotaline --again says so too, once, and goes on.
  Board again("", "10,60,3,30,10,1024000\n");
  WriteBytes(again.model.File("QUOTALIN.ANS"), "Decline \"10\"\r\nComment \"\"\r\n");
  const ql::AgainResult made = ql::MakeBulletinAgain(again.model.files, again.model.clock);
  EXPECT_EQ(made.status, 0);
  expected = note;
  expected.replace(expected.find("$D"), 2, again.model.dir.path());
  EXPECT_EQ(made.lines, std::vector<std::string>{expected});
  // A DOS path that is the host's own path already is named once.
  const std::string host_path = board.model.File("DLIMITS.DAT");
  ql::FileAccess undriven(HostFs(), std::map<char, std::string>{}, board.model.dir.path());
  expected = note;
  expected.replace(expected.find(" as $D/DLIMITS.DAT"), 18, "");
  expected.replace(expected.find("DLIMITS.DAT"), 11, host_path);
  EXPECT_EQ(ql::PreReadLimits(undriven, host_path), expected);
}

}  // namespace
}  // namespace qltest
