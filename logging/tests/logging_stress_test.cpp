// Threads that log while init_logging starts the log: none of their lines reaches the file
// before the start block, and every line is whole. Run under ThreadSanitizer as well.
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "wek/logging/logging.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

namespace {

using wek::testsupport::IsolatedEnvironment;

TEST(LoggingStress, LinesWhileTheLogStartsComeAfterItsStartBlock) {
  constexpr int kRounds = 20;
  constexpr int kThreads = 3;
  constexpr int kLinesAfterStart = 50;
  // Each round gets a fresh environment and a module name of its own, so no round reuses the
  // shared block or the file of an earlier one.
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    IsolatedEnvironment env;
    const std::string module =
        "logstress_" + std::to_string(getpid()) + "_" + std::to_string(round);
    std::filesystem::create_directories(env.wek_folder());
    const auto path = env.wek_folder() / (module + ".log");
    // The log file exists before init_logging, because the library writes only into a log file
    // that is already there.
    std::ofstream(path).flush();
    set_log_bits(LOG_FLAG_INFO | LOG_PREFIX_TIME | LOG_PREFIX_INTERVAL | LOG_PREFIX_PROCESSOR);

    // A thread reads started before it logs, so a line counted as "after" was logged once
    // init_logging had returned. Each thread keeps logging until it has 50 such lines.
    std::atomic<bool> started{false};
    std::vector<wek::testsupport::BoundedThread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back("thread " + std::to_string(t) + "'s lines", [&, t] {
        int after = 0;
        for (int i = 0; after < kLinesAfterStart; ++i) {
          const bool was_started = started.load();
          log_printf(LOG_FLAG_INFO, 0, "thread %d line %d", t, i);
          if (was_started) ++after;
        }
      });
    // The threads are already logging while the log starts, which is the race under test.
    init_logging(module.c_str());
    started = true;
    for (auto& th : threads) th.join();
    exit_logging();

    const std::string text = wek::testsupport::read_text(path);
    // The file was empty, so the start block must sit at offset 0; any thread line that got in
    // before it fails this check.
    ASSERT_EQ(text.rfind("\r\nLogfile: " + path.string() + "\r\n", 0), 0u) << text.substr(0, 200);
    // The prefixes set by the bits above, then the message. A line torn by another thread's write
    // fails to match.
    const std::regex whole(R"(\d\d:\d\d:\d\d\.\d{3} +\d+\.\d{3}ms \d{2} thread \d line \d+)");
    std::size_t lines = 0;
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      const std::string line = text.substr(start, end - start);
      // Lines of the start block are skipped.
      if (line.find(" thread ") == std::string::npos) continue;
      ++lines;
      EXPECT_TRUE(std::regex_match(line, whole)) << line;
    }
    // Only a lower bound: lines logged before the start may be dropped, but each counted "after"
    // line must be in the file.
    EXPECT_GE(lines, static_cast<std::size_t>(kThreads * kLinesAfterStart));
  }
}

// Cameras opened and closed on threads of their own start and stop the writer thread: its
// user count, start and stop never race, and the last stop leaves no thread behind.
TEST(LoggingStress, WriterThreadStartedAndStoppedFromSeveralThreads) {
  IsolatedEnvironment env;
  const std::string module = "logwriter_" + std::to_string(getpid());
  std::filesystem::create_directories(env.wek_folder());
  const auto path = env.wek_folder() / (module + ".log");
  std::ofstream(path).flush();
  set_log_bits(LOG_FLAG_INFO);
  // The log is started once, and the threads only start and stop the writer thread.
  init_logging(module.c_str());

  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::vector<wek::testsupport::BoundedThread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back("thread " + std::to_string(t) + "'s writer thread starts and stops", [t] {
      for (int i = 0; i < kRounds; ++i) {
        // Threads alternate between the arguments 0 and 1, so users with different arguments share
        // one writer thread.
        init_logthread(t % 2);
        log_printf(LOG_FLAG_INFO, 0, "thread %d round %d", t, i);
        exit_logthread_t(500);
      }
    });
  for (auto& th : threads) th.join();
  // Every init_logthread was matched by an exit_logthread_t, so the user count is back to zero.
  EXPECT_EQ(init_count, 0);
  exit_logging();
  // Checks that the last round of thread 0 reached the file.
  EXPECT_NE(wek::testsupport::read_text(path).find("thread 0 round 49"), std::string::npos);
}

}  // namespace
