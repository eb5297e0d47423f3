// An image file read back by an independent tool: ImageMagick's text listing of its pixels
// ("convert <file> -depth 8 txt:-"), one entry for every pixel line it printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace wek::develop::test {

struct ReadPixel {
  int x, y, r, g, b;
};

// The pixels as ImageMagick reads the file; empty (and a test failure) when the tool failed.
inline std::vector<ReadPixel> read_back_pixels(const std::filesystem::path& file) {
  const std::string command = "convert '" + file.string() + "' -depth 8 txt:- 2>/dev/null";
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) text += buf;
  if (pclose(p) != 0) {
    ADD_FAILURE() << command << " failed: " << text;
    return {};
  }
  std::vector<ReadPixel> pixels;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    ReadPixel q{};
    if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &q.x, &q.y, &q.r, &q.g, &q.b) == 5) pixels.push_back(q);
  }
  return pixels;
}

}  // namespace wek::develop::test
