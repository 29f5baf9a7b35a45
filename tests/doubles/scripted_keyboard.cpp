#include "scripted_keyboard.h"

namespace qltest {

std::optional<ql::Key> ScriptedKeyboard::NextKey() {
  while (pos_ < typed_.size()) {
    if (pos_ == interrupt_at_) throw ql::Interrupted{signal_number_};
    const ql::Key key = decoder_.Feed(static_cast<std::uint8_t>(typed_[pos_++]));
    if (key.kind != ql::Key::Kind::kNone) return key;
  }
  return std::nullopt;
}

bool ScriptedKeyboard::WaitForKey(int milliseconds) {
  ++pauses_;
  paused_ms_ += milliseconds;
  return pos_ < typed_.size();
}

}  // namespace qltest
