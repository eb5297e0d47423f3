// Loading libraries at run time and finding a library's own folder.
//
// Libraries are loaded by absolute path where the folder is known; the working folder is
// never changed to load one.
#pragma once

#include <filesystem>
#include <string>

#include "wek/platform/export.h"

namespace wek::platform {

class WEK_EXPORT Library {
 public:
  Library() = default;
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;

  // Loads the library (a path with a "/" is taken as it is; a bare name goes through the
  // normal search path). Returns false and keeps the loader's message on failure.
  bool load(const std::string& path_or_name);
  void unload();
  bool is_loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  void* native_handle() const { return handle_; }

  // Address of an exported symbol, or nullptr.
  void* symbol(const char* name) const;
  template <typename F>
  F function(const char* name) const {
    return reinterpret_cast<F>(symbol(name));
  }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// Full path of the shared object (or program) that contains `address`; empty if unknown.
WEK_EXPORT std::filesystem::path module_path_of(const void* address);
// Folder of the shared object (or program) that contains `address`.
WEK_EXPORT std::filesystem::path module_folder_of(const void* address);

}  // namespace wek::platform
