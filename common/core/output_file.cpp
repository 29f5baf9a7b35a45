#include "output_file.h"

#include <cerrno>

namespace ql {

namespace {

constexpr std::size_t kWriteBlock = 8 * 1024;

}  // namespace

OutputFile::OutputFile(FileHandle handle, FileLabel label)
    : handle_(std::move(handle)), label_(std::move(label)) {}

OutputFile::~OutputFile() {
  if (!IsOpen()) return;
  try {
    Close();
  } catch (...) {
    // Closed by Close all the same; a failure, or the end of the run by a signal that the
    // write met, has nowhere to go from a destructor (the signal is still seen at the end).
  }
}

void OutputFile::Write(std::string_view bytes) {
  if (!IsOpen()) Fail(kBadFileNameOrNumber, About(label_, "writing", 0, "it is closed"));
  buffer_.append(bytes);
  if (buffer_.size() >= kWriteBlock) Flush();
}

void OutputFile::WriteLine(std::string_view text) {
  if (!IsOpen()) Fail(kBadFileNameOrNumber, About(label_, "writing", 0, "it is closed"));
  buffer_.append(text);
  buffer_.append("\r\n");
  if (buffer_.size() >= kWriteBlock) Flush();
}

int WriteEveryByte(FileSystem& fs, int handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const long put = fs.Write(handle, bytes.data(), bytes.size());
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;  // the disk takes no more
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

void OutputFile::WriteOut(const char* data, std::size_t size) {
  if (const int error_number = WriteEveryByte(fs(), handle(), {data, size})) {
    Fail(ErrorCodeOnOpenFile(error_number), About(label_, "writing", error_number));
  }
}

void OutputFile::Flush() {
  if (!IsOpen() || buffer_.empty()) return;
  // What could not be written is dropped, so that a later close does not try it again.
  const std::string pending = std::move(buffer_);
  buffer_.clear();
  WriteOut(pending.data(), pending.size());
}

void OutputFile::Sync() {
  Flush();
  if (fs().Sync(handle()) != 0) {
    Fail(ErrorCodeOnOpenFile(errno), About(label_, "writing out", errno));
  }
}

void OutputFile::CloseUnwritten() noexcept {
  buffer_.clear();
  handle_.Close();
}

void OutputFile::Close() {
  if (!IsOpen()) return;
  try {
    Flush();
  } catch (const RunError&) {
    handle_.Close();
    throw;
  }
  if (handle_.Close() != 0) Fail(ErrorCodeOnOpenFile(errno), About(label_, "closing", errno));
}

}  // namespace ql
