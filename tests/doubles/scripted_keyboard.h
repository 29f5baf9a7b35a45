// Keys from a fixed text, as if typed ("\r" is Enter). Pauses end at once.
#pragma once

#include <deque>
#include <string>

#include "console.h"
#include "keys.h"

namespace qltest {

class ScriptedKeyboard : public ql::Keyboard {
 public:
  explicit ScriptedKeyboard(std::string typed, ql::Charset charset = ql::Charset::kUtf8)
      : typed_(std::move(typed)), decoder_(charset) {}
  std::optional<ql::Key> NextKey() override;
  bool WaitForKey(int milliseconds) override;
  void DiscardTypeAhead() override { discards_++; }
  // A termination signal comes when the key at `position` of the typed text is asked for, as
  // it would while the run waits for that key.
  void InterruptBefore(std::size_t position, int signal_number) {
    interrupt_at_ = position;
    signal_number_ = signal_number;
  }

  std::size_t Remaining() const { return typed_.size() - pos_ + decoded_.size(); }
  int pauses() const { return pauses_; }
  int paused_milliseconds() const { return paused_ms_; }
  int discards() const { return discards_; }

 private:
  std::string typed_;
  std::size_t pos_ = 0;
  ql::KeyDecoder decoder_;
  std::deque<ql::Key> decoded_;  // keys of a byte not taken yet
  int pauses_ = 0;
  int paused_ms_ = 0;
  int discards_ = 0;
  std::size_t interrupt_at_ = static_cast<std::size_t>(-1);
  int signal_number_ = 0;
};

}  // namespace qltest
