// An image file read back by an independent tool: ImageMagick's text listing of its pixels
// ("convert <file> -depth 8 txt:-"), one entry for every pixel line it printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/netns_harness.h"

namespace wek::develop::test {

struct ReadPixel {
  int x, y, r, g, b;
};

// The pixels as ImageMagick reads the file; empty (and a test failure) when the tool failed.
inline std::vector<ReadPixel> read_back_pixels(const std::filesystem::path& file) {
  // Through the shell only to drop the tool's warnings; exec leaves no shell between the
  // tool and the deadline that kills it.
  const std::string command = "exec convert '" + file.string() + "' -depth 8 txt:- 2>/dev/null";
  const auto limit = testsupport::kWaitLimit;
  const testsupport::CommandResult run = testsupport::runCommand({"sh", "-c", command}, static_cast<int>(limit.count()));
  if (run.exitCode != 0) {
    ADD_FAILURE() << command << " failed or did not end within " << limit.count() << " ms (exit "
                  << run.exitCode << "): " << run.output;
    return {};
  }
  const std::string& text = run.output;
  std::vector<ReadPixel> pixels;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    ReadPixel q{};
    if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &q.x, &q.y, &q.r, &q.g, &q.b) == 5) pixels.push_back(q);
  }
  return pixels;
}

}  // namespace wek::develop::test
