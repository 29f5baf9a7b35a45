// Run-time errors: a failure carries a numbered code (1-255) to the one place that handles it.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ql {

// Codes the programs raise themselves; the table below has every message.
enum ErrorCode : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// What was being done when a failure arose, for the one line that tells the user; none of it
// changes the code, the screen or ERROR.LOG.
struct Circumstances {
  std::string action;     // "opening the daily-limits file"
  std::string dos_path;   // the file as the programs name it
  std::string host_path;  // the host's file it stands for
  int system_error = 0;   // errno where the system said why; 0 where it did not
  std::string rule;       // the rule of a format or of an answer that was broken
};

// The failure itself. Refused answers are not failures and never throw this.
class RunError : public std::runtime_error {
 public:
  explicit RunError(int code, Circumstances circumstances = {});
  int code() const { return code_; }
  const Circumstances& circumstances() const { return circumstances_; }
  // The same failure, with what a caller knows and the failing routine did not filled in.
  RunError In(const Circumstances& more) const;

 private:
  int code_;
  Circumstances circumstances_;
};

[[noreturn]] void Fail(int code, Circumstances circumstances = {});

// The failure in one line: "error 76 (Path not found) opening the daily-limits file
// C:\TRIBBS\DLIMITS.DAT as /srv/c/tribbs/dlimits.dat: No such file or directory".
std::string Diagnosis(const RunError& error);

// One row of the printed table of codes: a left and a right column.
struct ErrorTableRow {
  int left_code;
  std::string_view left_message;
  int right_code;
  std::string_view right_message;
};

inline constexpr int kErrorTableRows = 27;
const std::array<ErrorTableRow, kErrorTableRows>& ErrorTable();

// The message of a code, or an empty text for a code the table lacks.
std::string_view ErrorMessage(int code);

// A whole number written as an item of its own: sign position, digits, one blank (" 53 ", "-5 ").
std::string NumberText(long value);

// The code a failed system call stands for (errno after open, read, write, close).
int ErrorCodeForErrno(int error_number);
// The same for a call on a file that is open: no name is looked up any more, so a missing-file
// answer can only be a device fault.
int ErrorCodeOnOpenFile(int error_number);
// The same for making a file: no such file means a folder on the way is missing.
int ErrorCodeForMaking(int error_number);

}  // namespace ql
