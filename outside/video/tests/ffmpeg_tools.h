// Runs the independent FFmpeg tools (ffprobe, ffmpeg) on written video files and collects
// their output, for the tests of the video library and of the video jobs that use it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/tool_run.h"

namespace wek::videotest {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// A tool that has not ended by the deadline is killed and the test fails naming it.
inline ToolRun run_tool(const std::vector<std::string>& argv) {
  wek::testsupport::ToolOutput run =
      wek::testsupport::runTool(argv, wek::testsupport::ErrorOutput::separate, wek::testsupport::kWaitLimit);
  ToolRun result;
  result.out = std::move(run.out);
  result.err = std::move(run.err);
  if (run.killed) {
    ADD_FAILURE() << "waited " << wek::testsupport::kWaitLimit.count() << " ms for " << argv[0]
                  << " to end; killed it (output so far: " << result.err << ")";
    return result;
  }
  result.status = run.started ? run.exitCode : -1;
  return result;
}

// codec_name, width, height, r_frame_rate, nb_read_frames (and the format name) of the
// first video stream, as ffprobe reports them.
inline std::map<std::string, std::string> probe(const std::filesystem::path& file) {
  const ToolRun run = run_tool({"/usr/bin/ffprobe", "-v", "error", "-count_frames",
                                "-select_streams", "v:0", "-show_entries",
                                "stream=codec_name,width,height,r_frame_rate,nb_read_frames:"
                                "format=format_name",
                                "-of", "default=noprint_wrappers=1", file.string()});
  std::map<std::string, std::string> fields;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

// Decodes the whole file, discarding the frames; a clean file gives status 0 and no text.
inline ToolRun decode_all(const std::filesystem::path& file) {
  return run_tool({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f",
                   "null", "-"});
}

// Frame `index` of the file decoded to top-down rows of the given pixel format.
inline std::vector<std::uint8_t> decode_frame(const std::filesystem::path& file, int index,
                                              const std::string& pixel_format) {
  const ToolRun run = run_tool({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i",
                                file.string(), "-vf", "select=eq(n\\," + std::to_string(index) +
                                ")", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", pixel_format,
                                "-"});
  return std::vector<std::uint8_t>(run.out.begin(), run.out.end());
}

// Frame `index` of the file decoded to top-down rgb24 rows.
inline std::vector<std::uint8_t> decode_frame_rgb(const std::filesystem::path& file,
                                                  int index = 0) {
  return decode_frame(file, index, "rgb24");
}

}  // namespace wek::videotest
