/*
 * Binds the image file library once and keeps its five plug-in host entry points, then wraps the
 * host's lifetime around the file objects the recorder uses. bind_imgio must succeed before
 * anything here calls through functions. create_file_object starts the host before asking it for
 * an object. FileObject::reset deletes the object and stops the host again once no object is left.
 * Every call into the host holds host_mutex, which is recursive so that a holder of lock_imgio can
 * still reach these helpers.
 */
#include "imgio.h"

#include <atomic>
#include <mutex>

#include "library_binding.h"
#include "wek/logging/logging.h"

namespace wek::capture {
namespace {

std::mutex bind_mutex;
wek::platform::Library imgio_library;
ImgioFunctions functions;
// Written only after functions is fully filled, so a thread that reads true also sees every entry
// point.
std::atomic<bool> bound{false};

// The plug-in host's lists are not locked: the recorder's own calls into it are serialised.
std::recursive_mutex host_mutex;

constexpr char kHostName[] = "WEK_Capture";

}  // namespace

bool bind_imgio() {
  // The acquire load pairs with the release store below, so the common bound case skips the mutex.
  if (bound.load(std::memory_order_acquire)) return true;
  std::lock_guard lock(bind_mutex);
  // Checked again under the mutex so that two threads that both missed the fast path load the
  // library only once.
  if (bound.load(std::memory_order_relaxed)) return true;
  if (!load_by_name_or_beside_us(imgio_library, "wek_imgio.so")) return false;
  // Entry points are gathered in a local and copied to functions only when all five exist, so
  // functions is never left half set.
  ImgioFunctions found;
  found.PlugInit = imgio_library.function<PFN_WEK_Imgio_PlugInit>("WEK_Imgio_PlugInit");
  found.PlugUnInit = imgio_library.function<PFN_WEK_Imgio_PlugUnInit>("WEK_Imgio_PlugUnInit");
  found.PlugIsInit = imgio_library.function<PFN_WEK_Imgio_PlugIsInit>("WEK_Imgio_PlugIsInit");
  found.CreateObject =
      imgio_library.function<PFN_WEK_Imgio_CreateObject>("WEK_Imgio_CreateObject");
  found.DeleteObject =
      imgio_library.function<PFN_WEK_Imgio_DeleteObject>("WEK_Imgio_DeleteObject");
  if (!found.PlugInit || !found.PlugUnInit || !found.PlugIsInit || !found.CreateObject ||
      !found.DeleteObject) {
    log_printf(LOG_FLAG_ERROR, 1, "wek_imgio.so lacks a plug-in host function");
    return false;
  }
  functions = found;
  bound.store(true, std::memory_order_release);
  return true;
}

const ImgioFunctions& imgio() { return functions; }

std::unique_lock<std::recursive_mutex> lock_imgio() {
  return std::unique_lock<std::recursive_mutex>(host_mutex);
}

void start_plugin_host(const char* caller) {
  std::lock_guard<std::recursive_mutex> lock(host_mutex);
  int count = 0;
  // A zero answer means the host is not started; the second query then reads the count again after
  // any start.
  if (functions.PlugIsInit(&count) == 0) functions.PlugInit(kHostName);
  functions.PlugIsInit(&count);
  log_printf(0x8, 1, "%s: %d file objects are active", caller, count);
}

void stop_plugin_host_when_unused(const char* caller) {
  std::lock_guard<std::recursive_mutex> lock(host_mutex);
  int count = 0;
  // With the host not started there is nothing to stop and nothing is logged.
  if (functions.PlugIsInit(&count) == 0) return;
  log_printf(0x8, 1, "%s: %d file objects are active", caller, count);
  if (count == 0) functions.PlugUnInit();
}

void FileObject::reset() {
  // An empty or already reset object does nothing, so the destructor after an explicit reset is
  // harmless.
  if (object_ == nullptr) return;
  {
    std::lock_guard<std::recursive_mutex> lock(host_mutex);
    functions.DeleteObject(object_);
    object_ = nullptr;
  }
  // Runs after the inner lock is released; it takes host_mutex itself, so the deleted object is no
  // longer counted.
  stop_plugin_host_when_unused(caller_);
}

FileObject create_file_object(const char* caller) {
  start_plugin_host(caller);
  // Writable copies of the strings are handed to CreateObject.
  char software[] = "WEK_Capture";
  char key[] = "WEK_Capture_FilePlugin";
  CWEKImgio* object = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(host_mutex);
    object = functions.CreateObject(14, software, key);
  }
  // Stops the host that was started above if no other object keeps it alive; the returned
  // FileObject is then empty.
  if (object == nullptr) stop_plugin_host_when_unused(caller);
  return FileObject(object, caller);
}

}  // namespace wek::capture
