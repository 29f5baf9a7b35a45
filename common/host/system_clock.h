// The local time of the host.
#pragma once

#include "clock.h"

namespace ql {

class SystemClock : public Clock {
 public:
  std::string Date() const override;
  std::string Time() const override;
};

}  // namespace ql
