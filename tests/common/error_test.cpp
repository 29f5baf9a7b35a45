// Run-time errors: the number rule, the table of codes and messages, and the host errors each
// failed system call stands for.
#include "error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <set>

namespace qltest {
namespace {

// The first character is the sign position, a blank for zero and above and a minus below zero, and
// one blank follows the digits: 5 gives " 5 " and -5 gives "-5 ".
TEST(NumberText, SignPositionDigitsAndATrailingBlank) {
  EXPECT_EQ(ql::NumberText(53), " 53 ");
  EXPECT_EQ(ql::NumberText(5), " 5 ");
  EXPECT_EQ(ql::NumberText(0), " 0 ");
  EXPECT_EQ(ql::NumberText(-5), "-5 ");
  EXPECT_EQ(ql::NumberText(-32768), "-32768 ");
  // The smallest long has no positive counterpart, so getting its digits by negating it as a long
  // would overflow. The expected text holds where long has 64 bits.
  EXPECT_EQ(ql::NumberText(LONG_MIN), "-9223372036854775808 ");
}

TEST(ErrorTable, TwentySevenRowsOfDistinctCodesInOrder) {
  std::set<int> codes;
  int last_left = 0;
  int last_right = 0;
  for (const ql::ErrorTableRow& row : ql::ErrorTable()) {
    // Each column must rise strictly from row to row, starting above 0. That rules out a repeat
    // within a column, but not a code that stands in both.
    EXPECT_GT(row.left_code, last_left);
    EXPECT_GT(row.right_code, last_right);
    last_left = row.left_code;
    last_right = row.right_code;
    codes.insert(row.left_code);
    codes.insert(row.right_code);
    EXPECT_EQ(ql::ErrorMessage(row.left_code), row.left_message);
    EXPECT_EQ(ql::ErrorMessage(row.right_code), row.right_message);
  }
  // 27 rows of two codes make 54, and a code shared by the two columns would leave the set
  // smaller.
  EXPECT_EQ(codes.size(), 54u);
  EXPECT_EQ(ql::ErrorTable().front().left_code, 1);
  EXPECT_EQ(ql::ErrorTable().back().right_code, 76);
  EXPECT_EQ(ql::ErrorMessage(5), "Illegal function call");
  EXPECT_EQ(ql::ErrorMessage(53), "File not found");
  EXPECT_EQ(ql::ErrorMessage(62), "Input past end of file");
  EXPECT_EQ(ql::ErrorMessage(75), "Path/File access error");
  // An unlisted code yields an empty text instead of a failure, and Diagnosis then prints the bare
  // "error 255" without parentheses.
  EXPECT_EQ(ql::ErrorMessage(255), "") << "a code the table lacks";
  EXPECT_EQ(ql::ErrorMessage(15), "");
}

TEST(RunError, CarriesItsCode) {
  try {
    ql::Fail(ql::kInputPastEndOfFile);
    // Reached only if Fail returns. Without it the test would pass when nothing is thrown, as the
    // checks stand in the handler.
    ADD_FAILURE();
  } catch (const ql::RunError& error) {
    EXPECT_EQ(error.code(), 62);
    EXPECT_STREQ(error.what(), "run-time error 62");
  }
}

// The one line that tells the user of a failure: the code and its message, then what is known
// of what was being done, and why.
TEST(Diagnosis, OneLineOfWhatIsKnown) {
  struct Case {
    const char* name;
    int code;
    // In order: the action, the DOS name, the host path, the errno and the rule. An empty string
    // or a 0 means not known, and its part of the line is left out with its joining words.
    ql::Circumstances circumstances;
    std::string line;
  };
  const Case cases[] = {
      {"everything known",
       76,
       {"opening the daily-limits file", "C:\\TRIBBS\\DLIMITS.DAT", "/srv/c/tribbs/dlimits.dat",
        ENOENT, ""},
       "error 76 (Path not found) opening the daily-limits file C:\\TRIBBS\\DLIMITS.DAT as "
       "/srv/c/tribbs/dlimits.dat: No such file or directory"},
      {"a host path that is the DOS path",
       53,
       {"opening the file", "X.DAT", "X.DAT", ENOENT, ""},
       "error 53 (File not found) opening the file X.DAT: No such file or directory"},
      {"no host path",
       53,
       {"opening the file", "X.DAT", "", ENOENT, ""},
       "error 53 (File not found) opening the file X.DAT: No such file or directory"},
      {"no reason",
       61,
       {"writing the file", "X.DAT", "/x.dat", 0, ""},
       "error 61 (Disk full) writing the file X.DAT as /x.dat"},
      {"the first system error",
       70,
       {"writing the file", "X.DAT", "", EPERM, ""},
       "error 70 (Permission denied) writing the file X.DAT: Operation not permitted"},
      {"a rule before the system's reason",
       64,
       {"", "", "/x", EINVAL, "the name holds a NUL byte"},
       "error 64 (Bad file name) as /x: the name holds a NUL byte"},
      {"a code the table lacks", 255, {}, "error 255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The code is printed as the error carries it, not derived from the errno: EPERM stands beside
    // 70 here, though ErrorCodeForErrno turns it into 75.
    EXPECT_EQ(ql::Diagnosis(ql::RunError(c.code, c.circumstances)), c.line);
  }
  // A caller fills in what the failing routine did not know, and nothing it did.
  const ql::RunError inner(57, {"", "", "/srv/c/x.dat", 0, ""});
  // The inner error knew only its host path, so that stays and "/elsewhere" is dropped. The
  // action, name and rule come from the caller, and the rule is printed in place of the text for
  // EIO.
  EXPECT_EQ(ql::Diagnosis(inner.In({"reading the file", "X.DAT", "/elsewhere", EIO, "a rule"})),
            "error 57 (Device I/O error) reading the file X.DAT as /srv/c/x.dat: a rule");
  // Here the errno was known first, so EIO outlasts the caller's ENOSPC and only the missing name
  // is filled in.
  const ql::RunError unruled(57, {"reading the file", "", "", EIO, ""});
  EXPECT_EQ(ql::Diagnosis(unruled.In({"writing", "X.DAT", "", ENOSPC, ""})),
            "error 57 (Device I/O error) reading the file X.DAT: Input/output error");
  // An errno of 0 counts as unknown and takes the caller's EIO, while the caller's empty strings
  // erase nothing.
  EXPECT_EQ(
      ql::Diagnosis(
          ql::RunError(57, {"reading the file", "X.DAT", "", 0, ""}).In({"", "", "", EIO, ""})),
      "error 57 (Device I/O error) reading the file X.DAT: Input/output error");
}

TEST(ErrorCodeForErrno, HostErrorsMapToTheirCodes) {
  struct Case {
    int error_number;
    int code;
  };
  // ENOENT alone cannot tell a missing file from a missing folder, so it maps to 53. Code 76 for a
  // missing folder has to come from a look at the folder itself.
  const Case cases[] = {
      {ENOENT, 53}, {ENOTDIR, 76},   {EACCES, 75}, {EPERM, 75},        {EISDIR, 75},
      {EROFS, 70},  {ETXTBSY, 70},   {EAGAIN, 70}, {ENOSPC, 61},       {EDQUOT, 61},
      {EFBIG, 61},  {EMFILE, 67},    {ENFILE, 67}, {ENAMETOOLONG, 64}, {ENOMEM, 7},
      {ENXIO, 71},  {ENOMEDIUM, 71}, {EIO, 57},    {EBADF, 57},        {ECONNRESET, 57},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ql::ErrorCodeForErrno(c.error_number), c.code) << c.error_number;
  }
}

}  // namespace
}  // namespace qltest
