// Runs the independent FFmpeg tools (ffprobe, ffmpeg) on written video files and collects
// their output, for the tests of the video library and of the video jobs that use it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "wek/testsupport/bounded_wait.h"

extern char** environ;

namespace wek::videotest {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// A tool that has not ended by the deadline is killed and the test fails naming it.
inline ToolRun run_tool(const std::vector<std::string>& argv) {
  ToolRun result;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0) return result;
  if (pipe(err_pipe) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc == 0) {
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_fds = 2;
    char buffer[65536];
    const auto deadline = std::chrono::steady_clock::now() + wek::testsupport::kWaitLimit;
    auto left_ms = [&] {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    };
    while (open_fds > 0 && left_ms() > 0) {
      if (poll(fds, 2, left_ms()) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
          fds[i].fd = -1;
          --open_fds;
        }
      }
    }
    int status = 0;
    bool ended = wek::testsupport::wait_until(
        [&] { return waitpid(pid, &status, WNOHANG) == pid; },
        // A tool that closed its output is ending: a moment more even at the deadline.
        std::chrono::milliseconds(open_fds > 0 ? 0 : std::max(left_ms(), 1000)));
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "waited " << wek::testsupport::kWaitLimit.count() << " ms for " << argv[0]
                    << " to end; killed it (output so far: " << result.err << ")";
      result.status = -1;
    } else {
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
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
