/*
 * Runs another program in the foreground, and finds the folder of the running executable. The
 * starter hands the terminal over before the spawn and lets the session do the waiting. A failed
 * spawn takes the terminal back before it is reported, and a finished child before its status is
 * judged.
 */
#include "child_program.h"

#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "console.h"
#include "error.h"
#include "signals.h"

extern char** environ;

namespace ql {

bool ChildProgramStarter::StartAndWait(const std::string& host_path) {
  session_.HandOver();
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // What this program ignores or handles for itself, the child gets at its default again.
  const sigset_t defaults = SignalsOfTheRun();
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The default set above takes effect only with this flag.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  char* const argv[] = {const_cast<char*>(host_path.c_str()), nullptr};
  pid_t child = 0;
  const int error_number =
      posix_spawn(&child, host_path.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number, so errno is not consulted.
  if (error_number != 0) {
    session_.TakeBack();
    if (error_number == ENOEXEC) return false;
    Circumstances where;
    where.action = "starting the program";
    where.host_path = host_path;
    where.system_error = error_number;
    Fail(error_number == ENOMEM || error_number == EAGAIN ? kOutOfMemory : kIllegalFunctionCall,
         where);
  }
  const int status = session_.WaitForChild(child);
  session_.TakeBack();
  // An ordinary exit counts as run, whatever its code.
  if (WIFSIGNALED(status) && IsTerminationSignal(WTERMSIG(status)))
    throw Interrupted{WTERMSIG(status)};
  return true;
}

std::string ExecutableFolder() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string folder(path, static_cast<std::size_t>(length));
  const std::size_t slash = folder.find_last_of('/');
  // "/opt/ql/setup" gives "/opt/ql"; "/setup" gives "/", not an empty string.
  return slash == std::string::npos ? "." : folder.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace ql
