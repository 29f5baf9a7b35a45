// Run-time errors: the number rule, the table of codes and messages, and the host errors each
// failed system call stands for.
#include "error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <set>

namespace qltest {
namespace {

TEST(NumberText, SignPositionDigitsAndATrailingBlank) {
  EXPECT_EQ(ql::NumberText(53), " 53 ");
  EXPECT_EQ(ql::NumberText(5), " 5 ");
  EXPECT_EQ(ql::NumberText(0), " 0 ");
  EXPECT_EQ(ql::NumberText(-5), "-5 ");
  EXPECT_EQ(ql::NumberText(-32768), "-32768 ");
  EXPECT_EQ(ql::NumberText(LONG_MIN), "-9223372036854775808 ");
}

TEST(ErrorTable, TwentySevenRowsOfDistinctCodesInOrder) {
  std::set<int> codes;
  int last_left = 0;
  int last_right = 0;
  for (const ql::ErrorTableRow& row : ql::ErrorTable()) {
    EXPECT_GT(row.left_code, last_left);
    EXPECT_GT(row.right_code, last_right);
    last_left = row.left_code;
    last_right = row.right_code;
    codes.insert(row.left_code);
    codes.insert(row.right_code);
    EXPECT_EQ(ql::ErrorMessage(row.left_code), row.left_message);
    EXPECT_EQ(ql::ErrorMessage(row.right_code), row.right_message);
  }
  EXPECT_EQ(codes.size(), 54u);
  EXPECT_EQ(ql::ErrorTable().front().left_code, 1);
  EXPECT_EQ(ql::ErrorTable().back().right_code, 76);
  EXPECT_EQ(ql::ErrorMessage(5), "Illegal function call");
  EXPECT_EQ(ql::ErrorMessage(53), "File not found");
  EXPECT_EQ(ql::ErrorMessage(62), "Input past end of file");
  EXPECT_EQ(ql::ErrorMessage(75), "Path/File access error");
  EXPECT_EQ(ql::ErrorMessage(255), "") << "a code the table lacks";
  EXPECT_EQ(ql::ErrorMessage(15), "");
}

TEST(RunError, CarriesItsCode) {
  try {
    ql::Fail(ql::kInputPastEndOfFile);
    ADD_FAILURE();
  } catch (const ql::RunError& error) {
    EXPECT_EQ(error.code(), 62);
  }
}

TEST(ErrorCodeForErrno, HostErrorsMapToTheirCodes) {
  struct Case {
    int error_number;
    int code;
  };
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
