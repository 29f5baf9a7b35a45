// The terminal put back from a crash, where only a signal handler is left to do it: the settings
// as found and the bytes that undo every mode, kept where a handler may read them, and sent with
// one write and one tcsetattr.
#pragma once

#include <termios.h>

#include <optional>
#include <string_view>

namespace ql {

// What a crash puts back from now on: the settings of the terminal on `in_fd` as found (none
// where they were not changed), and on `out_fd` the bytes that undo every mode, in the order to
// send them (as much as fits in 512 bytes).
void ArmEmergencyRestore(int in_fd, int out_fd, const std::optional<termios>& found,
                         std::string_view undo);
// Nothing is to be put back: no mode is in force.
void DisarmEmergencyRestore();
// Puts back what was armed, once. Safe in a signal handler.
void RestoreInEmergency();

}  // namespace ql
