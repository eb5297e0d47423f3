// The exported functions: check the arguments, find the recorder and the camera, call one
// operation, map every exception to a result code.
#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <new>
#include <vector>

#include "compression_core.h"
#include "capture_library.h"
#include "image_save.h"
#include "imgio.h"
#include "recorder_list.h"
#include "sdk.h"
#include "sdk_error.h"
#include "wek/capture/wek_capture.h"
#include "wek/logging/logging.h"
#include "wek/platform/prompt.h"

using namespace wek::capture;

namespace {

// The log level of the enter and leave lines of most exports.
constexpr std::uint32_t kLevelCall = 0x8;

// Runs `op` and turns anything thrown into the recorder's code.
template <typename Op>
std::uint32_t guarded(Op&& op) {
  // std::bad_alloc and every other exception both become WEK_CAPTURE_ERR_RESOURCE, and only the
  // log line tells them apart. No exception leaves the exported functions.
  try {
    return op();
  } catch (const std::bad_alloc&) {
    log_printf(LOG_FLAG_ERROR, 1, "out of memory");
    return WEK_CAPTURE_ERR_RESOURCE;
  } catch (...) {
    log_printf(LOG_FLAG_ERROR, 1, "unexpected failure");
    return WEK_CAPTURE_ERR_RESOURCE;
  }
}

// Which lock a call on a recorder holds: the call lock that serialises the exports on one
// recorder, or (status query) only the short lock that keeps its per-camera recorders alive.
enum class Hold { call, cameras };

// The common frame of the exports that take a recorder: enter and leave lines, the list and
// handle checks, the recorder's lock, the failure line.
template <typename Op>
std::uint32_t with_recorder(const char* name, void* handle, std::uint32_t log_h, Op&& op,
                            std::uint32_t level = kLevelCall, bool failure_line = true,
                            Hold hold = Hold::call) {
  return guarded([&]() -> std::uint32_t {
    log_printf(level, log_h, "%s enter", name);
    bool empty = false;
    // find reports an empty list separately, so "no instance created" is distinct from an unknown
    // handle.
    const std::shared_ptr<CRecorder> recorder = RecorderList::instance().find(handle, &empty);
    if (empty) {
      log_printf(LOG_FLAG_ERROR, log_h, "%s: No Instance has been created", name);
      return WEK_CAPTURE_ERR_NO_RECORDER;
    }
    if (!recorder) {
      log_printf(LOG_FLAG_ERROR, log_h, "%s: Invalid Recorder Handle", name);
      return WEK_CAPTURE_ERR_HANDLE;
    }
    // deleted is checked only after the lock is taken, because another call may have destroyed the
    // recorder while this one waited. The shared_ptr keeps the object alive until then.
    std::unique_lock lock(hold == Hold::call ? recorder->mutex : recorder->cameraLifetime);
    if (recorder->deleted.load()) {
      log_printf(LOG_FLAG_ERROR, log_h, "%s: Invalid Recorder Handle", name);
      return WEK_CAPTURE_ERR_HANDLE;
    }
    const std::uint32_t result = op(*recorder);
    // A failure returns without the leave line. The failure line can be turned off with
    // failure_line.
    if (result != 0) {
      if (failure_line) log_printf(LOG_FLAG_ERROR, log_h, "%s failed with error %X", name, result);
      return result;
    }
    log_printf(level, log_h, "%s leave", name);
    return 0;
  });
}

// The number (from 1) of a camera's entry.
int number_of(CRecorder& recorder, const CamEntry* entry) {
  // The entry must lie in recorder.entries(). Its offset in that vector plus one gives the number.
  return static_cast<int>(entry - recorder.entries().data()) + 1;
}

// An operation on one camera, or on every camera in entry order when `camera` is null and
// `all_text` is null; the first failure ends it.
template <typename Op>
std::uint32_t on_cameras(CRecorder& recorder, HANDLE camera, const char* null_text,
                         const char* not_found_text, const char* failure_format, Op&& op) {
  auto run = [&](CamEntry& e) -> std::uint32_t {
    // A failure is logged through failure_format with the camera's number and the code. A null
    // format logs nothing.
    const std::uint32_t r = op(*e.recorder);
    if (r != 0 && failure_format != nullptr)
      log_printf(LOG_FLAG_ERROR, log_handle(e.camera), failure_format, number_of(recorder, &e), r);
    return r;
  };
  // A null camera is refused when null_text is set. Otherwise the operation runs on every entry
  // that has a recorder, skipping empty entries.
  if (camera == nullptr) {
    if (null_text != nullptr) {
      log_printf(LOG_FLAG_ERROR, 1, "%s", null_text);
      return WEK_CAPTURE_ERR_HANDLE;
    }
    for (auto& e : recorder.entries()) {
      if (!e.recorder) continue;
      const std::uint32_t r = run(e);
      // The first failure ends the loop. Cameras that already ran keep their changes, and later
      // cameras are not touched.
      if (r != 0) return r;
    }
    return 0;
  }
  CamEntry* e = recorder.find(camera);
  if (e == nullptr) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera), "%s", not_found_text);
    return WEK_CAPTURE_ERR_HANDLE;
  }
  return run(*e);
}

// The failure line of an operation on numbered images: the image numbers are filled in here,
// the camera's number and the code by on_cameras.
std::string image_failure_format(const char* operation, const char* what, std::uint32_t first,
                                 const std::uint32_t* last = nullptr) {
  // 40 characters hold the longest form, "%u - %u", which is at most 23 characters.
  char images[40];
  if (last)
    std::snprintf(images, sizeof images, "%u - %u", first, *last);
  else
    std::snprintf(images, sizeof images, "%u", first);
  // %d and %X are left in the text for on_cameras to fill. For example, ("copyImage", "Copy
  // image", 5) gives "CRecorder::copyImage: Copy image 5 of recorder %d failed with error %X".
  return std::string("CRecorder::") + operation + ": " + what + " " + images +
         " of recorder %d failed with error %X";
}

// Destroys a recorder whose lock the caller holds and takes it off the list.
void destroy_recorder(CRecorder& recorder) {
  // deleted is set first, so calls waiting on this recorder's lock see it once they get the lock
  // and return WEK_CAPTURE_ERR_HANDLE. Other holders of the shared_ptr keep the object itself
  // alive.
  recorder.deleted = true;
  recorder.destroyCameras();
  RecorderList::instance().remove(&recorder);
}

}  // namespace

WEK_API void WEK_CaptureGetVersion(int* major, int* minor, int* patch, int* build) {
  // Each pointer is optional; a null pointer is skipped.
  if (major) *major = 3;
  if (minor) *minor = 2;
  if (patch) *patch = 0;
  if (build) *build = 16;
}

WEK_API std::uint32_t WEK_CaptureCreate(void** recorder, HANDLE* cameras, std::uint32_t* weights,
                                        std::uint16_t count, std::uint16_t mode,
                                        const char* drive, std::uint32_t* max_counts) {
  return guarded([&]() -> std::uint32_t {
    // The binding checks come before the enter line.
    if (!bind_sdk()) {
      log_printf(LOG_FLAG_ERROR, 1, "tq5_api.dll not found");
      return WEK_CAPTURE_ERR_BIND;
    }
    if (!bind_imgio()) {
      log_printf(LOG_FLAG_ERROR, 1, "wek_imgio.dll not found");
      return WEK_CAPTURE_ERR_BIND;
    }
    log_printf(kLevelCall, 1, "WEK_CaptureCreate enter");
    // The handle must point to a null value on input, so a live handle is never overwritten.
    if (recorder == nullptr || *recorder != nullptr) {
      log_printf(LOG_FLAG_ERROR, 1,
                 "WEK_CaptureCreate: Invalid Recorder Handle, must be NULL on input");
      return WEK_CAPTURE_ERR_HANDLE;
    }
    if (mode & WEK_CAPTURE_FLAG_COMPRESSION_CORE) {
      // The low byte of mode selects the mode. File mode together with the core flag is refused
      // before the core is loaded.
      if ((mode & 0xFF) == WEK_CAPTURE_MODE_FILE) {
        log_printf(LOG_FLAG_ERROR, 1,
                   "WEK_CaptureCreate: File Mode not possible when DotPhoton preparation is "
                   "enabled %d",
                   errno);
        return WEK_CAPTURE_ERR_NOT_AVAILABLE;
      }
      const std::uint32_t r = core::load();
      if (r != 0) return r;
    }
    start_plugin_host("WEK_CaptureCreate");
    std::uint32_t error = 0;
    // The constructor reports failure through `error`. In that case the new object is dropped when
    // `created` goes out of scope.
    auto created =
        std::make_shared<CRecorder>(cameras, weights, count, mode, drive, max_counts, &error);
    if (error != 0) {
      log_printf(LOG_FLAG_ERROR, 1, "WEK_CaptureCreate: Instance could not be created err 0x%x",
                 error);
      return error;
    }
    *recorder = created.get();
    RecorderList::instance().add(created);
    log_printf(kLevelCall, 1, "Instance created %p, number of recorders %d ", *recorder,
               static_cast<int>(RecorderList::instance().snapshot().size()));
    // Each created recorder gets one numbered log thread.
    init_logthread(next_recorder_number());
    log_printf(kLevelCall, 1, "WEK_CaptureCreate leave");
    return 0;
  });
}

WEK_API std::uint32_t WEK_CaptureDelete(void* recorder) {
  log_printf(kLevelCall, 1, "WEK_CaptureDelete enter(%p)", recorder);
  // Level 0 and failure_line false are passed to with_recorder, which still writes its own enter
  // line. A recorder with a running camera is kept and returns WEK_CAPTURE_ERR_NO_RECORDER.
  const std::uint32_t result = with_recorder(
      "WEK_CaptureDelete", recorder, 1,
      [](CRecorder& r) -> std::uint32_t {
        if (r.anyRunning()) {
          log_printf(LOG_FLAG_ERROR, 1, "WEK_CaptureDelete: Some recorders are still running");
          return WEK_CAPTURE_ERR_NO_RECORDER;
        }
        destroy_recorder(r);
        return 0;
      },
      0, false);
  if (result != 0) return result;
  // This part runs after the recorder's lock is released. The core is unloaded only after the last
  // recorder has left the list.
  return guarded([]() -> std::uint32_t {
    stop_plugin_host_when_unused("WEK_CaptureDelete");
    exit_logthread_t(500);
    if (RecorderList::instance().empty()) core::unload();
    log_printf(kLevelCall, 1, "WEK_CaptureDelete leave");
    return 0;
  });
}

WEK_API std::uint32_t WEK_CaptureResetLib(bool silent) {
  return guarded([&]() -> std::uint32_t {
    log_printf(kLevelCall, 1, "WEK_CaptureResetLib enter");
    if (RecorderList::instance().empty()) {
      log_printf(kLevelCall, 1, "WEK_CaptureResetLib: No instance open, nothing to do");
      return 0;
    }
    // Each recorder leaves the list as it is destroyed: a reset that stops early leaves a list
    // of live recorders only.
    for (const auto& recorder : RecorderList::instance().snapshot()) {
      log_printf(LOG_FLAG_ERROR, 1, "WEK_CaptureResetLib: An active recorder instance found");
      // The user is asked at most once. "Yes" sets silent for the remaining recorders. Any other
      // answer returns WEK_CAPTURE_ERR_DECLINED, and recorders destroyed before the question stay
      // destroyed.
      if (!silent) {
        const wek::platform::PromptRequest question{
            "WEK_Capture.dll", "An active recorder instance found\nDo you really want to reset?",
            wek::platform::PromptButtons::yes_no, wek::platform::PromptAnswer::no, wek::platform::PromptIcon::warning};
        const wek::platform::PromptReply reply = wek::platform::ask_user(question);
        log_printf(LOG_FLAG_ERROR, 1, "WEK_CaptureResetLib: %s",
                   wek::platform::describe_reply(question, reply).c_str());
        if (reply.answer != wek::platform::PromptAnswer::yes) return WEK_CAPTURE_ERR_DECLINED;
        silent = true;
      }
      std::lock_guard lock(recorder->mutex);
      // Skips a recorder that another call destroyed after the snapshot was taken.
      if (recorder->deleted) continue;
      if (recorder->anyRunning()) {
        int number = 0;
        for (auto& e : recorder->entries()) {
          // number counts empty entries too, so it matches number_of. The first stop failure
          // returns and leaves this recorder and the later ones alive.
          ++number;
          if (!e.recorder) continue;
          const std::uint32_t r = e.recorder->stop();
          if (r != 0) {
            log_printf(LOG_FLAG_ERROR, 1, "CRecorder::stop: Stop of recorder %d failed with error %X",
                       number, r);
            log_printf(LOG_FLAG_ERROR, 1, "WEK_CaptureResetLib failed with error %X", r);
            return r;
          }
        }
      }
      destroy_recorder(*recorder);
      // One log thread is ended for each destroyed recorder, matching the one started for each
      // created recorder.
      exit_logthread_t(500);
    }
    log_printf(kLevelCall, 1, "WEK_CaptureResetLib leave");
    return 0;
  });
}

WEK_API std::uint32_t WEK_CaptureInit(void* recorder, std::uint32_t* required, std::uint16_t count,
                                      std::uint16_t type, std::uint16_t no_overwrite,
                                      const char* path, std::uint16_t* segments) {
  return with_recorder("WEK_CaptureInit", recorder, 1, [&](CRecorder& r) {
    return r.init(required, count, type, no_overwrite, path, segments);
  });
}

WEK_API std::uint32_t WEK_CaptureCleanup(void* recorder, HANDLE camera) {
  return with_recorder("WEK_CaptureCleanup", recorder, log_handle(camera), [&](CRecorder& r) {
    // A null camera means every camera, because null_text is null here.
    return on_cameras(r, camera, nullptr,
                      "CRecorder::cleanup: Invalid Handle, no Recorder found to reset",
                      "CRecorder::cleanup: Cleanup of recorder %d failed with error %X",
                      [](CCamRecorder& c) { return c.cleanup(); });
  });
}

WEK_API std::uint32_t WEK_CaptureStartRecord(void* recorder, HANDLE camera) {
  return with_recorder("WEK_CaptureStartRecord", recorder, log_handle(camera), [&](CRecorder& r) {
    return on_cameras(r, camera, nullptr,
                      "CRecorder::start: Invalid Handle, no Recorder found to start",
                      "CRecorder::start: Start of recorder %d failed with error %X",
                      [](CCamRecorder& c) { return c.start(); });
  });
}

WEK_API std::uint32_t WEK_CaptureStopRecord(void* recorder, HANDLE camera) {
  return with_recorder("WEK_CaptureStopRecord", recorder, log_handle(camera), [&](CRecorder& r) {
    return on_cameras(r, camera, nullptr,
                      "CRecorder::stop: Invalid Handle, no Recorder found to stop",
                      "CRecorder::stop: Stop of recorder %d failed with error %X",
                      [](CCamRecorder& c) { return c.stop(); });
  });
}

WEK_API std::uint32_t WEK_CaptureSetAutoExposure(void* recorder, HANDLE camera, bool on,
                                                 std::uint16_t smoothness, std::uint32_t minimum,
                                                 std::uint32_t maximum, std::uint16_t base) {
  return with_recorder(
      "WEK_CaptureSetAutoExposure", recorder, log_handle(camera), [&](CRecorder& r) {
        return on_cameras(
            r, camera, nullptr, "CRecorder::setAutoExposure: Invalid Handle, no Recorder found",
            "CRecorder::setAutoExposure: setting auto exposure of recorder %d failed with error %X",
            [&](CCamRecorder& c) { return c.setAutoExposure(on, smoothness, minimum, maximum, base); });
      });
}

WEK_API std::uint32_t WEK_CaptureSetAutoExpRegions(void* recorder, HANDLE camera,
                                                   std::uint16_t region_type, std::uint16_t* x0,
                                                   std::uint16_t* y0, std::uint16_t length) {
  return with_recorder(
      "WEK_CaptureSetAutoExpRegions", recorder, log_handle(camera), [&](CRecorder& r) {
        return on_cameras(r, camera, nullptr,
                          "CRecorder::setAutoExpRegions: Invalid Handle, no Recorder found",
                          "CRecorder::setAutoExpRegions: setting auto exposure region of recorder "
                          "%d failed with error %X",
                          [&](CCamRecorder& c) {
                            return c.setAutoExpRegions(region_type, x0, y0, length);
                          });
      });
}

WEK_API std::uint32_t WEK_CaptureSetCompressionParams(void* recorder, HANDLE camera,
                                                      CompressionParams* params) {
  return with_recorder(
      "WEK_CaptureSetCompressionParams", recorder, log_handle(camera), [&](CRecorder& r) {
        return on_cameras(
            r, camera, "CRecorder::setCompressionParameters: Handle is NUll",
            "CRecorder::setCompressionParameters: Invalid Handle, no Recorder found",
            "CRecorder::setCompressionParameters: Set compression parameter of recorder %d "
            "failed with error %X",
            [&](CCamRecorder& c) {
              // params is checked inside the operation, so it is checked for each camera. A null
              // camera is already refused through null_text.
              return params ? c.setCompressionParameters(params) : WEK_CAPTURE_ERR_HANDLE;
            });
      });
}

WEK_API std::uint32_t WEK_CaptureGetSettings(void* recorder, HANDLE camera, std::uint32_t* mode,
                                             std::uint32_t* max_count, std::uint32_t* required,
                                             std::uint16_t* width, std::uint16_t* height,
                                             std::uint16_t* metadata_lines) {
  return with_recorder("WEK_CaptureGetSettings", recorder, log_handle(camera), [&](CRecorder& r) {
    return on_cameras(r, camera, "CRecorder::getRecorderSettings: Handle is NUll",
                      "CRecorder::getRecorderSettings: Invalid Handle, no Recorder found",
                      nullptr, [&](CCamRecorder&) {
                        // on_cameras only checks and finds the camera here. The work is done by
                        // the CRecorder itself with the camera handle, and a null failure format
                        // means no per-camera failure line.
                        return r.getRecorderSettings(camera, mode, max_count, required, width,
                                                     height, metadata_lines);
                      });
  });
}

// A monitoring thread asks while other calls on the recorder run (a stop waits for the
// acquisition to end, an average reads many images): the values are read without the call lock.
WEK_API std::uint32_t WEK_CaptureGetStatus(void* recorder, HANDLE camera, bool* running,
                                           bool* auto_exposure, std::uint32_t* last_error,
                                           std::uint32_t* processed, std::uint32_t* required,
                                           bool* buffers_full, bool* fifo_overflow,
                                           std::uint32_t* start_ms, std::uint32_t* stop_ms) {
  // Enter and leave lines use level 0x80000, so frequent status polling can be logged separately
  // from other calls.
  return with_recorder(
      "WEK_CaptureGetStatus", recorder, log_handle(camera),
      [&](CRecorder& r) {
        return on_cameras(r, camera, "CRecorder::getRecorderStatus: Handle is NUll",
                          "CRecorder::getRecorderStatus: Invalid Handle, no Recorder found",
                          nullptr, [&](CCamRecorder&) {
                            return r.getRecorderStatus(camera, running, auto_exposure, last_error,
                                                       processed, required, buffers_full,
                                                       fifo_overflow, start_ms, stop_ms);
                          });
      },
      0x80000, true, Hold::cameras);
}

WEK_API std::uint32_t WEK_CaptureGetImageAddress(void* recorder, HANDLE camera,
                                                 std::uint32_t index, std::uint16_t** address,
                                                 std::uint16_t* width, std::uint16_t* height,
                                                 std::uint32_t* image_number) {
  return with_recorder(
      "WEK_CaptureGetImageAddress", recorder, log_handle(camera), [&](CRecorder& r) {
        return on_cameras(
            r, camera, "CRecorder::getImageAddress: Handle is NUll",
            "CRecorder::getImageAddress: Invalid Handle, no Recorder found",
            image_failure_format("getImageAddress", "Get address of image", index).c_str(),
            [&](CCamRecorder& c) {
              return c.getImageAddress(index, width, height, address, image_number);
            });
      });
}

WEK_API std::uint32_t WEK_CaptureCopyImage(void* recorder, HANDLE camera, std::uint32_t index,
                                           std::uint16_t x0, std::uint16_t y0, std::uint16_t x1,
                                           std::uint16_t y1, std::uint16_t* destination,
                                           std::uint32_t* image_number, MetaDataRecord* metadata,
                                           TimeStampRecord* stamp) {
  return with_recorder("WEK_CaptureCopyImage", recorder, log_handle(camera), [&](CRecorder& r) {
    return on_cameras(r, camera, "CRecorder::copyImage: Handle is NUll",
                   "CRecorder::copyImage: Invalid Handle, no Recorder found",
            image_failure_format("copyImage", "Copy image", index).c_str(),
                   [&](CCamRecorder& c) {
                     return c.copyImage(index, x0, y0, x1, y1, destination, image_number,
                                        metadata, stamp);
                   });
  });
}

WEK_API std::uint32_t WEK_CaptureCopyAverageImage(void* recorder, HANDLE camera,
                                                  std::uint32_t first, std::uint32_t last,
                                                  std::uint16_t x0, std::uint16_t y0,
                                                  std::uint16_t x1, std::uint16_t y1,
                                                  std::uint16_t* destination) {
  return with_recorder(
      "WEK_CaptureCopyAverageImage", recorder, log_handle(camera), [&](CRecorder& r) {
        return on_cameras(
            r, camera, "CRecorder::copyAverageImage: Handle is NUll",
            "CRecorder::copyAverageImage: Invalid Handle, no Recorder found",
            image_failure_format("copyAverageImage", "Copy average image", first, &last).c_str(),
            [&](CCamRecorder& c) {
              return c.copyAverageImage(first, last, x0, y0, x1, y1, destination);
            });
      });
}

WEK_API std::uint32_t WEK_CaptureCopyImageCompressed(void* recorder, HANDLE camera,
                                                     std::uint32_t index, std::uint16_t x0,
                                                     std::uint16_t y0, std::uint16_t x1,
                                                     std::uint16_t y1, std::uint8_t* destination,
                                                     std::uint32_t* image_number,
                                                     MetaDataRecord* metadata,
                                                     TimeStampRecord* stamp) {
  return with_recorder(
      "WEK_CaptureCopyImageCompressed", recorder, log_handle(camera), [&](CRecorder& r) {
        return on_cameras(
            r, camera, "CRecorder::copyImageCompressed: Handle is NUll",
            "CRecorder::copyImageCompressed: Invalid Handle, no Recorder found",
            image_failure_format("copyImageCompressed", "Copy image", index).c_str(),
            [&](CCamRecorder& c) {
              return c.copyImageCompressed(index, x0, y0, x1, y1, destination, image_number,
                                           metadata, stamp);
            });
      });
}

WEK_API std::uint32_t WEK_CaptureExportImage(void* recorder, HANDLE camera, std::uint32_t index,
                                             const char* path, bool overwrite) {
  return with_recorder("WEK_CaptureExportImage", recorder, log_handle(camera), [&](CRecorder& r) {
    return on_cameras(r, camera, "CRecorder::exportImage: Handle is NUll",
                   "CRecorder::exportImage: Invalid Handle, no Recorder found",
            image_failure_format("exportImage", "Copy image", index).c_str(),
                   [&](CCamRecorder& c) { return c.exportImage(index, path, overwrite); });
  });
}

WEK_API std::uint32_t WEK_CaptureSaveImage(void* image, std::uint16_t width, std::uint16_t height,
                                           const char* type, bool bottom_up, const char* path,
                                           bool overwrite, MetaDataRecord* metadata) {
  return guarded([&]() -> std::uint32_t {
    if (!bind_imgio()) {
      log_printf(LOG_FLAG_ERROR, 1, "wek_imgio.dll not found");
      return WEK_CAPTURE_ERR_BIND;
    }
    log_printf(kLevelCall, 1, "WEK_CaptureSaveImage enter");
    if (type == nullptr) {
      log_printf(LOG_FLAG_ERROR, 1, "WEK_CaptureSaveImage: File type is NULL");
      return WEK_CAPTURE_ERR_HANDLE;
    }
    int format = 0;
    // Row order follows bottom_up, except that "M_16" always saves top-down.
    bool top_down = !bottom_up;
    if (std::strcmp(type, "M_16") == 0) {
      format = kFormatGrey16;
      top_down = true;
    } else if (std::strcmp(type, "M_08") == 0) {
      format = kFormatGrey8;
    } else if (std::strcmp(type, "C_16") == 0) {
      format = kFormatColour48;
    } else if (std::strcmp(type, "C_08") == 0) {
      format = kFormatColour24;
    } else if (std::strcmp(type, "C_08_A") == 0) {
      format = kFormatColour32;
    } else {
      log_printf(LOG_FLAG_ERROR, 1, "WEK_CaptureSaveImage: invalid file type");
      return WEK_CAPTURE_ERR_FILE_TYPE;
    }
    const std::uint32_t r =
        saveImage(image, width, height, format, top_down, path, overwrite, metadata);
    if (r != 0) {
      log_printf(LOG_FLAG_ERROR, 1, "WEK_CaptureSaveImage: saveImage failed with %X", r);
      return r;
    }
    log_printf(kLevelCall, 1, "WEK_CaptureSaveImage leave");
    return 0;
  });
}

namespace {

template <typename T>
std::vector<T> interleave(const void* red, const void* green, const void* blue,
                          std::size_t pixels) {
  // Turns three planes into one RGBRGB array: channel c of pixel i goes to index 3i + c. For
  // example, two pixels give r0 g0 b0 r1 g1 b1.
  std::vector<T> image(pixels * 3);
  const T* planes[3] = {static_cast<const T*>(red), static_cast<const T*>(green),
                        static_cast<const T*>(blue)};
  for (std::size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c) image[3 * i + c] = planes[c][i];
  return image;
}

}  // namespace

WEK_API std::uint32_t WEK_CaptureSaveOverlay(void* red, void* green, void* blue,
                                             std::uint16_t width, std::uint16_t height,
                                             const char* type, const char* path, bool overwrite,
                                             MetaDataRecord* metadata) {
  return guarded([&]() -> std::uint32_t {
    if (!bind_imgio()) {
      log_printf(LOG_FLAG_ERROR, 1, "wek_imgio.dll not found");
      return WEK_CAPTURE_ERR_BIND;
    }
    log_printf(kLevelCall, 1, "WEK_CaptureSaveOverlay enter");
    if (red == nullptr || green == nullptr || blue == nullptr) {
      log_printf(LOG_FLAG_ERROR, 1, "WEK_CaptureSaveOverlay: A Image buffer is NULL");
      return WEK_CAPTURE_ERR_HANDLE;
    }
    if (type == nullptr) {
      log_printf(LOG_FLAG_ERROR, 1, "WEK_CaptureSaveOverlay: File type is NULL");
      return WEK_CAPTURE_ERR_HANDLE;
    }
    // The product is computed in size_t, so even 65535 × 65535 fits.
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::uint32_t r = 0;
    // "M_16" saves the three 16-bit planes as one 48-bit colour image and "M_08" saves 8-bit
    // planes as 24-bit colour. Both always save top-down.
    if (std::strcmp(type, "M_16") == 0) {
      auto image = interleave<std::uint16_t>(red, green, blue, pixels);
      r = saveImage(image.data(), width, height, kFormatColour48, true, path, overwrite, metadata);
    } else if (std::strcmp(type, "M_08") == 0) {
      auto image = interleave<std::uint8_t>(red, green, blue, pixels);
      r = saveImage(image.data(), width, height, kFormatColour24, true, path, overwrite, metadata);
    } else {
      log_printf(LOG_FLAG_ERROR, 1, "WEK_CaptureSaveOverlay: invalid file type");
      return WEK_CAPTURE_ERR_FILE_TYPE;
    }
    if (r != 0) {
      log_printf(LOG_FLAG_ERROR, 1, "WEK_CaptureSaveOverlay: saveImage failed with %X", r);
      return r;
    }
    log_printf(kLevelCall, 1, "WEK_CaptureSaveOverlay leave");
    return 0;
  });
}
