// The library-wide lists of open dialogs and of the cameras that have one, under one lock:
// a camera gets its dialog in the same step that checks it has none, so two opens of one
// camera never both succeed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "wek/platform/types.h"

namespace wek::campanel {

class CDialogThread;

class DialogList {
 public:
  static DialogList& instance();

  // A handle no dialog had before.
  void* new_handle();
  // Lists `dialog` for its camera: 0, or WEK_ERROR_DLG_ALREADY_OPEN when the camera has one.
  std::uint32_t add(std::shared_ptr<CDialogThread> dialog);
  bool has_camera(HANDLE camera) const;
  std::shared_ptr<CDialogThread> find(void* handle) const;
  void remove(void* handle);
  std::vector<std::shared_ptr<CDialogThread>> all() const;
  bool empty() const;

 private:
  DialogList() = default;
  mutable std::mutex mutex_;
  std::uintptr_t last_handle_ = 0x1000;
  std::map<void*, std::shared_ptr<CDialogThread>> dialogs_;
  std::map<HANDLE, void*> cameras_;
};

}  // namespace wek::campanel
