// Runs an independent checker program (tiffinfo, bmptopnm, ...) and collects what it prints.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/tool_run.h"

namespace capture_test {

struct ToolResult {
  int status = -1;
  std::string output;  // standard output and standard error
};

// `with_errors`: standard error goes into the output too (else it is dropped, so that its
// lines never split those of standard output). A tool that hangs is killed at the shared
// deadline and the test fails saying which tool it waited for.
inline ToolResult run_tool(const std::vector<std::string>& args, bool with_errors = true) {
  using wek::testsupport::ErrorOutput;
  wek::testsupport::ToolOutput run = wek::testsupport::runTool(
      args, with_errors ? ErrorOutput::merged : ErrorOutput::dropped, wek::testsupport::kWaitLimit);
  ToolResult result;
  result.output = std::move(run.out);
  if (run.killed) {
    ADD_FAILURE() << "waited " << wek::testsupport::kWaitLimit.count() << " ms for " << args[0]
                  << " to finish; saw: " << result.output.size() << " bytes of output, killed it";
    return result;
  }
  result.status = run.exitCode;
  return result;
}

// Directories tiffinfo finds in a file (-1 when it fails); `output`: what it printed.
inline int tiff_directories(const std::string& file, std::string* output = nullptr) {
  const ToolResult r = run_tool({"tiffinfo", file}, false);
  if (output) *output = r.output;
  if (r.status != 0) return -1;
  int count = 0;
  for (std::size_t at = 0; (at = r.output.find("=== TIFF directory ", at)) != std::string::npos; ++at)
    ++count;
  return count;
}

}  // namespace capture_test
