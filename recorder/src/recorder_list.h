// The process-wide list of recorders in the order of creation. A recorder handle is the
// address of its CRecorder and is valid while it is listed. Calls hold a shared reference,
// so a recorder deleted by one thread stays alive for the calls still inside it (they then
// see it marked deleted and refuse).
#pragma once

#include <memory>
#include <vector>

#include "recorder.h"

namespace wek::capture {

class RecorderList {
 public:
  static RecorderList& instance();
  void add(std::shared_ptr<CRecorder> recorder);
  // The listed recorder with this handle, or null; *empty tells whether the list was empty.
  std::shared_ptr<CRecorder> find(const void* handle, bool* empty);
  void remove(const CRecorder* recorder);
  std::vector<std::shared_ptr<CRecorder>> snapshot();
  bool empty();

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<CRecorder>> list_;
};

}  // namespace wek::capture
