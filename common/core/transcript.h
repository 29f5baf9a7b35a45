// The plain text of what was written on the screen, for a log or a pipe: a line goes out when
// it ends or the cursor moves; lines of nothing but blanks and frame blocks are left out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "screen.h"

namespace ql {

class Transcript : public ScreenObserver {
 public:
  void Printed(std::string_view bytes) override;
  void Repeated(std::uint8_t ch, int count) override;
  // A line, or a move, ends the line gathered (a line not started has nothing to end).
  void LineEnded() override { EndStartedLine(); }
  void Moved() override { EndStartedLine(); }
  // What a move, blanks and a line end would do: the line before it ends, and the blank row
  // says nothing.
  void RowCleared() override { EndStartedLine(); }
  // The UTF-8 text gathered since the last call; `all` adds an unfinished line too.
  std::string Take(bool all);
  // How much text waits to be taken.
  std::size_t Pending() const { return out_.size(); }

  // While an answer is typed its echo is left out; the line read is then given on a line of its
  // own as "> " and the answer (a lone ">" for an empty one), so every answer shows.
  void BeginAnswer();
  void Answer(std::string_view line);
  // The answer is over, and the terminal showed it as it was typed: nothing more to tell.
  void AnswerShown() { answering_ = false; }

 private:
  void EndLine();
  bool Started() const { return !line_.empty() || blanks_ > 0; }
  void EndStartedLine() {
    if (Started() && !answering_) EndLine();
  }
  void TakeBlanks();
  std::string line_;
  // Blanks repeated at the end of the line, kept as a count: a cleared row costs nothing, and
  // blanks that nothing follows are left out anyway.
  std::size_t blanks_ = 0;
  bool telling_ = false;  // the line holds something besides blanks and frame blocks
  bool answering_ = false;
  std::string out_;
};

}  // namespace ql
