/*
 * Collects the run's text in a transcript that observes the screen, and writes it through the
 * session when the run waits, when the terminal is given back, or when too much is held.
 */
#include "transcript_display.h"

namespace ql {

namespace {

// Text gathered beyond this goes out without waiting for a pause, so a long run keeps little.
constexpr std::size_t kLongestHeld = 64 * 1024;

}  // namespace

TranscriptDisplay::TranscriptDisplay(TerminalSession& session, Screen& screen, bool terminal_echoes,
                                     int out_fd)
    : session_(session), screen_(screen), terminal_echoes_(terminal_echoes), out_fd_(out_fd) {
  screen_.SetObserver(&transcript_);
  session_.SetClient(this);
}

// Writes nothing itself: text still held is lost unless the session's End ran while this was its
// client. The session and the screen must outlive this object, as both pointers to it are cleared
// here.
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
  Send(transcript_.Take(false));
}

void TranscriptDisplay::BeforeLeave() {
  Send(transcript_.Take(true));
}

void TranscriptDisplay::Send(std::string_view text) {
  if (out_fd_ >= 0) {
    session_.WriteElsewhere(out_fd_, text);
    return;
  }
  // Joins whatever the session already has pending, so the order of output is kept.
  session_.Send(text);
  session_.Flush();
}

}  // namespace ql
