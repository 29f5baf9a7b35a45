// The signals of a run on their own, raised for real: each handler sets its flag, if it has one,
// and wakes a wait that begins after it; a flag is taken once, a run starts with none come; the
// handlers' end puts back every disposition, the alternate stack and the terminate handler that
// were there; and the end by a signal shows that signal whatever was done with it before.
#include "signals.h"

#include "emergency_restore.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace qltest {
namespace {

// Whether a wait on the wake-up descriptor that began now would end at once.
bool Woken() {
  pollfd entry{ql::WakeDescriptor(), POLLIN, 0};
  return entry.fd >= 0 && poll(&entry, 1, 0) == 1;
}

// Many of the same signal, more than one read of the wake-ups takes.
void RaiseMany(int signal_number) {
  for (int i = 0; i < 100; ++i)
    raise(signal_number);
}

// The termination flag, once set, stays until the next handlers are made, which every test of
// this file makes first.
TEST(SignalHandlers, EachSignalSetsItsFlagAndWakesAWait) {
  struct Case {
    const char* name;
    int signal_number;
    int termination;  // what TerminationSignal() says after it
    bool stop;
    bool resize;
  };
  const Case cases[] = {
      {"a hang-up", SIGHUP, SIGHUP, false, false},
      {"a termination", SIGTERM, SIGTERM, false, false},
      {"Ctrl-Z", SIGTSTP, 0, true, false},
      {"a resize", SIGWINCH, 0, false, true},
      {"a child that ended", SIGCHLD, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ql::SignalHandlers handlers;
    ASSERT_GE(ql::WakeDescriptor(), 0);
    EXPECT_FALSE(Woken());
    EXPECT_FALSE(ql::AnySignalPending());
    RaiseMany(c.signal_number);
    EXPECT_TRUE(Woken());
    EXPECT_EQ(ql::AnySignalPending(), c.termination != 0 || c.stop || c.resize);
    EXPECT_EQ(ql::TerminationSignal(), c.termination);
    EXPECT_EQ(ql::TakeStop(), c.stop);
    EXPECT_EQ(ql::TakeResize(), c.resize);
    EXPECT_FALSE(ql::TakeStop()) << "a flag is taken once";
    EXPECT_FALSE(ql::TakeResize()) << "a flag is taken once";
    EXPECT_EQ(ql::AnySignalPending(), c.termination != 0) << "only the termination stays";
    ql::DrainWakeUps();
    EXPECT_FALSE(Woken()) << "every wake-up is drained";
  }
}

TEST(SignalHandlers, TheFirstTerminationSignalIsTheOneThatStays) {
  const ql::SignalHandlers handlers;
  raise(SIGUSR1);
  ql::DrainWakeUps();
  raise(SIGTERM);
  EXPECT_TRUE(Woken()) << "a later one wakes a wait all the same";
  EXPECT_EQ(ql::TerminationSignal(), SIGUSR1);
}

// What came while the last handlers lived is not the next run's.
TEST(SignalHandlers, ARunStartsWithNoSignalCome) {
  {
    const ql::SignalHandlers handlers;
    raise(SIGTERM);
    raise(SIGTSTP);
    raise(SIGWINCH);
  }
  const ql::SignalHandlers handlers;
  EXPECT_EQ(ql::TerminationSignal(), 0);
  EXPECT_FALSE(ql::AnySignalPending());
  EXPECT_FALSE(ql::TakeStop());
  EXPECT_FALSE(ql::TakeResize());
  EXPECT_FALSE(Woken());
}

// Every signal the handlers take over, by its list.
std::vector<int> SignalsTakenOver() {
  std::vector<int> signals(std::begin(ql::kTerminationSignals), std::end(ql::kTerminationSignals));
  signals.insert(signals.end(), std::begin(ql::kCrashSignals), std::end(ql::kCrashSignals));
  signals.insert(signals.end(), std::begin(ql::kIgnoredSignals), std::end(ql::kIgnoredSignals));
  signals.insert(signals.end(), {SIGTSTP, SIGWINCH, SIGCHLD});
  return signals;
}

void HandlerBefore(int) {}
void TerminateBefore() {
  std::_Exit(9);
}

using Handler = void (*)(int);

Handler HandlerOf(int signal_number) {
  struct sigaction now {};
  sigaction(signal_number, nullptr, &now);
  return now.sa_handler;
}

// In a process of its own, where every one of them has a handler of the caller's, the stack of
// a handler is the caller's and so is the terminate handler: a caller that goes on after the
// handlers' end (the last lines of a run on standard error) has its own back, and a termination
// signal then does what the caller meant, not what the run did.
TEST(SignalHandlersDeathTest, TheirEndPutsBackWhatWasThere) {
  EXPECT_EXIT(
      {
        std::string wrong;
        for (const int signal_number : SignalsTakenOver())
          signal(signal_number, HandlerBefore);
        static char own_stack[64 * 1024];
        stack_t before{};
        before.ss_sp = own_stack;
        before.ss_size = sizeof own_stack;
        sigaltstack(&before, nullptr);
        std::set_terminate(TerminateBefore);
        {
          const ql::SignalHandlers handlers;
          for (const int signal_number : SignalsTakenOver()) {
            if (HandlerOf(signal_number) == HandlerBefore)
              wrong += "not taken over: signal " + std::to_string(signal_number) + "\n";
          }
        }
        for (const int signal_number : SignalsTakenOver()) {
          if (HandlerOf(signal_number) != HandlerBefore)
            wrong += "not put back: signal " + std::to_string(signal_number) + "\n";
        }
        stack_t now{};
        sigaltstack(nullptr, &now);
        if (now.ss_sp != own_stack || (now.ss_flags & SS_DISABLE) != 0)
          wrong += "not put back: the alternate stack\n";
        if (std::get_terminate() != TerminateBefore) wrong += "not put back: std::terminate\n";
        std::fputs(wrong.c_str(), stderr);
        std::_Exit(wrong.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// In a process of its own each time: whatever this process did with the signal before, the end
// by it shows it in the exit status.
TEST(EndBySignalDeathTest, TheExitStatusShowsTheSignal) {
  struct Case {
    const char* name;
    void (*before)(int signal_number);
  };
  const Case cases[] = {
      {"at its default", [](int) {}},
      {"handled", [](int signal_number) { signal(signal_number, HandlerBefore); }},
      {"ignored", [](int signal_number) { signal(signal_number, SIG_IGN); }},
      {"blocked",
       [](int signal_number) {
         sigset_t blocked;
         sigemptyset(&blocked);
         sigaddset(&blocked, signal_number);
         sigprocmask(SIG_BLOCK, &blocked, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int signal_number : {SIGTERM, SIGHUP}) {
      EXPECT_EXIT(
          {
            c.before(signal_number);
            ql::EndBySignal(signal_number);
          },
          ::testing::KilledBySignal(signal_number), "")
          << "signal " << signal_number;
    }
  }
}

// The emergency restore writes the undo it was armed with, however short, once: a second crash
// handler, or a restore after a disarm, writes nothing.
TEST(EmergencyRestore, WritesItsUndoOnceHoweverShort) {
  for (const std::string undo : {"x", "\x1b[?25h\x1b[0m"}) {
    SCOPED_TRACE(undo);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    ql::ArmEmergencyRestore(-1, out[1], std::nullopt, undo);
    ql::RestoreInEmergency();
    ql::RestoreInEmergency();
    ql::ArmEmergencyRestore(-1, out[1], std::nullopt, "never");
    ql::DisarmEmergencyRestore();
    ql::RestoreInEmergency();
    close(out[1]);
    char bytes[64] = {};
    const ssize_t got = read(out[0], bytes, sizeof bytes);
    EXPECT_EQ(std::string(bytes, got > 0 ? static_cast<std::size_t>(got) : 0), undo);
    close(out[0]);
  }
}

}  // namespace
}  // namespace qltest
