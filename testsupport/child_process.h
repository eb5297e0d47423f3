// Child programs of the test helpers: started with default signal handling, waited for with a
// deadline. Internal to the test support library.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace wek::testsupport::detail {

using Clock = std::chrono::steady_clock;

// Starts argv[0] (searched in PATH) with standard output into outFd and standard error into
// errFd (each -1: inherited; -2: /dev/null) and extraFd, when given, as descriptor 3. -1 when it
// cannot be started.
pid_t spawnChild(const std::vector<std::string>& argv, int outFd, int errFd, int extraFd = -1);

// The shell's view of a wait status: the exit code, or 128 + the signal that ended it.
int exitCodeOf(int status);

// Reaps the child by the deadline; one still running then is killed (sets `killed`) and
// reaped within 10 s more. A process that outlasts even that (stuck in the kernel) is left
// behind and -1 returned rather than waited for without end.
int reapBy(pid_t pid, Clock::time_point deadline, bool* killed = nullptr);

}  // namespace wek::testsupport::detail
