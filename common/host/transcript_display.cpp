#include "transcript_display.h"

namespace ql {

namespace {

// Text gathered beyond this goes out without waiting for a pause, so a long run keeps little.
constexpr std::size_t kLongestHeld = 64 * 1024;

}  // namespace

TranscriptDisplay::TranscriptDisplay(TerminalSession& session, Screen& screen, bool terminal_echoes)
    : session_(session), screen_(screen), terminal_echoes_(terminal_echoes) {
  screen_.SetObserver(&transcript_);
  session_.SetClient(this);
}

TranscriptDisplay::~TranscriptDisplay() {
  session_.SetClient(nullptr);
  screen_.SetObserver(nullptr);
}

void TranscriptDisplay::Show(const Screen&, bool reading) {
  if (reading) transcript_.BeginAnswer();
  if (transcript_.Pending() >= kLongestHeld) BeforeWait();
}

void TranscriptDisplay::Answered(std::string_view line) {
  if (terminal_echoes_) {
    transcript_.AnswerShown();
  } else {
    transcript_.Answer(line);
  }
}

void TranscriptDisplay::BeforeWait() {
  session_.Send(transcript_.Take(false));
  session_.Flush();
}

void TranscriptDisplay::BeforeLeave() {
  session_.Send(transcript_.Take(true));
  session_.Flush();
}

}  // namespace ql
