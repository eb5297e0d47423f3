// What another thread of this process is doing, as the kernel reports it: for a test that
// must know a thread has reached a lock before it lets the holder go.
#pragma once

#include <sys/types.h>

namespace wek::testsupport {

// Whether the thread sleeps on a lock or condition (a futex wait in the kernel).
bool waits_on_a_lock(pid_t tid);

}  // namespace wek::testsupport
