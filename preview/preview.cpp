#include "preview.h"

#include "display_file.h"

namespace ql {

namespace {

// Shows the screen at each pause, and waits there for a key when asked to.
class PausingListener : public DisplayListener {
 public:
  PausingListener(Console& console, bool wait) : console_(console), wait_(wait) {}
  void Pausing(const Screen& /*screen*/) override {
    if (wait_) WaitForAnyKey(console_);
  }

 private:
  Console& console_;
  bool wait_;
};

}  // namespace

void ShowDisplayFile(Console& console, std::string_view bytes, const PreviewOptions& options) {
  PausingListener listener(console, options.pause_for_keys);
  PlayDisplayFile(console.screen, bytes, options.security_level, listener);
  console.display.Show(console.screen, false);
}

}  // namespace ql
