// Text files as the programs read them: the data ends at the last byte or at the first ^Z, and
// is read by lines (the line rules) or by comma-separated items (the item rules).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "file_handle.h"

namespace ql {

// A file open for reading, read ahead in blocks.
class InputFile {
 public:
  InputFile(FileHandle handle, FileLabel label = {});

  // At least one byte before the end of data; reads nothing.
  bool DataLeft() { return Peek() >= 0; }
  // The next byte, or -1 at the end of data.
  int Peek() { return pos_ < len_ || Fill() ? buffer_[pos_] : -1; }
  // Takes the next byte, or -1 at the end of data.
  int Get() {
    const int c = Peek();
    if (c >= 0) ++pos_;
    return c;
  }
  // The bytes read ahead and not yet taken (empty only at the end of data), so that a reader
  // can scan a stretch at once; Skip takes that many of them.
  std::string_view Ahead() {
    if (pos_ == len_) Fill();
    return {reinterpret_cast<const char*>(buffer_.get()) + pos_, len_ - pos_};
  }
  void Skip(std::size_t count) { pos_ += count; }
  // Nothing was written, so a failed close loses nothing.
  void Close();
  const FileLabel& label() const { return label_; }
  // A LF with no CR before it stood in the data read so far: the file was saved with the line
  // ends of Unix, which the line and item rules do not take as line ends.
  bool LfAloneSeen() const { return lf_alone_; }

 private:
  bool Fill();
  void NoteLfAlone();

  FileHandle handle_;
  FileLabel label_;
  std::unique_ptr<unsigned char[]> buffer_;  // a block, left as it comes: each read fills it
  std::size_t block_ = 0;                    // its size
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool ended_ = false;  // end of file or ^Z seen
  bool lf_alone_ = false;
  unsigned char last_ = 0;  // the byte before the block read ahead
};

// The line rules: a line runs up to CR (a LF right after it is taken too); a LF alone, and a CR
// right after such a LF, stay in the line; NULs are dropped. Past the end of data: error 62.
std::string ReadFileLine(InputFile& file);
// The same, keeping nothing of the line, so any length costs no memory.
void SkipFileLine(InputFile& file);
// The item rules: blanks skipped, a quoted item up to its closing quote, else up to a comma or
// CR with outer blanks (and leading tabs) removed. Past the end of data: error 62.
std::string ReadFileItem(InputFile& file);

}  // namespace ql
