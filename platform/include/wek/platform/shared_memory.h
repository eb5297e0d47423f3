// Named shared memory between processes of one user: POSIX shared memory, mode 0600, whose
// name carries the user id.
//
// POSIX shared memory outlives its processes, so "this process created the block" means
// "no live process holds it": every holder keeps a shared lock on the object, and an opener
// that finds no other holder is the creator. A block left over from processes that have
// ended is therefore set up anew (zeroed and resized) by its next opener. The last holder to
// close removes the name.
#pragma once

#include <cstddef>
#include <string>

#include "wek/platform/export.h"

namespace wek::platform {

class WEK_EXPORT SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;

  // Opens the block of that name, creating it (zero-filled, `size` bytes) when no live
  // process holds it. Returns false when it cannot be created or mapped.
  bool open(const std::string& name, std::size_t size);
  void close();

  bool is_open() const { return data_ != nullptr; }
  bool created() const { return created_; }
  void* data() const { return data_; }
  std::size_t size() const { return size_; }

  // The object name used in /dev/shm for a block name (user id included).
  static std::string object_name(const std::string& name);

 private:
  int fd_ = -1;
  void* data_ = nullptr;
  std::size_t size_ = 0;
  bool created_ = false;
  std::string object_name_;
};

}  // namespace wek::platform
