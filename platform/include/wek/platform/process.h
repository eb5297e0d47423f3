// Starting programs: posix_spawn with an argument vector, never through a shell, so no
// argument can change what is run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "wek/platform/export.h"

namespace wek::platform {

struct SpawnResult {
  bool started = false;
  int pid = -1;
  int error = 0;  // errno when not started
};

// Starts `program` (an absolute or relative path, not searched in PATH) with the arguments
// (argv[0] is the program path). The child inherits the environment.
WEK_EXPORT SpawnResult spawn_program(const std::filesystem::path& program,
                                     const std::vector<std::string>& arguments,
                                     const std::filesystem::path& working_folder = {});
// Waits for a spawned child; returns its exit code (128+signal when killed) or nullopt on
// time-out (the child keeps running). timeout_ms < 0 waits without limit.
WEK_EXPORT std::optional<int> wait_program(int pid, int timeout_ms);

}  // namespace wek::platform
