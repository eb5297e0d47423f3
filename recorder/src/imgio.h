// The image file library, bound by name from wek_imgio.so on first use: its plug-in host and
// the factory of CWEKImgio objects, which are used through their virtual operations only.
#pragma once

#include <memory>
#include <mutex>

#include "wek/imgio/wek_imgio.h"

namespace wek::capture {

struct ImgioFunctions {
  PFN_WEK_Imgio_PlugInit PlugInit = nullptr;
  PFN_WEK_Imgio_PlugUnInit PlugUnInit = nullptr;
  PFN_WEK_Imgio_PlugIsInit PlugIsInit = nullptr;
  PFN_WEK_Imgio_CreateObject CreateObject = nullptr;
  PFN_WEK_Imgio_DeleteObject DeleteObject = nullptr;
};

// Binds wek_imgio.so unless it is bound; false (logged) when it cannot be loaded.
bool bind_imgio();
const ImgioFunctions& imgio();
// The plug-in host's lists are not locked: every use of the host and of a file object by the
// recorder holds this lock.
std::unique_lock<std::recursive_mutex> lock_imgio();

// Starts the plug-in host when it is not started, and logs the live object count under
// `caller` (": %d file objects are active").
void start_plugin_host(const char* caller);
// Stops the plug-in host when it is started and no file object is alive.
void stop_plugin_host_when_unused(const char* caller);

// A file object of the recorder, used through its interface only (the class itself lives in
// wek_imgio.so), deleted on release, with the host stopped when it was the last one.
class FileObject {
 public:
  FileObject(CWEKImgio* object, const char* caller) : object_(object), caller_(caller) {}
  ~FileObject() { reset(); }
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;
  explicit operator bool() const { return object_ != nullptr; }
  I_CWEKImgio* operator->() const { return object_; }
  void reset();

 private:
  CWEKImgio* object_;
  const char* caller_;
};

// Starts the host and creates a file object for the recorder; empty when creation failed.
FileObject create_file_object(const char* caller);

}  // namespace wek::capture
