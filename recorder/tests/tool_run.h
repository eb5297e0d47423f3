// Runs an independent checker program (tiffinfo, bmptopnm, ...) and collects what it prints.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "wek/testsupport/bounded_wait.h"

extern char** environ;

namespace capture_test {

struct ToolResult {
  int status = -1;
  std::string output;  // standard output and standard error
};

// `with_errors`: standard error goes into the output too (else it is dropped, so that its
// lines never split those of standard output).
inline ToolResult run_tool(std::vector<std::string> args, bool with_errors = true) {
  ToolResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  if (with_errors)
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return result;
  }
  // The tool gets the shared deadline to finish; one that hangs is killed and the test fails
  // saying which tool it waited for.
  const auto end = std::chrono::steady_clock::now() + wek::testsupport::kWaitLimit;
  bool in_time = true;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      in_time = false;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      in_time = false;
      break;
    }
    if (ready < 0) break;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  pid_t ended = 0;
  while (in_time && (ended = waitpid(pid, &status, WNOHANG)) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      in_time = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!in_time) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);  // killed: it ends at once
    ADD_FAILURE() << "waited " << wek::testsupport::kWaitLimit.count() << " ms for " << args[0]
                  << " to finish; saw: " << result.output.size() << " bytes of output, killed it";
    return result;
  }
  result.status = ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace capture_test
