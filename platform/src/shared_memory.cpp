#include "wek/platform/shared_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace wek::platform {
namespace {

// Serialises set-up and tear-down of one block between processes, so that "am I the only
// holder?" and the zeroing that follows happen as one step. The lock object is removed with
// the block, so a locker checks after locking that its object still carries the name;
// otherwise it locked a removed object and tries again on the current one.
class SetupLock {
 public:
  explicit SetupLock(const std::string& object_name) : name_(object_name + ".setup") {
    for (int attempt = 0; attempt < 100; ++attempt) {
      fd_ = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd_ < 0) return;
      if (flock(fd_, LOCK_EX) == 0 && still_named()) return;
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~SetupLock() {
    if (fd_ >= 0) {
      flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }
  SetupLock(const SetupLock&) = delete;
  SetupLock& operator=(const SetupLock&) = delete;
  bool ok() const { return fd_ >= 0; }
  // Removes the lock object's name; called by the last holder while it holds the lock.
  void remove() { shm_unlink(name_.c_str()); }

 private:
  bool still_named() const {
    struct stat held {}, named {};
    if (fstat(fd_, &held) != 0) return false;
    int fd = shm_open(name_.c_str(), O_RDONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool same = fstat(fd, &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev;
    ::close(fd);
    return same;
  }

  std::string name_;
  int fd_ = -1;
};

}  // namespace

std::string SharedMemory::object_name(const std::string& name) {
  std::string clean;
  for (char c : name) clean += (c == '/' || c == '\\') ? '_' : c;
  return "/wek_" + std::to_string(getuid()) + "_" + clean;
}

SharedMemory::~SharedMemory() { close(); }

SharedMemory::SharedMemory(SharedMemory&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      data_(std::exchange(o.data_, nullptr)),
      size_(std::exchange(o.size_, 0)),
      created_(std::exchange(o.created_, false)),
      object_name_(std::move(o.object_name_)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    created_ = std::exchange(o.created_, false);
    object_name_ = std::move(o.object_name_);
  }
  return *this;
}

bool SharedMemory::open(const std::string& name, std::size_t size) {
  close();
  if (name.empty() || size == 0) return false;
  object_name_ = object_name(name);
  SetupLock setup(object_name_);
  if (!setup.ok()) return false;

  int fd = shm_open(object_name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != getuid() || (st.st_mode & 0077) != 0) {
    ::close(fd);  // someone else's object under our name: never use it
    return false;
  }
  bool alone = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (alone) {
    // No live holder: whatever is there is left over; set it up anew.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
      ::close(fd);
      return false;
    }
  } else if (static_cast<std::size_t>(st.st_size) < size) {
    ::close(fd);  // held by others with a smaller layout: mapping past its end would fault
    return false;
  }
  flock(fd, LOCK_SH);  // holders keep a shared lock for as long as they hold the block

  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  data_ = p;
  size_ = size;
  created_ = alone;
  return true;
}

void SharedMemory::close() {
  if (data_) munmap(data_, size_);
  if (fd_ >= 0) {
    SetupLock setup(object_name_);
    // The last holder removes the name so no stale block stays behind.
    if (setup.ok() && flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      shm_unlink(object_name_.c_str());
      setup.remove();
    }
    ::close(fd_);
  }
  fd_ = -1;
  data_ = nullptr;
  size_ = 0;
  created_ = false;
}

}  // namespace wek::platform
