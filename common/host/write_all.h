// The one loop that writes bytes to a descriptor until every one is out.
#pragma once

#include <string_view>

namespace ql {

// How long the writes may wait for room.
enum class WritePatience {
  // As long as it takes. A termination signal that cuts a write short ends the run
  // (Interrupted) before the next write, which could wait for ever.
  kFull,
  // The last words of a run that is ending: each part of at most 512 bytes waits a quarter of a
  // second at most, a signal changes nothing, and what cannot go out by then is not sent.
  kBrief,
};

// Writes `bytes` to `fd` in as many writes as it takes, each tried again after EINTR, and
// returns what was not written: nothing when all went out, else the rest, errno saying why.
std::string_view WriteAll(int fd, std::string_view bytes,
                          WritePatience patience = WritePatience::kFull);

}  // namespace ql
