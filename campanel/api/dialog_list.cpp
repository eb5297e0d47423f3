/*
 * Keeps two maps under one mutex: dialog handle to dialog, and camera to the handle of its dialog.
 * add fills both, remove clears both, and the other methods only read. Handles come from a counter
 * that is never reset.
 */
#include "dialog_list.h"

#include "api/dialog_results.h"
#include "api/dialog_thread.h"

namespace wek::campanel {

DialogList& DialogList::instance() {
  // Allocated once and never deleted, so the list stays usable whatever order static objects are
  // destroyed in.
  static DialogList* list = new DialogList;  // exports may run during static teardown
  return *list;
}

void* DialogList::new_handle() {
  std::lock_guard lock(mutex_);
  // The counter starts at 0x1000, so the first handle is 0x1010 and the next 0x1020; none is ever
  // null or repeated.
  last_handle_ += 0x10;
  return reinterpret_cast<void*>(last_handle_);
}

std::uint32_t DialogList::add(std::shared_ptr<CDialogThread> dialog) {
  std::lock_guard lock(mutex_);
  // Check and insert are one step under the lock; on a duplicate camera nothing is added to either
  // map.
  if (!cameras_.try_emplace(dialog->camera(), dialog->handle()).second) {
    return WEK_ERROR_DLG_ALREADY_OPEN;
  }
  void* handle = dialog->handle();
  dialogs_.emplace(handle, std::move(dialog));
  return 0;
}

bool DialogList::has_camera(HANDLE camera) const {
  std::lock_guard lock(mutex_);
  return cameras_.contains(camera);
}

std::shared_ptr<CDialogThread> DialogList::find(void* handle) const {
  std::lock_guard lock(mutex_);
  auto it = dialogs_.find(handle);
  return it == dialogs_.end() ? nullptr : it->second;
}

void DialogList::remove(void* handle) {
  std::shared_ptr<CDialogThread> removed;  // freed outside the lock
  std::lock_guard lock(mutex_);
  auto it = dialogs_.find(handle);
  if (it == dialogs_.end()) return;
  removed = std::move(it->second);
  dialogs_.erase(it);
  auto cam = cameras_.find(removed->camera());
  // The camera's entry goes only while it still names this handle, so a newer dialog of the same
  // camera keeps its own.
  if (cam != cameras_.end() && cam->second == handle) cameras_.erase(cam);
}

bool DialogList::empty() const {
  std::lock_guard lock(mutex_);
  return dialogs_.empty();
}

std::vector<std::shared_ptr<CDialogThread>> DialogList::all() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<CDialogThread>> out;
  for (const auto& [handle, dialog] : dialogs_) out.push_back(dialog);
  return out;
}

}  // namespace wek::campanel
