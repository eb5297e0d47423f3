/*
 * Holds the guard bits, the last error, the device texts and the interval timer in process-wide
 * variables. It also implements the start lock as open-file-description record locks on one byte
 * of a lock file beside the settings file. The guard bits are read from and written to the
 * settings key "OpenCLState" through read_gpu_setting and update_gpu_setting. g_state is the
 * process copy of those bits, and update keeps it in step even when the write fails.
 */
#include "opencl_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "develop_log.h"
#include "gpu_backends.h"
#include "gpu_settings.h"

namespace wek::develop {
namespace {

std::uint32_t g_state = 0;
int g_error = 0;
char g_device_name[60] = "No GPU available";
char g_device_info[60] = "No GPU available";
std::optional<std::chrono::steady_clock::time_point> g_last_mark;

std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", v);
  return text;
}

}  // namespace

bool StartLock::enter() {
  // Calling leave() first means a repeated enter drops any lock it still holds.
  leave();
  entered_ = true;
  const auto file = gpu_settings_file().parent_path() / "wek_develop_GPU.lock";
  // The file is opened without following a link and without blocking, and anything but a regular
  // file is closed. With no usable file, the start counts as alone.
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  struct stat st {};
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0) return true;
  // A free exclusive lock means no other start is running. Otherwise the start waits for a shared
  // lock, which is granted once every exclusive holder shares or leaves.
  if (lock(F_WRLCK, false)) return true;
  // Others are starting. An exclusive holder is only reading and marking the guard: wait.
  if (!lock(F_RDLCK, true)) {
    ::close(fd_);
    // If even the shared lock fails, the start runs unlocked and not alone.
    fd_ = -1;
  }
  return false;
}

bool StartLock::alone() {
  if (!entered_) return true;
  // The exclusive lock is tried without waiting; on success the caller must call share() again, as
  // program_for does.
  return fd_ < 0 || lock(F_WRLCK, false);
}

void StartLock::share() {
  // Converting a held lock is atomic for these locks: no other start can slip in between.
  if (fd_ >= 0) lock(F_RDLCK, false);
}

void StartLock::leave() {
  // Closing the descriptor releases the OFD locks it holds.
  if (fd_ >= 0) ::close(fd_);  // drops the lock
  fd_ = -1;
  entered_ = false;
}

// Only byte 0 is locked, the same byte for every start. An interrupted call is retried; any other
// failure, including a conflicting lock when not waiting, returns false.
bool StartLock::lock(short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  // Open-file-description locks: they belong to this environment's descriptor, not to the
  // process, so two environments of one process see each other.
  while (::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

std::uint32_t read_opencl_state() {
  const long v = read_gpu_setting("OpenCLState", 0);
  g_state = static_cast<std::uint32_t>(v);
  return g_state;
}

std::uint32_t opencl_state() { return g_state; }

void update_opencl_state(std::uint32_t set, std::uint32_t clear) {
  const bool written = update_gpu_setting("OpenCLState", 0, [&](long stored) {
    // The callback gets the stored value, so bits set by other processes are kept.
    g_state = (static_cast<std::uint32_t>(stored) | set) & ~clear;
    return hex(g_state);
  });
  // When the write fails, the copy is still updated from itself, so this process's view moves on.
  if (!written) g_state = (g_state | set) & ~clear;
}

int opencl_error() { return g_error; }
void set_opencl_error(int code) { g_error = code; }

void set_opencl_device_texts(const char* device_name, const char* driver_version, std::uint64_t memory_bytes) {
  std::snprintf(g_device_name, sizeof g_device_name, "%s\r\n", device_name);
  // The memory is shown in MiB: 8589934592 bytes shifted right by 20 gives 8192.
  std::snprintf(g_device_info, sizeof g_device_info, "%s;RAM: %lluMB\r\n", driver_version,
                static_cast<unsigned long long>(memory_bytes >> 20));
}

const char* opencl_device_name_text() { return g_device_name; }
const char* opencl_device_memory_text() { return g_device_info; }

// The first call returns 0 and starts the interval; each call restarts it.
double elapsed_ms() {
  const auto now = std::chrono::steady_clock::now();
  double ms = 0;
  if (g_last_mark) ms = std::chrono::duration<double, std::milli>(now - *g_last_mark).count();
  g_last_mark = now;
  return ms;
}

void log_gpu_error(const char* text, int code) { log_info("Error %d in %s\r\n", code, text); }

void log_guard_refusal(const char* step, std::uint32_t state) {
  char line[96];
  std::snprintf(line, sizeof line, "Probably OpenCL %s crashed last time: glOpenCLState = 0x%x", step, state);
  log_gpu_error(line, 0);
  log_gpu_error("In order to retry, please set glOpenCLState = 0 in wek_develop_GPU.ini", 0);
}

void crash_point(const char* name) {
  const char* which = std::getenv("WEK_DEVELOP_TEST_CRASH");
  if (which && std::strcmp(which, name) == 0) std::abort();
  const char* pause = std::getenv("WEK_DEVELOP_TEST_PAUSE");
  const char* file = std::getenv("WEK_DEVELOP_TEST_PAUSE_FILE");
  // paused is per process, so the pause happens at most once. The wait checks for the file every
  // 20 ms and gives up after one minute even if the file is still there.
  static std::atomic<bool> paused{false};
  if (pause && file && std::strcmp(pause, name) == 0 && !paused.exchange(true)) {
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (::access(file, F_OK) == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace wek::develop
