#include "log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "wek/platform/clock.h"

namespace wek_logging_detail {

namespace {

// How long a rotation waits for a free name before it gives up and keeps the log as it is.
constexpr int kRotationNameTries = 1000;

// Writes everything or fails; returns the bytes written either way.
std::size_t write_all(int fd, const char* data, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the close itself failed (a delayed write error).
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

bool copy_contents(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (write_all(to, buffer, static_cast<std::size_t>(n)) != static_cast<std::size_t>(n))
      return false;
  }
}

}  // namespace

SharedFileLock::SharedFileLock(int fd) : fd_(fd) {
  if (fd_ < 0) return;
  int r;
  do {
    r = ::flock(fd_, LOCK_EX);
  } while (r != 0 && errno == EINTR);
  // A file system without such locks still gets the process's own serialisation.
  locked_ = r == 0;
}

SharedFileLock::~SharedFileLock() {
  if (locked_) ::flock(fd_, LOCK_UN);
}

std::size_t append_whole(int fd, const char* data, std::size_t length) {
  const std::size_t written = write_all(fd, data, length);
  if (written == length || written == 0) return written;
  // The file is opened for appending and locked: its end is where the cut line ends.
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end >= static_cast<off_t>(written)) {
    int r;
    do {
      r = ::ftruncate(fd, end - static_cast<off_t>(written));
    } while (r != 0 && errno == EINTR);
  }
  return 0;
}

std::string rotation_name(const std::string& log_path) {
  std::string base = log_path;
  const auto dot = base.rfind('.');
  const auto slash = base.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
  const auto t = wek::platform::local_time_now();
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "_%04d-%02d-%02d_%02d_%02d_%02d_%03d.log", t.year, t.month,
                t.day, t.hour, t.minute, t.second, t.millisecond);
  return base + suffix;
}

bool copy_to_rotation_name(const char* log_path) {
  FileDescriptor from(::open(log_path, O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (from.get() < 0 || fstat(from.get(), &st) != 0) return false;
  for (int attempt = 0; attempt < kRotationNameTries; ++attempt) {
    const std::string name = rotation_name(log_path);
    FileDescriptor to(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (to.get() < 0) {
      if (errno != EEXIST) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    // The copy keeps the log's permissions.
    if (fchmod(to.get(), st.st_mode & 07777) == 0 && copy_contents(from.get(), to.get()) &&
        to.close())
      return true;
    ::unlink(name.c_str());
    return false;
  }
  return false;
}

}  // namespace wek_logging_detail
