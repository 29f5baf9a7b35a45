// The moments of a run on the model that the real programs are compared with, and the checker
// that compares them.
#pragma once

#include <string>
#include <vector>

#include "screen.h"
#include "screen_check.h"

namespace qltest {

// The screens of a run on the model, with the keys typed so far and the input ending there.
struct ModelMoments {
  std::vector<ql::Screen> answers;  // as each answer began to be typed
  std::vector<ql::Screen> still;    // at each pause and at the end
};
ModelMoments QuotalineOnModel(const std::string& keys, const std::string& configuration,
                              const std::string& limits);
ModelMoments SetupOnModel(const std::string& keys);

// The last screen of `still` whose row `row` holds `text`, or null.
const ql::Screen* StillWith(const ModelMoments& moments, int row, const std::string& text);

}  // namespace qltest
