/*
 * Loads interface driver libraries by path and binds their nine entry points, keeping each driver
 * that binds in full in a process-wide cache keyed by path. load_driver resolves the name with
 * driver_path, returns a cached driver if there is one, and otherwise loads the library and binds
 * every entry point. It records why a path failed, and load_error reads that record back. One
 * mutex covers the whole load, so concurrent opens of the same path load it once.
 */
#include "driver_library.h"

#include <map>
#include <mutex>

#include "wek/platform/library.h"

namespace wek::tq5 {
namespace {

// Keeps the library handle together with its bound functions, so the library stays loaded while
// its entry in by_path exists.
struct Loaded {
  platform::Library library;
  std::shared_ptr<const DriverLibrary> driver;
};

struct Drivers {
  std::mutex mutex;
  std::map<std::string, Loaded> by_path;
  std::map<std::string, std::string> failed;  // path -> why its last load failed
};

Drivers& drivers() {
  static Drivers* d = new Drivers;  // never destroyed: the drivers stay loaded
  return *d;
}

// Fills `target` from the named symbol; on a miss it names that symbol in `error`.
template <typename F>
bool bind(const platform::Library& library, const char* name, F& target, std::string& error) {
  target = library.function<F>(name);
  if (target == nullptr) error = "entry point missing: " + std::string(name);
  return target != nullptr;
}

}  // namespace

std::string driver_path(const std::string& file) {
  if (file.find('/') != std::string::npos) return file;
  // The folder is that of the module containing load_driver, meaning this library, and not the
  // folder the process runs from.
  return (platform::module_folder_of(reinterpret_cast<const void*>(&load_driver)) / file).string();
}

std::string load_error(const std::string& path) {
  Drivers& d = drivers();
  std::lock_guard<std::mutex> lock(d.mutex);
  auto it = d.failed.find(path);
  return it == d.failed.end() ? std::string() : it->second;
}

std::shared_ptr<const DriverLibrary> load_driver(const std::string& file, std::string& error) {
  if (file.empty()) {
    error = "no driver file";
    return nullptr;
  }
  const std::string path = driver_path(file);
  Drivers& d = drivers();
  std::lock_guard<std::mutex> lock(d.mutex);
  auto it = d.by_path.find(path);
  // A cached driver is returned without touching `error` or the failure record.
  if (it != d.by_path.end()) return it->second.driver;

  Loaded loaded;
  if (!loaded.library.load(path)) {
    error = loaded.library.error();
    d.failed[path] = error;
    return nullptr;
  }
  auto driver = std::make_shared<DriverLibrary>();
  driver->file = path;
  const platform::Library& l = loaded.library;
  // The short-circuit stops at the first missing entry point, so `error` names only that one.
  if (!bind(l, "Open_Cam_Ext", driver->Open_Cam_Ext, error) || !bind(l, "Close_Cam", driver->Close_Cam, error) ||
      !bind(l, "Control_Command", driver->Control_Command, error) ||
      !bind(l, "Set_Timeouts", driver->Set_Timeouts, error) ||
      !bind(l, "Set_Image_Buffer", driver->Set_Image_Buffer, error) ||
      !bind(l, "Cancel_Images", driver->Cancel_Images, error) ||
      !bind(l, "Get_Pending_Buffer", driver->Get_Pending_Buffer, error) ||
      !bind(l, "Set_Image_Parameters", driver->Set_Image_Parameters, error) ||
      !bind(l, "Get_Image_Transfer_Mode", driver->Get_Image_Transfer_Mode, error)) {
    d.failed[path] = error;
    return nullptr;  // the library unloads again: nothing of it is in use
  }
  // A success clears any earlier failure, so load_error returns empty for that path afterwards.
  d.failed.erase(path);
  loaded.driver = driver;
  d.by_path.emplace(path, std::move(loaded));
  return driver;
}

}  // namespace wek::tq5
