// The OpenCL crash guard between real processes: application starts (the probe program) that
// share one settings folder and one program cache. A start still running in another process
// is not a crash; a start that died is, and the refusal says what to do.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "develop_api.h"
#include "wek/testsupport/bounded_wait.h"

extern char** environ;

namespace wek::develop::test {
namespace {

namespace fs = std::filesystem;

// Starts under sanitizers and a build from source take long on a loaded machine.
constexpr std::chrono::milliseconds kProbeLimit{180000};

constexpr int kOpenCl = 0, kNoOpenCl = 3;

class OpenClStart : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(programdata() / "wek");
    std::ofstream(programdata() / "wek" / "wek_develop.ini") << "logging=0x1\nflush=1\n";
    std::ofstream(programdata() / "wek" / "wek_develop_a.log");
    store_settings("");
  }

  fs::path programdata() const { return dir_.path() / "programdata"; }
  fs::path log_file() const { return programdata() / "wek" / "wek_develop_a.log"; }
  fs::path pause_file() const { return dir_.path() / "paused"; }
  void store_settings(const std::string& state) {
    std::ofstream f(programdata() / "wek" / "wek_develop_GPU.ini");
    f << "[wek_develop]\nOpenCLOnCPU = 1\n";
    if (!state.empty()) f << "OpenCLState = " << state << "\n";
  }
  fs::path cache_file() const {
    fs::path found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_.path() / "cache" / "wek", ec))
      if (e.path().extension() == ".bin") found = e.path();
    return found;
  }
  void damage_cache_file() {
    const fs::path file = cache_file();
    ASSERT_FALSE(file.empty()) << "no program cache file";
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2));
    f.put('\x5a').put('\xa5');
  }

  // A probe process; `pause_at` names the step where it waits for the pause file to go.
  pid_t start_probe(const std::string& pause_at = {}) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    if (!pause_at.empty()) {
      env_text.push_back("WEK_DEVELOP_TEST_PAUSE=" + pause_at);
      env_text.push_back("WEK_DEVELOP_TEST_PAUSE_FILE=" + pause_file().string());
    }
    std::vector<char*> envp;
    for (auto& t : env_text) envp.push_back(t.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {(fs::path(WEK_TEST_DIR) / "opencl_start_probe").string(), library_path().string(),
                                     programdata().string(), (dir_.path() / "cache").string(),
                                     (shared_program_cache() / "pocl" / "kcache").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0) << args[0];
    return pid;
  }
  // The probe's exit status, or -1 when it did not end normally in time.
  int ended(pid_t pid, const std::string& what) {
    int status = 0;
    auto result = wek::testsupport::child_ended(pid, what, &status, kProbeLimit);
    EXPECT_TRUE(result);
    if (!result || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  int run_probe(const std::string& what) { return ended(start_probe(), what); }
  // A probe held at a step of its start-up until release() (or killed there).
  pid_t held_probe(const std::string& step) {
    fs::remove(pause_file());
    const pid_t pid = start_probe(step);
    // Looked at without reaping it, so ended() still gets its status.
    auto gone = [pid] {
      siginfo_t info{};
      return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    };
    EXPECT_TRUE(wek::testsupport::eventually([&] { return fs::exists(pause_file()) || gone(); },
                                             "the held probe to reach the step " + step,
                                             [&] { return std::string(gone() ? "it ended before" : "no pause file"); },
                                             kProbeLimit));
    return pid;
  }
  void release() { fs::remove(pause_file()); }

  wek::testsupport::TempDir dir_;
};

// While one start is inside its start-up, five others start and end: none takes the
// unfinished start-up for a crash.
TEST_F(OpenClStart, StartsWhileAnotherIsStartingAllGetOpenCl) {
  const pid_t held = held_probe("init");
  std::vector<pid_t> others;
  for (int i = 0; i < 5; ++i) others.push_back(start_probe());
  for (std::size_t i = 0; i < others.size(); ++i)
    EXPECT_EQ(ended(others[i], "start " + std::to_string(i) + " beside the held one"), kOpenCl) << i;
  release();
  EXPECT_EQ(ended(held, "the held start"), kOpenCl);
  EXPECT_EQ(wek::testsupport::read_text(log_file()).find("Probably OpenCL"), std::string::npos)
      << wek::testsupport::read_text(log_file());
}

// A start building the program anew (its cache file was damaged) is running, not crashed:
// another start meanwhile gets OpenCL. One killed during the build is a crash: the next start
// refuses OpenCL and logs what to do; done, OpenCL comes back.
TEST_F(OpenClStart, ABuildInAnotherProcessIsNotACrashAKilledOneIs) {
  ASSERT_EQ(run_probe("the first start"), kOpenCl);
  damage_cache_file();
  pid_t held = held_probe("build");
  EXPECT_EQ(run_probe("a start beside a build"), kOpenCl);
  release();
  EXPECT_EQ(ended(held, "the held build"), kOpenCl);
  EXPECT_EQ(wek::testsupport::read_text(log_file()).find("Probably OpenCL"), std::string::npos)
      << wek::testsupport::read_text(log_file());

  damage_cache_file();
  held = held_probe("build");
  ASSERT_EQ(::kill(held, SIGKILL), 0);
  EXPECT_EQ(ended(held, "the killed build"), -1);
  release();
  EXPECT_EQ(run_probe("the start after the killed build"), kNoOpenCl);
  const std::string log = wek::testsupport::read_text(log_file());
  EXPECT_NE(log.find("Probably OpenCL program build crashed last time"), std::string::npos) << log;
  EXPECT_NE(log.find("In order to retry, please set glOpenCLState = 0 in wek_develop_GPU.ini"), std::string::npos)
      << log;

  store_settings("0");
  EXPECT_EQ(run_probe("the start after the reset"), kOpenCl);
}

}  // namespace
}  // namespace wek::develop::test
