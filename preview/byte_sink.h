// Where a view's bytes go, a piece at a time as the file plays, so that no view is held whole.
#pragma once

#include <string>
#include <string_view>

namespace ql {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// Keeps every byte, for a view as one string.
class StringSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override { bytes_ += bytes; }
  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

}  // namespace ql
