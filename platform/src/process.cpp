/*
 * Starts programs with posix_spawn and waits for their exit, turning the wait status into one exit
 * code.
 */
#include "wek/platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace wek::platform {

SpawnResult spawn_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& working_folder) {
  SpawnResult r;
  std::vector<std::string> args = arguments;
  // `arguments` includes argv[0]; when it is empty, argv[0] is the program path.
  if (args.empty()) args.push_back(program.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!working_folder.empty()) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
    posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
#endif
  }
  pid_t pid = -1;
  // posix_spawn does not search PATH, so `program` must be a path; the child inherits this
  // process's environment.
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // posix_spawn returns the error number directly rather than setting errno.
    r.error = rc;
    return r;
  }
  r.started = true;
  r.pid = pid;
  return r;
}

std::optional<int> wait_program(int pid, int timeout_ms) {
  auto decode = [](int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by a signal reports 128 plus the signal, so SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
  };
  int status = 0;
  if (timeout_ms < 0) {
    // Interrupted waits are retried; any other failure returns -1.
    while (waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) return -1;
    return decode(status);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return decode(status);
    if (r < 0 && errno != EINTR) return -1;
    // nullopt means the child was still running at the deadline; it is polled every 2 ms until
    // then.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace wek::platform
