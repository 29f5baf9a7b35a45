/*
 * Plays a fixed text as key presses, feeding the decoder further bytes only while no decoded key
 * waits.
 */
#include "scripted_keyboard.h"

namespace qltest {

std::optional<ql::Key> ScriptedKeyboard::NextKey() {
  while (decoded_.empty() && pos_ < typed_.size()) {
    // Thrown before pos_ moves on, so asking again throws again.
    if (pos_ == interrupt_at_) throw ql::Interrupted{signal_number_};
    for (const ql::Key& key : decoder_.Feed(static_cast<std::uint8_t>(typed_[pos_++])))
      decoded_.push_back(key);
  }
  if (decoded_.empty()) return std::nullopt;
  const ql::Key key = decoded_.front();
  decoded_.pop_front();
  return key;
}

bool ScriptedKeyboard::WaitForKey(int milliseconds) {
  ++pauses_;
  paused_ms_ += milliseconds;
  // Bytes still undecoded count as a key waiting.
  return !decoded_.empty() || pos_ < typed_.size();
}

}  // namespace qltest
