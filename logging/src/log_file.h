// File operations of the log writer that every process sharing one log must agree on.
#pragma once

#include <cstddef>
#include <string>

namespace wek_logging_detail {

// Holds the lock that every process sharing the log takes (an advisory lock on the file)
// around each write and around the copy and truncation of a rotation. Callers take the
// process's own mutex first, so within one process only one thread ever waits here.
class SharedFileLock {
 public:
  explicit SharedFileLock(int fd);
  ~SharedFileLock();
  SharedFileLock(const SharedFileLock&) = delete;
  SharedFileLock& operator=(const SharedFileLock&) = delete;

 private:
  int fd_;
  bool locked_ = false;
};

// Appends the bytes whole or not at all: what a short write left (a full disk, a file size
// limit) is cut off again, so the next line does not continue a cut one. Returns the number
// of bytes written, `length` or 0. The caller holds the SharedFileLock.
std::size_t append_whole(int fd, const char* data, std::size_t length);

// "<log path without its extension>_YYYY-MM-DD_hh_mm_ss_mmm.log" for the current local time.
std::string rotation_name(const std::string& log_path);

// Copies the log to a new file under its rotation name. A name that is already taken (a
// rotation within the same millisecond) is not overwritten: the next millisecond's name is
// used. A copy that fails leaves no file behind. The caller holds the SharedFileLock.
bool copy_to_rotation_name(const char* log_path);

}  // namespace wek_logging_detail
