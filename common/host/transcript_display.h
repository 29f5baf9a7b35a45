// The Screen model as plain text, for standard output that is a pipe or a file, or a terminal
// that cannot place the cursor: no escape sequence at all, every question and every answer on
// a line of its own.
#pragma once

#include "console.h"
#include "terminal_session.h"
#include "transcript.h"

namespace ql {

class TranscriptDisplay : public Display, public TerminalSession::Client {
 public:
  // `terminal_echoes`: the answers are typed on a terminal that shows them itself. `out_fd`: where
  // the text goes when it is not the session's terminal (standard output beside a screen drawn
  // on the terminal), -1 for the session's own output.
  TranscriptDisplay(TerminalSession& session, Screen& screen, bool terminal_echoes,
                    int out_fd = -1);
  ~TranscriptDisplay() override;
  TranscriptDisplay(const TranscriptDisplay&) = delete;
  TranscriptDisplay& operator=(const TranscriptDisplay&) = delete;

  void Show(const Screen& screen, bool reading) override;
  void Answered(std::string_view line) override;

  void BeforeWait() override;
  void BeforeLeave() override;
  void AfterResume() override {}

 private:
  void Send(std::string_view text);

  TerminalSession& session_;
  Screen& screen_;
  Transcript transcript_;
  bool terminal_echoes_;
  int out_fd_;
};

}  // namespace ql
