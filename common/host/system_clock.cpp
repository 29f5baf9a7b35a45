/*
 * Formats the host's local time as fixed-width text, reading the clock anew on each call, so Date
 * and Time asked around midnight may disagree.
 */
#include "system_clock.h"

#include <cstdio>
#include <ctime>

namespace ql {

namespace {

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace

std::string SystemClock::Date() const {
  const std::tm t = LocalNow();
  char text[32];
  // Months count from 0 and years from 1900: tm_mon 2 and tm_year 124 give 03 and 2024.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday,
                (t.tm_year + 1900) % 10000);
  return text;
}

std::string SystemClock::Time() const {
  const std::tm t = LocalNow();
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

}  // namespace ql
