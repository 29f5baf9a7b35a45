// The clock: the date as MM-DD-YYYY and the time as HH:MM:SS, two digits per field.
#include "system_clock.h"

#include <gtest/gtest.h>

#include <regex>

namespace qltest {
namespace {

TEST(SystemClock, DateAndTimeFormats) {
  const ql::SystemClock clock;
  const std::string date = clock.Date();
  const std::string time = clock.Time();
  EXPECT_TRUE(
      std::regex_match(date, std::regex("(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])-[0-9]{4}")))
      << date;
  EXPECT_TRUE(std::regex_match(time, std::regex("([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]")))
      << time;
}

TEST(FixedClock, AlwaysTheSameMoment) {
  const ql::FixedClock clock("12-24-1996", "09:05:07");
  EXPECT_EQ(clock.Date(), "12-24-1996");
  EXPECT_EQ(clock.Time(), "09:05:07");
}

}  // namespace
}  // namespace qltest
