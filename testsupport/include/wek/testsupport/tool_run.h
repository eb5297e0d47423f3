// Runs an independent program (a checker such as tiffinfo or ffprobe, a helper of the test)
// to its end with a deadline: one still running then is killed, and the result says so.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace wek::testsupport {

// Where the program's standard error goes: into `out` with standard output, into `err`
// apart, or nowhere (so that its lines never split those of standard output).
enum class ErrorOutput { merged, separate, dropped };

struct ToolOutput {
  int exitCode = -1;  // or 128 + the signal that ended it; -1: not started or not reaped
  std::string out;
  std::string err;
  bool started = false;
  bool killed = false;  // still running at the deadline
};

ToolOutput runTool(const std::vector<std::string>& argv, ErrorOutput errors,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(30000));

}  // namespace wek::testsupport
