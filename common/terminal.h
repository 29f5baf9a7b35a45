// Shows the Screen model on a real terminal: raw mode kept and restored, each frame diffed
// against what the terminal already shows and sent in one write; or, where standard output is
// no terminal, a plain transcript of the text with no escape sequence at all.
#pragma once

#include <termios.h>

#include <array>
#include <optional>
#include <string>

#include "display.h"
#include "keyboard.h"
#include "screen.h"

namespace ql {

// The codeset of the user's locale: raw bytes for CP437 terminals, UTF-8 for every other.
Charset CharsetFromLocale();

// Whether the terminal on `fd` declares REP (repeat the last glyph) in its terminfo entry.
bool TerminfoDeclaresRepeat(int fd);

// The bytes that show one cell's glyph: UTF-8, or the raw byte (a stand-in for the seven bytes
// that CP437 terminals take as controls).
std::string GlyphBytes(std::uint8_t byte, Charset charset);

// The select-graphic-rendition sequence for a PC colour (foreground 0-31, background 0-7).
std::string ColourSequence(int fg, int bg, Charset charset);

// Frames to bytes, pure: it remembers what the terminal shows and sends only the differences.
class Renderer {
 public:
  // `can_repeat`: the terminal declares REP (CSI b), so runs of one glyph may be sent as one.
  explicit Renderer(Charset charset, bool can_repeat = false)
      : charset_(charset), can_repeat_(can_repeat) {}

  // The bytes that bring the terminal from the last frame to this one.
  std::string Frame(const Screen& screen, bool cursor_wanted);
  // What the terminal shows is unknown (first frame, after another program, a resize).
  void Invalidate() { valid_ = false; }
  // The bytes that give the terminal back: colours reset, autowrap and cursor on.
  std::string Leave();

 private:
  void Repaint(std::string& out);
  void DrawRow(std::string& out, const Screen& screen, int row);
  void MoveTo(std::string& out, int row, int col);
  void SetColour(std::string& out, int fg, int bg);
  void UseColour(std::string& out, const Cell& cell);

  Charset charset_;
  bool can_repeat_;
  bool valid_ = false;
  std::array<Cell, Screen::kRows * Screen::kCols> shown_{};
  int fg_ = -1;  // colour in force on the terminal; -1 when unknown
  int bg_ = -1;
  int row_ = -1;  // cursor on the terminal; -1 when unknown
  int col_ = -1;
  bool cursor_shown_ = true;
  unsigned long bells_ = 0;
  int final_row_ = -1;  // the model's cursor at the last frame, where the terminal is left
  int final_col_ = -1;
};

// Text lines of what was written, for a log: a line goes out when it ends or the cursor moves;
// lines of nothing but blanks and frame blocks are left out.
class Transcript : public ScreenObserver {
 public:
  void Printed(std::string_view bytes) override;
  void Repeated(std::uint8_t ch, int count) override;
  void LineEnded() override {
    if (!answering_) EndLine();
  }
  void Moved() override {
    if (!line_.empty() && !answering_) EndLine();
  }
  // The UTF-8 text gathered since the last call; `all` adds an unfinished line too.
  std::string Take(bool all);

  // While an answer is typed its echo is left out; the line read is then given on a line of its
  // own as "> " and the answer (a lone ">" for an empty one), so every answer shows.
  void BeginAnswer();
  void Answer(std::string_view line);

 private:
  void EndLine();
  std::string line_;
  bool telling_ = false;  // the line holds something besides blanks and frame blocks
  bool answering_ = false;
  std::string out_;
};

// The terminal's settings while the program reads keys one by one; the destructor puts them
// back (TCSANOW, so keys typed ahead stay for whoever reads next).
class RawMode {
 public:
  explicit RawMode(int fd);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  void Leave();
  void Enter();

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

class Terminal : public Display {
 public:
  Terminal(int in_fd, int out_fd, Charset charset);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Show(const Screen& screen, bool reading) override;
  void Release() override;
  void Reclaim() override;
  void ServiceSignals() override;
  void Answered(std::string_view line) override;

  // Where standard output is no terminal, the transcript to attach to the screen; else null.
  ScreenObserver* TranscriptObserver() { return out_tty_ ? nullptr : &transcript_; }

 private:
  void WriteAll(std::string_view bytes);
  void WaitForRoom();
  void StopHere();
  void Restore();

  int in_fd_;
  int out_fd_;
  bool out_tty_;
  Renderer renderer_;
  Transcript transcript_;
  std::optional<RawMode> raw_;
  const Screen* last_screen_ = nullptr;
  bool last_reading_ = false;
  bool drawn_ = false;  // escape sequences were sent and must be undone
  bool size_checked_ = false;
};

}  // namespace ql
