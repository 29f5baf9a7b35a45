// The Screen model on a terminal that can place the cursor: each frame diffed against what the
// terminal already shows, and written through the session at the moment the run waits for the
// user, so that keys typed ahead cost no frame of their own.
#pragma once

#include "console.h"
#include "render.h"
#include "terminal_session.h"

namespace ql {

class TerminalDisplay : public Display, public TerminalSession::Client {
 public:
  TerminalDisplay(TerminalSession& session, Charset charset);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void Show(const Screen& screen, bool reading) override;

  void BeforeWait() override;
  void BeforeLeave() override;
  void AfterResume() override;
  void CapsChanged() override;

 private:
  // A terminal smaller than 80 x 25 gets a plain message until it is large enough.
  void WaitForRoom();

  TerminalSession& session_;
  Renderer renderer_;
  const Screen* screen_ = nullptr;
  bool reading_ = false;
  bool pending_ = false;     // the model changed since the last frame went out
  bool size_known_ = false;  // the terminal was found large enough since the last resize
  bool waiting_for_room_ = false;
  unsigned long resumes_ = 0;  // how often the terminal came back from someone else
};

}  // namespace ql
