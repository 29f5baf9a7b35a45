/*
 * Runs the main program or setup on a model with scripted keys and returns the screens recorded,
 * taking keys that run out as a normal end.
 */
#include "screen_match.h"

#include "board.h"
#include "quotaline.h"
#include "setup.h"
#include "test_support.h"

namespace qltest {

ModelMoments QuotalineOnModel(const std::string& keys, const std::string& configuration,
                              const std::string& limits) {
  // Limits go before the configuration here, the reverse of this function's parameters; both are
  // strings, so a swap would still compile.
  Board board(keys, limits, configuration);
  try {
    board.Run();
  } catch (const ql::InputEnded&) {
    // The keys ran out where the real program now waits for the next one.
  }
  return {board.model.display.answers, board.model.display.still};
}

ModelMoments SetupOnModel(const std::string& keys) {
  ModelPlatform model(keys);
  try {
    ql::RunSetup(model.platform);
  } catch (const ql::InputEnded&) {
  }
  return {model.display.answers, model.display.still};
}

// The result points into `moments.still`, so it dangles once `moments` is destroyed.
const ql::Screen* StillWith(const ModelMoments& moments, int row, const std::string& text) {
  for (auto it = moments.still.rbegin(); it != moments.still.rend(); ++it) {
    if (it->RowText(row).find(text) != std::string::npos) return &*it;
  }
  return nullptr;
}

}  // namespace qltest
