#include "display_probe.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace wek::gui {
namespace {

const char* variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The X server that DISPLAY names takes a connection. libxcb is what Qt's X platform itself
// connects with; it is loaded only to ask, and stays loaded for Qt.
bool x_server_answers() {
  if (variable("DISPLAY") == nullptr) return false;
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (xcb == nullptr) return false;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  auto has_error = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  if (connect == nullptr || has_error == nullptr || disconnect == nullptr) return false;
  // A server whose last client just left resets itself and refuses connections meanwhile:
  // one refusal is asked again shortly; a server that is gone refuses every time.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    void* connection = connect(nullptr, nullptr);
    // xcb_connect never returns null: a failed connection is an object in an error state.
    const bool answers = connection != nullptr && has_error(connection) == 0;
    if (connection != nullptr) disconnect(connection);
    if (answers) return true;
  }
  return false;
}

// The Wayland compositor's socket is there.
bool wayland_socket_there() {
  const char* name = variable("WAYLAND_DISPLAY");
  if (name == nullptr) return false;
  std::string path = name;
  if (path.front() != '/') {
    const char* runtime = variable("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return false;
    path = std::string(runtime) + "/" + path;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

bool platform_reachable() {
  const char* platform = variable("QT_QPA_PLATFORM");
  if (platform == nullptr) return x_server_answers() || wayland_socket_there();
  const std::string_view named = platform;
  if (named.starts_with("xcb")) return x_server_answers();
  if (named.starts_with("wayland")) return wayland_socket_there();
  return true;  // off-screen, frame buffer and the like need no session
}

}  // namespace wek::gui
