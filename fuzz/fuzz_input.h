// How a fuzz input is cut into the files and answers of a run.
#pragma once

#include <string>
#include <string_view>

namespace qlfuzz {

// The parts of a fuzz input: split at each "\n@@\n"; missing parts are empty.
inline std::string Part(std::string_view data, int index) {
  constexpr std::string_view kMark = "\n@@\n";
  for (int i = 0; i < index; ++i) {
    const std::size_t at = data.find(kMark);
    if (at == std::string_view::npos) return {};
    data.remove_prefix(at + kMark.size());
  }
  return std::string(data.substr(0, data.find(kMark)));
}

}  // namespace qlfuzz
