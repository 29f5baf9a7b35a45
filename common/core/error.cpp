/*
 * Throws numbered failures, adds to them on their way up and turns them into text. Fail raises a
 * RunError; a caller that catches one can throw the result of In, which adds what that caller
 * knows, and Diagnosis makes one line of all that was gathered. The errno functions choose the
 * code beforehand, two of them by adjusting the answer of ErrorCodeForErrno. Message texts come
 * from one constant table, so nothing here keeps changing state.
 */
#include "error.h"

#include <cerrno>
#include <cstring>

namespace ql {

// The base is built before code_, so its text uses the parameter; what() gives the number alone,
// without the circumstances.
RunError::RunError(int code, Circumstances circumstances)
    : std::runtime_error("run-time error " + std::to_string(code)),
      code_(code),
      circumstances_(std::move(circumstances)) {}

RunError RunError::In(const Circumstances& more) const {
  // Works on a copy, so the caught error stays as it was. A field already set wins, which keeps
  // the details nearest the failure when several callers add theirs.
  Circumstances merged = circumstances_;
  auto fill = [](std::string& mine, const std::string& theirs) {
    if (mine.empty()) mine = theirs;
  };
  fill(merged.action, more.action);
  fill(merged.dos_path, more.dos_path);
  fill(merged.host_path, more.host_path);
  fill(merged.rule, more.rule);
  if (merged.system_error == 0) merged.system_error = more.system_error;
  return RunError(code_, std::move(merged));
}

void Fail(int code, Circumstances circumstances) {
  throw RunError(code, std::move(circumstances));
}

std::string Diagnosis(const RunError& error) {
  const Circumstances& c = error.circumstances();
  std::string line = "error " + std::to_string(error.code());
  const std::string_view message = ErrorMessage(error.code());
  // A code without a row, such as 15, prints as "error 15" with no empty brackets.
  if (!message.empty()) line += " (" + std::string(message) + ")";
  if (!c.action.empty()) line += " " + c.action;
  if (!c.dos_path.empty()) line += " " + c.dos_path;
  if (!c.host_path.empty() && c.host_path != c.dos_path) line += " as " + c.host_path;
  std::string reason = c.rule;
  // A rule outranks the system's reason: with both set, only the rule is shown.
  if (reason.empty() && c.system_error != 0) reason = std::strerror(c.system_error);
  if (!reason.empty()) line += ": " + reason;
  return line;
}

const std::array<ErrorTableRow, kErrorTableRows>& ErrorTable() {
  // Static, so the returned reference and the views into its literals stay valid for the whole
  // run.
  static constexpr std::array<ErrorTableRow, kErrorTableRows> kTable = {{
      {1, "NEXT without FOR", 37, "Argument-count mismatch"},
      {2, "Syntax error", 38, "Array not defined"},
      {3, "RETURN without GOSUB", 40, "Variable required"},
      {4, "Out of DATA", 50, "FIELD overflow"},
      {5, "Illegal function call", 51, "Internal error"},
      {6, "Overflow", 52, "Bad file name or number"},
      {7, "Out of memory", 53, "File not found"},
      {8, "Label not defined", 54, "Bad file mode"},
      {9, "Subscript out of range", 55, "File already open"},
      {10, "Duplicate definition", 56, "FIELD statement active"},
      {11, "Division by zero", 57, "Device I/O error"},
      {12, "Illegal in direct mode", 58, "File already exists"},
      {13, "Type mismatch", 59, "Bad record length"},
      {14, "Out of string space", 61, "Disk full"},
      {16, "String formula too complex", 62, "Input past end of file"},
      {17, "Cannot continue", 63, "Bad record number"},
      {18, "Function not defined", 64, "Bad file name"},
      {19, "No RESUME", 67, "Too many files"},
      {20, "RESUME without error", 68, "Device unavailable"},
      {24, "Device timeout", 69, "Communication-buffer overflow"},
      {25, "Device fault", 70, "Permission denied"},
      {26, "FOR without NEXT", 71, "Disk not ready"},
      {27, "Out of paper", 72, "Disk-media error"},
      {29, "WHILE without WEND", 73, "Feature unavailable"},
      {30, "WEND without WHILE", 74, "Rename across disks"},
      {33, "Duplicate label", 75, "Path/File access error"},
      {35, "Subprogram not defined", 76, "Path not found"},
  }};
  return kTable;
}

std::string_view ErrorMessage(int code) {
  // Either column may hold the code: 53 is found on the right of the row whose left code is 7.
  for (const ErrorTableRow& row : ErrorTable()) {
    if (row.left_code == code) return row.left_message;
    if (row.right_code == code) return row.right_message;
  }
  return {};
}

std::string NumberText(long value) {
  // Zero takes the blank sign position too, giving " 0 ".
  std::string text(1, value < 0 ? '-' : ' ');
  // Widen before negating so the most negative value keeps its digits.
  const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
  text += std::to_string(magnitude);
  text += ' ';
  return text;
}

int ErrorCodeForErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kPathFileAccessError;
    case EROFS:
    case ETXTBSY:
    case EAGAIN:
      return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
    case EILSEQ:
      return kBadFileName;
    case ENOMEM:
      return kOutOfMemory;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDiskNotReady;
    default:
      // Any errno not listed, 0 included, becomes 57.
      return kDeviceIoError;
  }
}

int ErrorCodeOnOpenFile(int error_number) {
  const int code = ErrorCodeForErrno(error_number);
  // Only 53 is changed, to 57; ENOSPC, for one, still gives 61.
  return code == kFileNotFound ? kDeviceIoError : code;
}

int ErrorCodeForMaking(int error_number) {
  // ENOENT is caught before the general mapping could make it 53; EACCES still gives 75.
  return error_number == ENOENT ? kPathNotFound : ErrorCodeForErrno(error_number);
}

}  // namespace ql
