// Checks shared by the tests of the real programs on pseudo-terminals.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "board.h"
#include "pty_session.h"

namespace qltest {

// The parameters of the last colour sequence (SGR) in `output`, or nothing when there is none.
std::optional<std::string> LastColourSequence(const std::string& output);

// The terminal as a program must leave it: settings as found, cursor shown, autowrap on, colours
// reset.
::testing::AssertionResult LeftAsFound(const termios& found, const termios& now,
                                       const VtScreen& screen, const std::string& output);

// Waits until the process `pid` (a child of the test) has stopped; false when it did not in time.
bool WaitStopped(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The state letter of any process from /proc ('T' stopped, 'S' sleeping), or 0 when it is gone.
char ProcessState(pid_t pid);
// The first child process of `pid`, or -1.
pid_t ChildOf(pid_t pid);

// The bulletin quotaline writes on the typical board with these keys, stamped this month.
std::string BulletinOnModel(const std::string& keys);

}  // namespace qltest
