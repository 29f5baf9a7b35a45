#include "error.h"

#include <cerrno>

namespace ql {

RunError::RunError(int code)
    : std::runtime_error("run-time error " + std::to_string(code)), code_(code) {}

void Fail(int code) {
  throw RunError(code);
}

const std::array<ErrorTableRow, kErrorTableRows>& ErrorTable() {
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
  for (const ErrorTableRow& row : ErrorTable()) {
    if (row.left_code == code) return row.left_message;
    if (row.right_code == code) return row.right_message;
  }
  return {};
}

std::string NumberText(long value) {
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
      return kDeviceIoError;
  }
}

}  // namespace ql
