// The system date and time as the programs print them; replaceable in tests.
#pragma once

#include <string>
#include <utility>

namespace ql {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::string Date() const = 0;  // MM-DD-YYYY
  virtual std::string Time() const = 0;  // HH:MM:SS, 24-hour clock
};

// Always the same moment, for tests and reproducible runs.
class FixedClock : public Clock {
 public:
  FixedClock(std::string date, std::string time) : date_(std::move(date)), time_(std::move(time)) {}
  std::string Date() const override { return date_; }
  std::string Time() const override { return time_; }

 private:
  std::string date_;
  std::string time_;
};

}  // namespace ql
