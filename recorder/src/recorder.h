// CRecorder: the object behind a recorder handle. It checks the cameras when it is built,
// holds one per-camera recorder per camera, sizes the recording from free disk space or free
// memory, and dispatches initialisation, settings and status to the per-camera recorders.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cam_recorder.h"

namespace wek::capture {

struct CamEntry {
  std::unique_ptr<CCamRecorder> recorder;
  HANDLE camera = nullptr;
  std::uint32_t weight = 0;
  std::uint16_t width = 0, height = 0;
  std::uint16_t metadataMode = 0, metadataSize = 0;
};

// Where the sizing reads free disk space (bytes available to the caller) and free memory.
// Tests replace them; empty functions restore the machine's own.
struct SpaceQueries {
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> disk;
  std::function<std::optional<std::uint64_t>()> memory;
};
void set_space_queries(SpaceQueries queries);

// The root folder of a recorder from the caller's drive text: empty without one; a one-letter
// drive ("D" or "D:") names the folder "D"; every root ends in "/".
std::string root_path_of(const char* drive);

class CRecorder {
 public:
  // Builds the recorder; *error receives 0 or the first failure (the object is then unusable).
  CRecorder(HANDLE* cameras, const std::uint32_t* weights, std::uint16_t count,
            std::uint16_t mode_word, const char* drive, std::uint32_t* max_counts,
            std::uint32_t* error);
  ~CRecorder();
  CRecorder(const CRecorder&) = delete;
  CRecorder& operator=(const CRecorder&) = delete;

  std::uint32_t calculateMaxImgCount();
  std::uint32_t init(const std::uint32_t* required, std::uint16_t count, std::uint16_t type,
                     std::uint16_t no_overwrite, const char* path, const std::uint16_t* segments);
  std::uint32_t getRecorderSettings(HANDLE camera, std::uint32_t* mode, std::uint32_t* max_count,
                                    std::uint32_t* required, std::uint16_t* width,
                                    std::uint16_t* height, std::uint16_t* metadata_lines);
  // Needs no call lock: the caller holds `cameraLifetime` instead, which keeps the per-camera
  // recorders from being destroyed while their values are read.
  std::uint32_t getRecorderStatus(HANDLE camera, bool* running, bool* auto_exposure,
                                  std::uint32_t* last_error, std::uint32_t* processed,
                                  std::uint32_t* required, bool* full, bool* overflow,
                                  std::uint32_t* start_ms, std::uint32_t* stop_ms);

  // The entry of a camera, or null.
  CamEntry* find(HANDLE camera);
  std::vector<CamEntry>& entries() { return entries_; }
  bool anyRunning() const;
  // Destroys the per-camera recorders (their threads end here). They leave the entries under
  // `cameraLifetime` and are destroyed after it is released, so a status query never waits for
  // a thread to end.
  void destroyCameras();

  std::uint16_t mode() const { return mode_; }
  std::uint16_t type() const { return type_; }
  const std::string& rootPath() const { return rootPath_; }

  // Serialises the exports on this recorder; `deleted` refuses calls after a delete began.
  std::mutex mutex;
  std::atomic<bool> deleted{false};
  // Held only briefly: by the status query while it reads a camera's values, and by
  // destroyCameras while it takes the per-camera recorders out of their entries.
  std::mutex cameraLifetime;

 private:
  // The file mode's init: the target path, then each camera's files.
  std::uint32_t initFiles(const std::uint32_t* required, std::uint16_t type,
                          std::uint16_t no_overwrite, const char* path);
  std::uint32_t build(HANDLE* cameras, const std::uint32_t* weights, std::uint16_t mode_word,
                      std::uint32_t* max_counts);

  std::vector<CamEntry> entries_;
  std::uint16_t count_ = 0;
  std::uint16_t mode_ = 0;
  std::uint16_t type_ = 0;
  std::string rootPath_;
};

}  // namespace wek::capture
