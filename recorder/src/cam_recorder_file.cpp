/*
 * Records a camera's images into numbered image files through the image file library. init checks
 * the path and type, sizes the buffers from free memory, clears or moves older files of the same
 * base name, creates the file object, sets the TIFF alignment option and, for multi-image types,
 * opens the file before starting the acquisition thread. start reopens a closed multi-image file
 * and carries the image counts of earlier runs on. fileMutex_ guards the file object, its open
 * state and the kept and written bookkeeping, while lock_imgio is taken around each library call.
 * free and the destructor release the thread, file, alignment option and buffers in that order.
 */
#include "cam_recorder_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "capture_library.h"
#include "file_names.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"
#include "wek/platform/event.h"
#include "wek/platform/system_info.h"
#include "file_target.h"

namespace wek::capture {
namespace {

// These are the open modes for OpenMulti; the ring form is chosen when the writer gets a nonzero
// slot count.
constexpr std::uint32_t kOpenWrite = 0x4000001;
constexpr std::uint32_t kOpenWriteRing = 0x4004001;
// The TIFF plug-in's option value for "on".
constexpr std::int16_t kOptionOn = -1;

}  // namespace

// Returns nullptr for any type without a file format, which init uses to refuse that type.
const char* CCamRecorderFile::extensionOf(std::uint16_t type) {
  switch (type) {
    case WEK_CAPTURE_FILE_TIF:
    case WEK_CAPTURE_FILE_MULTITIF: return "tif";
    case WEK_CAPTURE_FILE_WEKRAW: return "wekraw";
    case WEK_CAPTURE_FILE_Q16: return "q16";
    case WEK_CAPTURE_FILE_DICOM:
    case WEK_CAPTURE_FILE_MULTIDICOM: return "dcm";
    default: return nullptr;
  }
}

// Builds base + numbered suffix + "." + extension. An unknown type leaves a name ending in a bare
// dot.
std::string CCamRecorderFile::fileName(const std::string& base, std::uint16_t type,
                                       std::uint32_t n) {
  const char* extension = extensionOf(type);
  return base + fileSuffix(multiFileType(type), n) + "." + (extension ? extension : "");
}

// The thread is ended before the file is closed, so nothing writes to a closed file.
CCamRecorderFile::~CCamRecorderFile() {
  stopAndFree();
  endAcquireThread();
  std::lock_guard lock(fileMutex_);
  closeFile();
  file_.reset();
}

// Always refuses, since a file recorder cannot work without its base path.
std::uint32_t CCamRecorderFile::init(std::uint32_t required, std::uint16_t type) {
  // The file mode needs its target: only the recorder's init with a path reaches it.
  (void)required;
  (void)type;
  log_printf(LOG_FLAG_ERROR, log_handle(camera_), "CCamRecorderFile::init: no file path");
  return WEK_CAPTURE_ERR_HANDLE;
}

std::uint32_t CCamRecorderFile::init(std::uint32_t required, const std::string& base_path,
                                     std::uint16_t type) {
  const std::uint32_t h = log_handle(camera_);
  log_printf(LOG_FLAG_INFO, h, "CCamRecorderFile::init");
  // These checks come before freeBeforeInit, so a refused type, path or count leaves the previous
  // init in place.
  if (const std::uint32_t r = refuseInitWhileRunning(); r != 0) return r;
  if (const std::uint32_t r = checkRequiredCount(required); r != 0) return r;
  if (extensionOf(type) == nullptr || base_path.empty()) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderFile::init: Invalid file type");
    return WEK_CAPTURE_ERR_RANGE;
  }
  if (const std::uint32_t r = freeBeforeInit(); r != 0) return r;
  endAcquireThread();
  basePath_ = base_path;
  fileType_ = extensionOf(type);
  {
    std::lock_guard lock(fileMutex_);
    earlier_.store(0);
    kept_ = 0;
    written_ = {};
  }
  {
    // The status query reads the type under the counter lock.
    std::lock_guard lock(counterMutex_);
    type_ = type;
  }

  prepareTemplate();
  // Read-back goes into buffer 0 through the image file library, which may write two bytes a
  // pixel whatever the camera gives: every buffer is that large.
  const std::uint64_t allocation = std::uint64_t{width_} * bufferRows_ * 2;
  // For example, width 2048 and bufferRows_ 2048 give 2048 × 2048 × 2 = 8,388,608 bytes. A size
  // that does not fit in 32 bits is refused, as is an image size of zero.
  if (imageBytes() == 0 || allocation > 0xFFFFFFFFull) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderFile::init: buffer of %llu bytes refused",
               static_cast<unsigned long long>(allocation));
    return WEK_CAPTURE_ERR_RANGE;
  }
  // An unknown amount of free memory counts as 0 when sizing the buffers.
  slots_ = static_cast<int>(
      fileCameraBuffers(allocation, wek::platform::available_memory().value_or(0)));
  log_printf(LOG_FLAG_INFO, h, "CCamRecorderFile::init: %d camera buffers of %llu bytes", slots_,
             static_cast<unsigned long long>(allocation));
  {
    std::lock_guard lock(fileMutex_);
    if (!allocateRecords(static_cast<std::uint32_t>(slots_), 1, allocation, allocation))
      return WEK_CAPTURE_ERR_RESOURCE;
    status_.assign(static_cast<std::size_t>(slots_), 0);
  }

  // From here a failure takes back everything this init set up, the open file first: a
  // later init's sweep must never move or delete a file this recorder still writes.
  auto undo = [&](std::uint32_t code) {
    {
      std::lock_guard lock(fileMutex_);
      closeFile();
      // The file this init created holds no image: a refused init leaves nothing behind.
      removeRecordedFile();
      std::uint32_t ignored = 0;
      restoreAlignmentOption(&ignored);
      file_.reset();
    }
    // releaseBuffers takes fileMutex_ itself, so it runs after the locked block.
    releaseBuffers();
    return code;
  };
  log_printf(LOG_FLAG_INFO, h, "CCamRecorderFile::init: Setup File Saver");
  // Old files are cleared before the new file object exists, so the sweep never meets this
  // recorder's own file.
  if (const std::uint32_t r = clearExistingFiles(); r != 0) return undo(r);
  const std::uint32_t opened = [&]() -> std::uint32_t {
    std::lock_guard lock(fileMutex_);
    file_.reset(new FileObject(create_file_object("CCamRecorderFile::init")));
    if (!*file_) {
      file_.reset();
      log_printf(LOG_FLAG_ERROR, h, "CCamRecorderFile::init: could not create file object");
      return WEK_CAPTURE_ERR_RESOURCE;
    }
    // The alignment option is set only for single TIFF files below 16 bits per pixel.
    if (type == WEK_CAPTURE_FILE_TIF && template_.bitsPerPixel < 16) {
      if (const std::uint32_t r = followAlignmentOption(); r != 0) {
        log_printf(LOG_FLAG_ERROR, h, "CCamRecorderFile::init: get cap list failed %X", r);
        return r;
      }
    }
    if (multi()) {
      if (const std::uint32_t r = setupFileSaver(); r != 0) {
        log_printf(LOG_FLAG_ERROR, h, "CCamRecorderFile::init: could not set up file saver %X", r);
        return r;
      }
    }
    return 0;
  }();
  if (opened != 0) return undo(opened);
  if (const std::uint32_t r =
          baseResult("init", "CCamRecorderInit", CCamRecorder::init(required, type));
      r != 0)
    return undo(r);
  log_printf(LOG_FLAG_INFO, h, "CCamRecorderFile::init: Setup thread");
  // The base init has already succeeded at this point, so it is freed before the rest is undone.
  if (!launchAcquireThread()) {
    CCamRecorder::free();
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderFile::init: could not create thread");
    return undo(WEK_CAPTURE_ERR_RESOURCE);
  }
  initialised_.exchange(true);
  return 0;
}

// Sweeps the numbered names from 0 upward and stops at the first name that does not exist. If
// names 0 and 1 exist but 2 does not, a file numbered 3 stays. With noOverwrite_ 1, each file is
// moved to a free name; otherwise it is deleted.
std::uint32_t CCamRecorderFile::clearExistingFiles() {
  const bool many = multi();
  const std::uint32_t limit = many ? kMaxContinuation : kMaxSingleNumber;
  for (std::uint32_t n = 0; n <= limit; ++n) {
    const std::string name = fileName(basePath_, type_, n);
    if (!pathExists(name)) return 0;
    if (noOverwrite_ == 1) {
      std::string moved;
      if (!moveToFreeName(name, basePath_ + fileSuffix(many, n), "." + fileType_, &moved)) {
        log_printf(LOG_FLAG_ERROR, log_handle(camera_),
                   "CCamRecorderFile::init: could not move %s to a free name, error %d",
                   name.c_str(), errno);
        return WEK_CAPTURE_ERR_RESOURCE;
      }
      log_printf(LOG_FLAG_INFO, log_handle(camera_), "CCamRecorderFile::init: moved %s to %s",
                 name.c_str(), moved.c_str());
    } else if (::unlink(name.c_str()) != 0) {
      log_printf(LOG_FLAG_ERROR, log_handle(camera_),
                 "CCamRecorderFile::init: could not delete %s, error %d", name.c_str(), errno);
      return WEK_CAPTURE_ERR_RESOURCE;
    }
  }
  return 0;
}

// The first option of the TIFF plug-in is its 16-bit alignment (the file lock is held).
std::uint32_t CCamRecorderFile::followAlignmentOption() {
  // The plug-in's option list is read and changed only while the library lock is held.
  auto host = lock_imgio();
  CapList* list = nullptr;
  const int r = (*file_)->GetCapList(&list, "TIF", 4);
  if (r != 0) return static_cast<std::uint32_t>(r);
  PLUGIN_CAPS* option = list != nullptr ? list->GetAtIndex(0) : nullptr;
  if (option == nullptr || option->value == nullptr) return WEK_CAPTURE_ERR_NOT_AVAILABLE;
  const bool on = option->value->boolValue != 0;
  const bool upper = template_.upperAligned != 0;
  // savedAlignment_ keeps the value to put back at free, 0 or 1. When the option already matches
  // the template, it stays unchanged and nothing is restored.
  if (upper && !on) {
    option->value->boolValue = kOptionOn;
    savedAlignment_ = 0;
  } else if (!upper && on) {
    option->value->boolValue = 0;
    savedAlignment_ = 1;
  }
  return 0;
}

// Does nothing if no value was saved or no file object exists. savedAlignment_ is reset to -1 even
// when the option cannot be reached, and that error goes to *result.
void CCamRecorderFile::restoreAlignmentOption(std::uint32_t* result) {
  if (savedAlignment_ < 0 || !file_) return;
  auto host = lock_imgio();
  CapList* list = nullptr;
  const int r = (*file_)->GetCapList(&list, "TIF", 4);
  PLUGIN_CAPS* option = (r == 0 && list != nullptr) ? list->GetAtIndex(0) : nullptr;
  if (option == nullptr || option->value == nullptr) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_), "CCamRecorderFile::free: get cap list failed %X",
               static_cast<unsigned>(r));
    *result = r != 0 ? static_cast<std::uint32_t>(r) : WEK_CAPTURE_ERR_NOT_AVAILABLE;
  } else {
    option->value->boolValue = savedAlignment_ == 1 ? kOptionOn : 0;
  }
  savedAlignment_ = -1;
}

// A missing FIFO_BUFFER_FILE entry gives a slot count computed from free memory. An entry that is
// not a number, or is above 100000, is refused. An entry of 0 gives a count of 0, which makes
// setupFileSaver open without a ring.
std::uint32_t CCamRecorderFile::getFileFifoFromParamIni(int* count) {
  *count = 0;
  const SettingsEntry entry = read_settings_entry("FIFO_BUFFER_FILE");
  if (!entry.present) {
    log_printf(0x8, log_handle(camera_), "getFileFifoFromParamIni: Buffer Count not found");
    // The writer's queue takes the images while the disk falls behind; without it the
    // acquisition waits for the disk and the camera's images are lost.
    const std::uint64_t image = std::uint64_t{width_} * height_ * 2;
    *count = static_cast<int>(
        fileWriterSlots(image, wek::platform::available_memory().value_or(0)));
    log_printf(0x8, log_handle(camera_), "getFileFifoFromParamIni: %d slots for images of %llu bytes",
               *count, static_cast<unsigned long long>(image));
    return 0;
  }
  // The writer refuses rings of more than 100000 slots.
  if (!entry.number || *entry.number > 100000) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_),
               "getFileFifoFromParamIni: FIFO_BUFFER_FILE is not a number of 0 to 100000");
    return WEK_CAPTURE_ERR_RANGE;
  }
  log_printf(0x8, log_handle(camera_), "getFileFifoFromParamIni: Buffer Count is %d",
             static_cast<int>(*entry.number));
  *count = *entry.number > 0 ? static_cast<int>(*entry.number) : 0;
  return 0;
}

// Opens the multi-image file for writing (the file lock is held).
std::uint32_t CCamRecorderFile::setupFileSaver() {
  const std::uint32_t h = log_handle(camera_);
  if (!file_) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderFile::setupFileSaver: file handle is null");
    return WEK_CAPTURE_ERR_HANDLE;
  }
  closeFile();
  int count = 0;
  if (const std::uint32_t r = getFileFifoFromParamIni(&count); r != 0) return r;
  log_printf(LOG_FLAG_ERROR, h, "CCamRecorderFile::setupFileSaver: fifoBufferCount is %d", count);
  copyBild(&records_[0], &template_);
  auto host = lock_imgio();
  const std::string name = mainFile();
  const int r = (*file_)->OpenMulti(name.c_str(), &records_[0], 2, fileType_.c_str(),
                                    count > 0 ? kOpenWriteRing : kOpenWrite, nullptr, count,
                                    nullptr, nullptr, nullptr);
  if (r != 0) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderFile::setupFileSaver: OpenMulti failed %d", r);
    return static_cast<std::uint32_t>(r);
  }
  imagesInFile_ = 0;
  openState_ = 1;
  // The file's identity is kept so that recordedFileGone and removeRecordedFile can tell whether
  // the name still refers to this file.
  written_ = identifyFile(name);
  earlier_.store(0);
  kept_ = 0;
  return 0;
}

// Closes an open multi-image file (the file lock is held).
void CCamRecorderFile::closeFile() {
  // openState_ is lowered even when no file object exists.
  if (openState_ != 0 && file_) {
    auto host = lock_imgio();
    (*file_)->CloseMulti();
  }
  openState_ = 0;
}

// Returns false when no identity was recorded, so only a file known to be written can be reported
// as gone.
bool CCamRecorderFile::recordedFileGone(const char* operation) {
  if (!written_.known || identifyFile(mainFile()) == written_) return false;
  log_printf(LOG_FLAG_ERROR, log_handle(camera_),
             "CCamRecorderFile::%s: %s is no longer the file recorded: another program replaced "
             "or removed it",
             operation, mainFile().c_str());
  return true;
}

// The file is deleted only if the name still has the identity recorded. A file another program put
// under the same name is left in place.
void CCamRecorderFile::removeRecordedFile() {
  if (written_.known && identifyFile(mainFile()) == written_) ::unlink(mainFile().c_str());
  written_ = {};
}

void CCamRecorderFile::releaseBuffers() {
  std::lock_guard lock(fileMutex_);
  records_.reset();
  buffers_.clear();
}

// If the base free refuses, nothing here is touched. Otherwise everything is released, and an
// error from restoring the option is returned afterwards.
std::uint32_t CCamRecorderFile::free() {
  const std::uint32_t h = log_handle(camera_);
  log_printf(LOG_FLAG_INFO, h, "CCamRecorderFile::free");
  if (const std::uint32_t r = baseResult("free", "CCamRecorder::free", CCamRecorder::free());
      r != 0)
    return r;
  endAcquireThread();
  // Everything is released even when the option cannot be restored: a half-freed recorder
  // would have no thread to start.
  std::uint32_t result = 0;
  {
    std::lock_guard lock(fileMutex_);
    closeFile();
    restoreAlignmentOption(&result);
    file_.reset();
  }
  releaseBuffers();
  initialised_.exchange(false);
  return result;
}

// Zeroes the buffers, closes the file and forgets the earlier image counts. It then deletes the
// numbered files until the first missing name, and unlike init it never moves them to a free name.
std::uint32_t CCamRecorderFile::cleanup() {
  const std::uint32_t h = log_handle(camera_);
  if (const std::uint32_t r =
          baseResult("cleanup", "CCamRecorder::cleanup", CCamRecorder::cleanup());
      r != 0)
    return r;
  std::lock_guard lock(fileMutex_);
  for (auto& b : buffers_) std::memset(b.get(), 0, std::size_t{width_} * bufferRows_ * 2);
  closeFile();
  earlier_.store(0);
  kept_ = 0;
  const std::uint32_t limit = multi() ? kMaxContinuation : kMaxSingleNumber;
  for (std::uint32_t n = 0; n <= limit; ++n) {
    const std::string name = fileName(basePath_, type_, n);
    if (!pathExists(name)) break;
    if (::unlink(name.c_str()) != 0) {
      log_printf(LOG_FLAG_ERROR, h, "CCamRecorderFile::cleanup: Remove old files failed");
      return WEK_CAPTURE_ERR_RESOURCE;
    }
  }
  return 0;
}

std::uint32_t CCamRecorderFile::start() {
  if (const auto checked = startChecks(false)) return *checked;
  {
    // A multi-image file still open for writing, or single files not read back since, take
    // this run's images behind those of the runs before; a file closed by a read-back (or
    // never opened) is begun anew.
    std::lock_guard lock(fileMutex_);
    // openState_ 1 means the file is still open for writing from an earlier run, so only a closed
    // file is opened anew, starting from zero images.
    if (multi() && openState_ != 1) {
      const std::uint32_t r = setupFileSaver();
      if (r != 0) {
        log_printf(LOG_FLAG_ERROR, log_handle(camera_),
                   "CCamRecorderFile::init: could not set up file saver %X", r);
        return r;
      }
    }
    // This run's images are written after the kept_ images of earlier runs.
    earlier_.store(kept_);
    if (kept_ != 0)
      log_printf(LOG_FLAG_INFO, log_handle(camera_),
                 "CCamRecorderFile::start: writing on behind %u images of earlier runs",
                 static_cast<unsigned>(kept_));
  }
  if (const std::uint32_t r = baseResult("start", "CCamRecorderStart", CCamRecorder::start());
      r != 0)
    return r;
  return requestStart();
}

}  // namespace wek::capture
