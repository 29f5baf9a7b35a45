#include "terminal_probe.h"

namespace ql {

namespace {

// XTVERSION (CSI > 0 q), then DA1 (CSI c), whose answer comes last.
constexpr std::string_view kWhoAreYou = "\x1b[>0q\x1b[c";

}  // namespace

bool RepeatsAnyGlyph(std::string_view reply) {
  // XTVERSION: DCS > | XTerm(379) ST. Only xterm is known to repeat a multi-byte glyph; tmux and
  // screen answer with their own names.
  return reply.find(">|XTerm(") != std::string_view::npos;
}

bool EndsTheAnswer(std::string_view reply) {
  return reply.starts_with("\x1b[?") && reply.ends_with('c');
}

void TerminalProbe::Ask() {
  if (!session_.CanDraw() || !session_.InputIsRaw() ||
      session_.caps().repeat != TerminalCaps::Repeat::kAscii) {
    return;
  }
  session_.Send(kWhoAreYou);
  session_.Flush();
  due_ = true;
  deadline_ = std::chrono::steady_clock::now() + longest_wait_;
}

void TerminalProbe::Await(Input& input) {
  while (due_) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) {
      due_ = false;  // no answer in time: the first frame has REP for ASCII alone
      return;
    }
    input.TakeWithin(static_cast<int>(left));
  }
}

void TerminalProbe::Answered(std::string_view reply) {
  if (EndsTheAnswer(reply)) due_ = false;
  TerminalCaps caps = session_.caps();
  if (RepeatsAnyGlyph(reply) && caps.repeat == TerminalCaps::Repeat::kAscii) {
    caps.repeat = TerminalCaps::Repeat::kAnyGlyph;
    session_.SetCaps(caps);
  }
}

}  // namespace ql
