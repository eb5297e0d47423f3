/*
 * Wraps the dynamic loader: a movable owner of one loaded library that closes it on destruction or
 * reload, plus lookups of the file a code address belongs to.
 */
#include "wek/platform/library.h"

#include <dlfcn.h>

#include <utility>

namespace wek::platform {

Library::~Library() { unload(); }

Library::Library(Library&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)), error_(std::move(o.error_)) {}

Library& Library::operator=(Library&& o) noexcept {
  if (this != &o) {
    unload();
    handle_ = std::exchange(o.handle_, nullptr);
    error_ = std::move(o.error_);
  }
  return *this;
}

bool Library::load(const std::string& path_or_name) {
  unload();
  // RTLD_NOW resolves every symbol now, so missing dependencies fail here rather than at first
  // call; RTLD_LOCAL keeps its symbols from resolving later loads.
  handle_ = dlopen(path_or_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = dlerror();
    error_ = e ? e : "dlopen failed";
    return false;
  }
  error_.clear();
  return true;
}

void Library::unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

void* Library::symbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  return dlsym(handle_, name);
}

std::filesystem::path module_path_of(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(std::filesystem::path(info.dli_fname), ec);
  // If the path cannot be made canonical, the loader's own file name is returned unchanged.
  return ec ? std::filesystem::path(info.dli_fname) : p;
}

std::filesystem::path module_folder_of(const void* address) { return module_path_of(address).parent_path(); }

}  // namespace wek::platform
