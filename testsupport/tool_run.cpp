/*
 * Runs a program with its output on a pipe and its error output merged into that pipe, on a second
 * pipe, or neither, and reads both until they close or one deadline passes. The read loop polls
 * the open pipes and appends what arrives to the matching string in the result. The child is then
 * reaped by the same deadline, so time spent reading shortens the wait for its end.
 */
#include "wek/testsupport/tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "child_process.h"

namespace wek::testsupport {

using detail::Clock;

ToolOutput runTool(const std::vector<std::string>& argv, ErrorOutput errors, std::chrono::milliseconds limit) {
  ToolOutput result;
  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (errors == ErrorOutput::separate && pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return result;
  }
  const int errFd = errors == ErrorOutput::merged ? outPipe[1] : errors == ErrorOutput::separate ? errPipe[1] : -2;
  const pid_t pid = detail::spawnChild(argv, outPipe[1], errFd);
  close(outPipe[1]);
  if (errPipe[1] >= 0) close(errPipe[1]);
  // Without a separate error pipe the second entry keeps a negative descriptor, which poll
  // ignores, so the loop still works with one pipe.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  if (pid < 0) {
    for (pollfd& p : fds)
      if (p.fd >= 0) close(p.fd);
    return result;
  }
  result.started = true;
  // One deadline for the output and the end: a program that closed its output early (or
  // left it to a child of its own) is still killed when it runs on.
  const auto deadline = Clock::now() + limit;
  std::string* sinks[2] = {&result.out, &result.err};
  char buffer[65536];
  for (;;) {
    // The loop ends once both pipes reached end of file or the deadline passed, whichever comes
    // first.
    const int open = (fds[0].fd >= 0) + (fds[1].fd >= 0);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (open == 0 || left <= 0) break;
    // Waits at most one second at a time, so the time left is worked out again each pass; with
    // 3500 ms left it waits 1000.
    const int n = poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
    if (n <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  result.exitCode = detail::reapBy(pid, deadline, &result.killed);
  return result;
}

}  // namespace wek::testsupport
