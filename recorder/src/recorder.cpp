/*
 * Builds and drives one recorder per camera. The constructor checks its arguments, and build then
 * checks each camera's health through the SDK, arms it, reads its sizes and metadata mode, and
 * only then creates the per-camera recorders. calculateMaxImgCount splits a share of free disk
 * (file mode) or free memory (memory mode) across the cameras by weight and sets each recorder's
 * image limit. init frees old settings, recomputes the limits and initialises every recorder with
 * the caller's counts, and the getters report per-camera settings and status. The free-space
 * queries can be replaced through set_space_queries.
 */
#include "recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "cam_recorder_camram.h"
#include "cam_recorder_factory.h"
#include "cam_recorder_file.h"
#include "file_names.h"
#include "file_target.h"
#include "sdk.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"
#include "wek/platform/system_info.h"

namespace wek::capture {
namespace {

// Each image is charged one Bild record on top of its pixels.
constexpr std::uint64_t kBildBytes = sizeof(Bild);  // 904

// Guards queries, which set_space_queries may replace while a recorder measures space.
std::mutex queries_mutex;
SpaceQueries queries;

// The installed query, when set, is called with the lock held, so set_space_queries waits for it;
// otherwise the platform's figure of space free to the caller is used.
std::optional<std::uint64_t> free_disk(const std::filesystem::path& folder) {
  {
    std::lock_guard lock(queries_mutex);
    if (queries.disk) return queries.disk(folder);
  }
  const auto space = wek::platform::disk_space(folder);
  if (!space) return std::nullopt;
  return space->free_to_caller;
}

std::optional<std::uint64_t> free_memory() {
  {
    std::lock_guard lock(queries_mutex);
    if (queries.memory) return queries.memory();
  }
  return wek::platform::available_memory();
}

// Name used only in log lines.
const char* mode_name(std::uint16_t mode) {
  switch (mode) {
    case WEK_CAPTURE_MODE_FILE: return "WEK_CAPTURE_MODE_FILE";
    case WEK_CAPTURE_MODE_MEMORY: return "WEK_CAPTURE_MODE_MEMORY";
    case WEK_CAPTURE_MODE_CAMRAM: return "WEK_CAPTURE_MODE_CAMRAM";
    default: return "WEK_CAPTURE_MODE_UNKNOWN";
  }
}

// Types are 1-based. An unknown file type gives "WEK_CAPTURE_FILE_UNKNOWN", and an unknown memory
// or camera-RAM type gives an empty string. Any mode other than file or memory reads the
// camera-RAM table.
const char* type_name(std::uint16_t mode, std::uint16_t type) {
  static const char* const kFile[] = {"WEK_CAPTURE_FILE_TIF",   "WEK_CAPTURE_FILE_MULTITIF",
                                      "WEK_CAPTURE_FILE_WEKRAW", "WEK_CAPTURE_FILE_Q16",
                                      "WEK_CAPTURE_FILE_DICOM",  "WEK_CAPTURE_FILE_MULTIDICOM"};
  static const char* const kMemory[] = {"WEK_CAPTURE_MEMORY_SEQUENCE", "WEK_CAPTURE_MEMORY_RINGBUF",
                                        "WEK_CAPTURE_MEMORY_FIFO"};
  static const char* const kCamRam[] = {"WEK_CAPTURE_CAMRAM_SEQUENTIAL",
                                        "WEK_CAPTURE_CAMRAM_SINGLE_IMAGE"};
  if (mode == WEK_CAPTURE_MODE_FILE) return type >= 1 && type <= 6 ? kFile[type - 1] : "WEK_CAPTURE_FILE_UNKNOWN";
  if (mode == WEK_CAPTURE_MODE_MEMORY) return type >= 1 && type <= 3 ? kMemory[type - 1] : "";
  return type >= 1 && type <= 2 ? kCamRam[type - 1] : "";
}

// Saturates instead of wrapping, for example 2^40 becomes 4294967295.
std::uint32_t clamp32(unsigned __int128 v) {
  return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(v);
}

}  // namespace

// A SpaceQueries with an empty member brings back the platform query for that member, since the
// callers test each member before using it.
void set_space_queries(SpaceQueries q) {
  std::lock_guard lock(queries_mutex);
  queries = std::move(q);
}

// Null or empty gives an empty string, which calculateMaxImgCount refuses in file mode. "D:"
// becomes "D/", "/mnt/data" becomes "/mnt/data/", and "/" stays as it is.
std::string root_path_of(const char* drive) {
  if (drive == nullptr || *drive == '\0') return {};
  std::string root = drive;
  if (root.size() == 2 && root[1] == ':') root.pop_back();
  if (root.back() != '/') root += '/';
  return root;
}

// error must not be null. It starts as the handle error, and each early return either leaves that
// or sets a more specific code. The checks run in order: null array, null handle, duplicate handle
// (every earlier handle is compared), zero weight, null max_counts, zero count. With count 0 the
// loops do nothing, so a zero length is reported only after the null checks.
CRecorder::CRecorder(HANDLE* cameras, const std::uint32_t* weights, std::uint16_t count,
                     std::uint16_t mode_word, const char* drive, std::uint32_t* max_counts,
                     std::uint32_t* error) {
  constexpr const char* kName = "CRecorder::CRecorder";
  *error = WEK_CAPTURE_ERR_HANDLE;
  if (cameras == nullptr) {
    log_printf(LOG_FLAG_ERROR, 1, "%s: Cam Handle array is NULL", kName);
    return;
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    if (cameras[i] == nullptr) {
      log_printf(LOG_FLAG_ERROR, 1, "%s: Cam Handle at %d is NULL", kName, i);
      return;
    }
    for (std::uint16_t j = 0; j < i; ++j) {
      if (cameras[j] == cameras[i]) {
        log_printf(LOG_FLAG_ERROR, 1, "%s: Cam Handle at %d and at %d are identical", kName, j, i);
        *error = WEK_CAPTURE_ERR_SAME_CAMERA;
        return;
      }
    }
  }
  if (weights != nullptr) {
    for (std::uint16_t i = 0; i < count; ++i) {
      if (weights[i] == 0) {
        log_printf(LOG_FLAG_ERROR, 1, "%s: dwImgDistributionArr at %d is 0", kName, i);
        *error = WEK_CAPTURE_ERR_ZERO_SIZE;
        return;
      }
    }
  }
  if (max_counts == nullptr) {
    log_printf(LOG_FLAG_ERROR, 1, "%s: Max img count array is NULL", kName);
    return;
  }
  if (count == 0) {
    log_printf(LOG_FLAG_ERROR, 1, "%s: Length is 0", kName);
    *error = WEK_CAPTURE_ERR_RANGE;
    return;
  }
  // Only the low byte is the mode; the whole word, flags included, goes on to build.
  const std::uint16_t mode = mode_word & 0xFF;
  if (mode < WEK_CAPTURE_MODE_FILE || mode > WEK_CAPTURE_MODE_CAMRAM) {
    log_printf(LOG_FLAG_ERROR, 1, "%s: Invalid recorder mode", kName);
    *error = WEK_CAPTURE_ERR_RANGE;
    return;
  }
  // build writes max_counts only after every camera succeeds, so a failed build leaves all zeros.
  std::fill(max_counts, max_counts + count, 0u);
  entries_.resize(count);
  mode_ = mode;
  type_ = 0;
  count_ = count;
  rootPath_ = root_path_of(drive);
  log_printf(0x20, 1, "%s: Number of cameras %d", kName, count);
  *error = build(cameras, weights, mode_word, max_counts);
}

CRecorder::~CRecorder() { destroyCameras(); }

// Recorders are moved out under cameraLifetime and destroyed after the lock is released, so their
// destructors run without it. The entries keep their handles with empty recorders, which find then
// skips.
void CRecorder::destroyCameras() {
  std::vector<std::unique_ptr<CCamRecorder>> leaving;
  {
    std::lock_guard lock(cameraLifetime);
    for (auto& entry : entries_) leaving.push_back(std::move(entry.recorder));
  }
  leaving.clear();
}

std::uint32_t CRecorder::build(HANDLE* cameras, const std::uint32_t* weights,
                               std::uint16_t mode_word, std::uint32_t* max_counts) {
  constexpr const char* kName = "CRecorder::CRecorder";
  const SdkFunctions& f = sdk();
  // Every camera is set up completely or the build fails: an SDK answer other than 0, warnings
  // included, never leaves a recorder with cameras missing.
  for (std::uint16_t k = 0; k < count_; ++k) {
    CamEntry& e = entries_[k];
    e.camera = cameras[k];
    const std::uint32_t h = log_handle(e.camera);
    std::uint32_t warnings = 0, errors = 0, status = 0;
    // The status word read here also decides below whether the camera must be armed.
    std::uint32_t r = f.GetCameraHealthStatus(e.camera, &warnings, &errors, &status);
    if (r != 0) {
      logSdkError("CRecorder::CRecorder: error in WEK_GetCameraHealthStatus", e.camera, r);
      return r;
    }
    // Errors under the mask fail the build, while warnings under the mask are only logged.
    if (errors & WEK_HEALTH_MASK) {
      log_printf(LOG_FLAG_ERROR, h, "%s: CameraHealthStatus error", kName);
      return WEK_CAPTURE_ERR_HEALTH;
    }
    if (warnings & WEK_HEALTH_MASK)
      log_printf(LOG_FLAG_ERROR, h, "%s: WEK_GetCameraHealthStatus warning: %X", kName, warnings);
    // Multi-image recording needs memory mode and a USB3 or USB3.1 camera.
    if (mode_word & WEK_CAPTURE_FLAG_MULTI_IMAGE) {
      if (mode_ != WEK_CAPTURE_MODE_MEMORY) {
        log_printf(LOG_FLAG_ERROR, h, "%s: Multi Image request is only available for memory mode",
                   kName);
        return WEK_CAPTURE_ERR_MULTI_IMAGE;
      }
      WEK_CameraType type{};
      type.size = sizeof type;
      r = f.GetCameraType(e.camera, &type);
      if (r != 0) {
        char text[120];
        std::snprintf(text, sizeof text, "%s: While reading camera %d: Error in WEK_GetCameraType",
                      kName, k + 1);
        logSdkError(text, e.camera, r);
        return r;
      }
      if (type.interfaceType != WEK_INTERFACE_USB3 && type.interfaceType != WEK_INTERFACE_USB31) {
        log_printf(LOG_FLAG_ERROR, h,
                   "%s: Multi image request only possible for cameras with USB3 interface", kName);
        return WEK_CAPTURE_ERR_MULTI_IMAGE;
      }
    }
    WEK_ImageTransferMode transfer{};
    transfer.size = sizeof transfer;
    // A failed query does not fail the build; only a camera that reports a non-standard mode is
    // refused.
    if (f.GetImageTransferMode(e.camera, &transfer, sizeof transfer) == 0 && transfer.mode != 0) {
      log_printf(LOG_FLAG_ERROR, h,
                 "%s: Transfer mode %d select in the camera, recorder can only be used with "
                 "standard",
                 kName, transfer.mode);
      return WEK_CAPTURE_ERR_NO_RECORDER;
    }
    // Armed only when the camera does not report itself armed.
    if (!(status & WEK_STATUS_ARMED)) {
      log_printf(0x4, h, "ArmCamera");
      r = f.ArmCamera(e.camera);
      if (r != 0) {
        logSdkError("CRecorder::CRecorder: error in WEK_ArmCamera", e.camera, r);
        return r;
      }
    }
    // The two maximum sizes are read and not used.
    std::uint16_t mw = 0, mh = 0;
    r = f.GetSizes(e.camera, &e.width, &e.height, &mw, &mh);
    if (r != 0) {
      char text[120];
      std::snprintf(text, sizeof text, "%s: While reading camera %d: Error in WEK_GetSizes", kName,
                    k + 1);
      logSdkError(text, e.camera, r);
      return r;
    }
    std::uint16_t version = 0;
    // Not fatal. Both values are zeroed so that no metadata lines are counted, and the two
    // not-supported answers are not logged.
    r = f.GetMetaDataMode(e.camera, &e.metadataMode, &e.metadataSize, &version);
    if (r != 0) {
      e.metadataMode = 0;
      e.metadataSize = 0;
      if (r != WEK_ERROR_FIRMWARE_NOT_SUPPORTED && r != WEK_ERROR_SDK_NOT_SUPPORTED) {
        char text[120];
        std::snprintf(text, sizeof text,
                      "%s: While reading camera %d: Error in WEK_GetMetaDataMode", kName, k + 1);
        logSdkError(text, e.camera, r);
      }
    }
    // Without a weights array every camera weighs 1.
    e.weight = weights ? weights[k] : 1;
    log_printf(0x20, h, "%s: setup camera %d done", kName, k + 1);
  }

  // Created only after every camera passed its checks, so an earlier failure leaves no recorders.
  for (auto& e : entries_)
    e.recorder = makeCamRecorder(mode_word, e.camera, e.width, e.height, e.metadataMode,
                                 e.metadataSize);
  // Camera-RAM recorders keep whatever limit they report themselves.
  if (mode_ != WEK_CAPTURE_MODE_CAMRAM) {
    const std::uint32_t r = calculateMaxImgCount();
    if (r != 0) {
      log_printf(LOG_FLAG_ERROR, 1, "%s: calculateMaxImgCount failed with error %X", kName, r);
      return r;
    }
  }
  log_printf(0x20, 1, "CRecorder::CRecorder Recording mode 0x%04x %s", mode_word,
             mode_name(mode_));
  for (std::uint16_t k = 0; k < count_; ++k) {
    max_counts[k] = entries_[k].recorder->maxImgCount();
    log_printf(0x20, 1, "Cam_%02d MaxImageCount %d", k + 1, static_cast<int>(max_counts[k]));
  }
  return 0;
}

// The unit is the bytes one weight unit needs: for each camera, weight × (Bild record + width ×
// height × 2) plus the metadata rounded up to whole rows of width × 2 bytes. Example: one camera
// of weight 1, 2048 × 2048, no metadata, gives 904 + 8388608 = 8389512 bytes. With 10,000,000,000
// bytes free on disk, 85% is 8,500,000,000, which gives 1013 units, so a camera of weight 2 would
// get 2026 images.
std::uint32_t CRecorder::calculateMaxImgCount() {
  if (mode_ == WEK_CAPTURE_MODE_CAMRAM) return 0;
  // Bytes per weight unit; weights, widths and heights multiply past 64 bits.
  unsigned __int128 unit = 0;
  for (const auto& e : entries_) {
    const unsigned __int128 w = e.weight;
    unit += w * kBildBytes + w * e.height * e.width * 2u;
    if (e.metadataMode == 1 && e.width > 0) {
      // Rounds up: 100 metadata bytes on a 2048-wide image take 1 line.
      const std::uint64_t lines = (e.metadataSize + e.width - 1u) / e.width;
      unit += w * lines * e.width * 2u;
    }
  }
  if (unit == 0) {
    log_printf(LOG_FLAG_ERROR, 1, "CRecorder::calculateMaxImgCount: Overall image size is zero");
    return WEK_CAPTURE_ERR_ZERO_SIZE;
  }
  unsigned __int128 units = 0;
  if (mode_ == WEK_CAPTURE_MODE_FILE) {
    if (rootPath_.empty()) {
      log_printf(LOG_FLAG_ERROR, 1, "CRecorder::calculateMaxImgCount: root volume path is empty");
      return WEK_CAPTURE_ERR_RANGE;
    }
    log_printf(LOG_FLAG_INFO, 1, "CRecorder::calculateMaxImgCount: check space on '%s'",
               rootPath_.c_str());
    // Cleared so that the code logged on failure comes from the space query.
    errno = 0;
    const auto available = free_disk(rootPath_);
    if (!available) {
      const int code = errno;
      log_printf(LOG_FLAG_ERROR, 1, "CRecorder::calculateMaxImgCount: get space error %d %s", code,
                 std::strerror(code));
      return WEK_CAPTURE_ERR_RESOURCE;
    }
    units = (static_cast<unsigned __int128>(*available) * 85 / 100) / unit;
    log_printf(0x20, 1,
               "CRecorder::calculateMaxImgCount: disc space available %llukB weigthed imagecount "
               "%llu",
               static_cast<unsigned long long>(*available / 1024),
               static_cast<unsigned long long>(clamp32(units)));
  } else {
    const auto available = free_memory();
    if (!available) {
      log_printf(LOG_FLAG_ERROR, 1,
                 "CRecorder::calculateMaxImgCount: Getting available ram space: "
                 "GlobalMemoryStatusEx error");
      return WEK_CAPTURE_ERR_RESOURCE;
    }
    // Memory mode keeps a quarter of free memory back; file mode keeps 15% of the disk.
    const unsigned __int128 usable = static_cast<unsigned __int128>(*available) * 75 / 100;
    units = usable / unit;
    log_printf(0x20, 1,
               "CRecorder::calculateMaxImgCount: RAM available %llukB, weighted imagecount %llu",
               static_cast<unsigned long long>(usable / 1024),
               static_cast<unsigned long long>(clamp32(units)));
  }
  // Each camera's limit is its weight times the shared unit count, clamped to 32 bits.
  for (auto& e : entries_) e.recorder->setMaxImgCount(clamp32(units * e.weight));
  return 0;
}

// count must equal the number of cameras and required must not be null. In file mode no_overwrite
// must be 0 or 1.
std::uint32_t CRecorder::init(const std::uint32_t* required, std::uint16_t count,
                              std::uint16_t type, std::uint16_t no_overwrite, const char* path,
                              const std::uint16_t* segments) {
  log_printf(LOG_FLAG_INFO, 1, "CRecorder::init");
  if (count != count_) {
    log_printf(LOG_FLAG_ERROR, 1, "CRecorder::init: Wrong array length");
    return WEK_CAPTURE_ERR_RANGE;
  }
  if (required == nullptr) {
    log_printf(LOG_FLAG_ERROR, 1, "CRecorder::init: Req img count array is NULL");
    return WEK_CAPTURE_ERR_HANDLE;
  }
  if (mode_ == WEK_CAPTURE_MODE_FILE && no_overwrite >= 2) {
    log_printf(LOG_FLAG_ERROR, 1, "CRecorder::init: Wrong value for noOverwrite flag");
    return WEK_CAPTURE_ERR_RANGE;
  }
  // Recorders that are already initialised are freed first. If any cannot be freed, init fails
  // with the running error before anything is changed.
  for (auto& e : entries_) {
    if (!e.recorder->initialised()) continue;
    if (e.recorder->free() != 0) {
      log_printf(LOG_FLAG_ERROR, 1, "CRecorder::init: free old settings failed");
      return WEK_CAPTURE_ERR_RUNNING;
    }
  }
  if (mode_ == WEK_CAPTURE_MODE_FILE) return initFiles(required, type, no_overwrite, path);
  // Memory is measured again because it may have changed since construction; camera-RAM mode skips
  // this.
  if (mode_ == WEK_CAPTURE_MODE_MEMORY) {
    const std::uint32_t r = calculateMaxImgCount();
    if (r != 0) {
      log_printf(LOG_FLAG_ERROR, 1, "CRecorder::init: calculateMaxImgCount failed with error %X", r);
      return r;
    }
  }
  for (std::uint16_t k = 0; k < count_; ++k) {
    // A camera-RAM recorder records into the caller's segment (or keeps the active one).
    const std::uint32_t r =
        mode_ == WEK_CAPTURE_MODE_CAMRAM
            ? static_cast<CCamRecorderCamRam&>(*entries_[k].recorder)
                  .init(required[k], type,
                        segments ? segments[k] : CCamRecorderCamRam::kActiveSegment)
            : entries_[k].recorder->init(required[k], type);
    if (r != 0) {
      log_printf(LOG_FLAG_ERROR, 1, "CRecorder::init: Init of recorder %d failed with error %X",
                 k + 1, r);
      return r;
    }
    if (k == 0)
      log_printf(0x20, 1, "CRecorder::init Recording %s type 0x%04x %s",
                 mode_ == WEK_CAPTURE_MODE_MEMORY ? "Memory" : "CamRam", type,
                 type_name(mode_, type));
    if (segments != nullptr)
      log_printf(0x20, 1, "CRecorder::init Cam_%02d Requested images %d to segment %d", k + 1,
                 static_cast<int>(required[k]), segments[k]);
    else
      log_printf(0x20, 1, "CRecorder::init Cam_%02d Requested images %d", k + 1,
                 static_cast<int>(required[k]));
  }
  // type_ is set only when every recorder succeeded. A failure midway leaves the earlier recorders
  // initialised and type_ unchanged.
  type_ = type;
  return 0;
}

// Free disk is measured again before the path and the file type are checked.
std::uint32_t CRecorder::initFiles(const std::uint32_t* required, std::uint16_t type,
                                   std::uint16_t no_overwrite, const char* path) {
  if (const std::uint32_t r = calculateMaxImgCount(); r != 0) {
    log_printf(LOG_FLAG_ERROR, 1, "CRecorder::init: calculateMaxImgCount failed with error %X", r);
    return r;
  }
  if (path == nullptr) {
    log_printf(LOG_FLAG_ERROR, 1, "CRecorder::init: File path handle is NULL");
    return WEK_CAPTURE_ERR_HANDLE;
  }
  if (CCamRecorderFile::extensionOf(type) == nullptr) {
    log_printf(LOG_FLAG_ERROR, 1, "CRecorder::init: Invalid file type");
    return WEK_CAPTURE_ERR_RANGE;
  }
  std::string base;
  // prepareFileTarget turns the root and the caller's path into the common base name, or refuses
  // with its own code.
  if (const std::uint32_t r = prepareFileTarget(rootPath_, path, &base); r != 0) return r;
  bool existed = false;
  for (std::uint16_t k = 0; k < count_; ++k) {
    auto* recorder = dynamic_cast<CCamRecorderFile*>(entries_[k].recorder.get());
    if (recorder == nullptr) return WEK_CAPTURE_ERR_NO_RECORDER;
    char suffix[16];
    // For example, camera 1 gets "<base>_Cam01".
    std::snprintf(suffix, sizeof suffix, "_Cam%02d", k + 1);
    const std::string camera_base = base + suffix;
    log_printf(LOG_FLAG_INFO, 1, "CRecorder::init: base path %s", camera_base.c_str());
    // An existing first file does not stop init; it only turns a fully successful result into the
    // file-exists warning.
    if (pathExists(CCamRecorderFile::fileName(camera_base, type, 0))) {
      log_printf(LOG_FLAG_ERROR, 1, "CRecorder::init: File already exists");
      existed = true;
    }
    recorder->setNoOverwrite(no_overwrite);
    const std::uint32_t r = recorder->init(required[k], camera_base, type);
    if (r != 0) {
      log_printf(LOG_FLAG_ERROR, 1, "CRecorder::init: Init of recorder %d failed with error %X",
                 k + 1, r);
      return r;
    }
    log_printf(0x20, 1, "CRecorder::init Cam_%02d Requested images %d", k + 1,
               static_cast<int>(required[k]));
  }
  log_printf(0x20, 1, "CRecorder::init Recording File type 0x%04x %s", type,
             type_name(mode_, type));
  type_ = type;
  return existed ? WEK_CAPTURE_WARN_FILE_EXISTS : 0;
}

// Only entries that still own a recorder match, so after destroyCameras every handle gives null.
CamEntry* CRecorder::find(HANDLE camera) {
  for (auto& e : entries_)
    if (e.camera == camera && e.recorder) return &e;
  return nullptr;
}

bool CRecorder::anyRunning() const {
  for (const auto& e : entries_)
    if (e.recorder && e.recorder->running()) return true;
  return false;
}

std::uint32_t CRecorder::getRecorderSettings(HANDLE camera, std::uint32_t* mode,
                                             std::uint32_t* max_count, std::uint32_t* required,
                                             std::uint16_t* width, std::uint16_t* height,
                                             std::uint16_t* metadata_lines) {
  CamEntry* e = find(camera);
  CCamRecorder& r = *e->recorder;
  if (!r.initialised()) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera),
               "CRecorder::getRecorderSettings: Get Settings not possible, not initialized");
    return WEK_CAPTURE_ERR_NOT_INIT;
  }
  if (mode) {
    // Flags and mode go in the high half and the type in the low half. For example mode 2 and type
    // 1 without flags give 0x00020001.
    const std::uint32_t word = (r.compressionCore() ? WEK_CAPTURE_FLAG_COMPRESSION_CORE : 0u) |
                               (r.multiImage() ? WEK_CAPTURE_FLAG_MULTI_IMAGE : 0u) | r.mode();
    *mode = (word << 16) | r.type();
  }
  if (max_count) *max_count = r.maxImgCount();
  // Each output pointer is optional and is written only when it is not null.
  if (required) *required = r.requiredCount();
  if (width) *width = e->width;
  if (height) *height = e->height;
  if (metadata_lines)
    *metadata_lines = (e->metadataMode != 0 && e->width > 0)
                          ? static_cast<std::uint16_t>((e->metadataSize + e->width - 1u) / e->width)
                          : 0;
  return 0;
}

std::uint32_t CRecorder::getRecorderStatus(HANDLE camera, bool* running, bool* auto_exposure,
                                           std::uint32_t* last_error, std::uint32_t* processed,
                                           std::uint32_t* required, bool* full, bool* overflow,
                                           std::uint32_t* start_ms, std::uint32_t* stop_ms) {
  CamEntry* e = find(camera);
  CCamRecorder& r = *e->recorder;
  if (!r.initialised()) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera),
               "CRecorder::getRecorderStatus: Get Status not possible, not initialized");
    return WEK_CAPTURE_ERR_NOT_INIT;
  }
  const CCamRecorder::Status s = r.status();
  if (running) *running = s.running;
  if (auto_exposure) *auto_exposure = s.autoExposure;
  if (last_error) *last_error = s.lastError;
  if (processed) *processed = s.processed;
  if (required) *required = s.required;
  if (full) *full = s.full;
  if (overflow) *overflow = s.overflow;
  // Times are counted from the recorder's creation and cut to whole milliseconds, for example
  // 2,500,000 ns gives 2 ms.
  if (start_ms) *start_ms = static_cast<std::uint32_t>((s.startNs - s.creationNs) / 1000000);
  if (stop_ms) *stop_ms = static_cast<std::uint32_t>((s.stopNs - s.creationNs) / 1000000);
  return 0;
}

}  // namespace wek::capture
