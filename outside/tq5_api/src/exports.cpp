// The exported functions of the camera library.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "camera.h"
#include "driver_camera.h"
#include "errors.h"
#include "registry.h"
#include "sim_backend.h"
#include "wek/platform/event.h"
#include "wek/tq5_api/tq5_api.h"

using namespace wek::tq5;

namespace {

// Buffers a camera holds queued at most, read-backs that have not finished included.
constexpr std::size_t kMaxQueued = 64;

// Runs one export: an injected result stands in for the call; nothing is thrown out; every call
// goes into the call log.
template <class F>
std::uint32_t api(const char* name, HANDLE handle, F&& body) {
  // Set on every path below, including the injected one and both catch blocks.
  std::uint32_t result;
  try {
    // An injection registered for this export name replaces the whole call: body never runs, so no
    // argument is checked and no state changes, yet the injected code is logged and returned like
    // a real result.
    if (auto injected = take_injection(name)) {
      result = *injected;
    } else {
      result = body();
    }
  } catch (const std::bad_alloc&) {
    result = WEK_ERROR_NOMEMORY;
  } catch (...) {
    result = WEK_ERROR_SDK_INTERNAL;
  }
  // Logged after the result is final, so the log shows the mapped codes for exceptions and
  // injections too.
  log_call(name, handle, result);
  return result;
}

// An export on an open camera, under the camera's lock. Unknown handles are refused without
// being touched.
template <class F>
std::uint32_t with_camera(const char* name, HANDLE handle, F&& body) {
  return api(name, handle, [&]() -> std::uint32_t {
    // The shared_ptr keeps the Camera alive for this call even if a close unregisters the handle
    // meanwhile.
    std::shared_ptr<Camera> cam = lookup(handle);
    if (!cam) return WEK_ERROR_INVALIDHANDLE;
    std::lock_guard<std::recursive_mutex> lock(cam->mutex);
    // Checked only after taking the lock: close_camera sets closing under the same lock, so a call
    // that gets the lock after a close began is refused and never touches the camera's buffers.
    if (cam->closing || !cam->open) return WEK_ERROR_INVALIDHANDLE;
    return body(*cam);
  });
}

// How a setter relates to arming and recording. Settings that change the image format, the
// trigger or the camera RAM layout disarm the camera, so it must be armed again before it
// records; timing and analog settings (exposure, cooling, filters, signals) keep it armed.
// Only exposure, frame rate and cooling may change while the camera records.
enum class Kind { disarms, keeps_arm, while_recording };

// The exposure for one image per frame: the frame period the camera reaches with its readout.
std::uint32_t fps_exposure_ns(const Camera& cam) {
  // The larger of the readout time and the minimum exposure, cut to 32 bits; e.g. a readout of
  // 8,000,000 ns and a minimum of 1,000 ns give 8,000,000.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(
      std::max(cam.readout_ns(), std::uint64_t{cam.desc().minExposureNs}), 0xFFFFFFFFull));
}

// Writes the exposure in nanoseconds (timebase 0) and clears the delay, so no delay the caller set
// earlier stays in the record.
void set_exposure_ns(Camera& cam, std::uint32_t ns) {
  cam.set<std::uint32_t>(rec::exposureTime, ns);
  cam.set<std::uint16_t>(rec::exposureTimebase, 0);
  cam.set<std::uint32_t>(rec::delayTime, 0);
  cam.set<std::uint16_t>(rec::delayTimebase, 0);
}

// Fits a frame rate and exposure to what the camera reaches now; returns the trim status (1
// frame rate trimmed, 2 exposure trimmed).
std::uint16_t fit_frame_rate(const Camera& cam, std::uint64_t& rate, std::uint64_t& exp) {
  const WEK_Description d = cam.desc();
  std::uint16_t st = 0;
  // Rates are in millihertz: 1e12 divided by a period in nanoseconds. A readout of 10,000,000 ns
  // caps the rate at 100,000 (100 Hz); the readout is floored at 10,000 ns, so no rate above
  // 100,000,000 survives.
  const std::uint64_t max_rate = 1'000'000'000'000ull / std::max<std::uint64_t>(cam.readout_ns(), 10'000);
  if (rate > max_rate) {
    rate = max_rate;
    st |= 1;
  }
  // The trimmed rate fixes the frame period; continuing the example, rate 100,000 gives 10,000,000
  // ns, which bounds the exposure together with the described maximum.
  const std::uint64_t period = 1'000'000'000'000ull / rate;
  const std::uint64_t max_exp = std::min<std::uint64_t>(period, d.maxExposureMs * 1'000'000ull);
  // An exposure of 20,000,000 ns against that 10 ms period is cut to 10,000,000 and status bit 2
  // is added, so the example returns 3.
  if (exp > max_exp) {
    exp = max_exp;
    st |= 2;
  }
  // The lower bound is checked last, so when the period or the described maximum lies below
  // minExposureNs the minimum wins.
  if (exp < d.minExposureNs) {
    exp = d.minExposureNs;
    st |= 2;
  }
  return st;
}

// Values the camera computes from other settings follow them: the exposure that follows the
// frame rate, and a frame rate (with its exposure) the new readout no longer reaches.
void recompute(Camera& cam) {
  // Updated on every successful setter, so fpsExposureTime always follows the readout the new
  // settings give.
  const std::uint32_t fps_exp = fps_exposure_ns(cam);
  cam.set<std::uint32_t>(rec::fpsExposureTime, fps_exp);
  // In fps-exposure mode the exposure follows that value, and the delay is cleared with it.
  if (cam.get<std::uint16_t>(rec::fpsExposureMode) == 1) set_exposure_ns(cam, fps_exp);
  // Only when the timing was last set by frame rate; a stored rate of 0 is skipped, which also
  // keeps fit_frame_rate from dividing by it.
  if (cam.get<std::uint16_t>(rec::fpsBased) == 1 && cam.get<std::uint32_t>(rec::frameRate) != 0) {
    std::uint64_t rate = cam.get<std::uint32_t>(rec::frameRate);
    std::uint64_t exp = cam.get<std::uint32_t>(rec::frameRateExposureNs);
    const std::uint16_t st = fit_frame_rate(cam, rate, exp);
    // The record changes only when something was trimmed; a rate still reachable keeps its stored
    // values and status.
    if (st != 0) {
      cam.set<std::uint32_t>(rec::frameRate, static_cast<std::uint32_t>(rate));
      cam.set<std::uint32_t>(rec::frameRateExposureNs, static_cast<std::uint32_t>(exp));
      cam.set<std::uint16_t>(rec::frameRateStatus, st);
      set_exposure_ns(cam, static_cast<std::uint32_t>(exp));
    }
  }
}

template <class F>
std::uint32_t setter(const char* name, HANDLE handle, Kind kind, F&& body) {
  return with_camera(name, handle, [&](Camera& cam) -> std::uint32_t {
    // Only while_recording setters pass while the camera records; every other kind is refused
    // before anything is copied.
    const bool rec = cam.recording();
    if (rec && kind != Kind::while_recording) return WEK_ERROR_SDK_RECORDING;
    // Snapshot taken before body runs, so any failure below, from validation or from the backend,
    // can put the whole record back.
    auto before = std::make_unique<CameraSettingsRecord>(cam.record);
    std::uint32_t r = body(cam);
    // recompute runs only after body accepted the values, so derived fields are never computed
    // from rejected input.
    if (r == 0) recompute(cam);
    // A camera behind a driver is told, and the record takes its answers.
    if (r == 0) r = cam.backend->apply_settings(cam, *before);
    // On failure nothing is kept: even fields body had already written are restored, and the armed
    // flag stays as it was.
    if (r != 0) {
      cam.record = *before;
      return r;
    }
    // A disarming setter clears armed only when it succeeded; recording then needs a new
    // WEK_ArmCamera first.
    if (kind == Kind::disarms) cam.armed = false;
    return 0;
  });
}

template <class T>
std::uint32_t get_u(const char* name, HANDLE handle, T* out, std::size_t off) {
  // Reads a field of type T at byte offset off in the camera's record; the caller picks T to match
  // the field's width.
  return with_camera(name, handle, [&](Camera& cam) -> std::uint32_t {
    if (out == nullptr) return WEK_ERROR_WRONGVALUE;
    *out = cam.get<T>(off);
    return 0;
  });
}

// Copies a described record into the caller's record, at most as many bytes as its size word
// names (at least the size word itself must be there).
std::uint32_t copy_sized(void* dst, const void* src, std::size_t full) {
  // The caller's size word tells how much room it has; the source record's own size word is never
  // copied over it.
  if (dst == nullptr) return WEK_ERROR_WRONGVALUE;
  std::uint16_t size;
  std::memcpy(&size, dst, 2);
  // A size below 4 is refused, so at least one 16-bit field after the size word is always written.
  if (size < 4) return WEK_ERROR_WRONGVALUE;
  // E.g. a caller size of 8 against a 40-byte record copies bytes 2 to 7; a caller size of 100
  // copies only the 38 bytes the record has after its size word.
  std::size_t n = std::min<std::size_t>(size, full);
  std::memcpy(static_cast<std::uint8_t*>(dst) + 2, static_cast<const std::uint8_t*>(src) + 2, n - 2);
  return 0;
}

// Timebase 0 is nanoseconds, 1 microseconds and anything else milliseconds; e.g. 5 with base 2 is
// 5,000,000 ns. Callers refuse bases above 2 first.
std::uint64_t to_ns(std::uint64_t v, std::uint16_t base) {
  return base == 0 ? v : base == 1 ? v * 1000 : v * 1'000'000;
}

// Sets the region to the whole sensor with 1-based inclusive corners, using max_width and
// max_height as they are after the change that called it.
void reset_roi(Camera& cam) {
  cam.set<std::uint16_t>(rec::roiX0, 1);
  cam.set<std::uint16_t>(rec::roiY0, 1);
  cam.set<std::uint16_t>(rec::roiX1, cam.max_width());
  cam.set<std::uint16_t>(rec::roiY1, cam.max_height());
}

// The upper bound is at least 1, so a camera describing a maximum of 0 still accepts binning 1.
bool binning_ok(std::uint16_t v, std::uint16_t max, std::uint16_t stepping) {
  if (v < 1 || v > std::max<std::uint16_t>(1, max)) return false;
  // Stepping 1 allows every value in range; any other stepping allows only powers of two: with
  // maximum 8, values 1, 2, 4 and 8 pass and 3 fails since 3 & 2 is 2.
  if (stepping == 1) return true;
  return (v & (v - 1)) == 0;  // the values double
}

std::uint32_t check_delay_exposure(const Camera& cam, std::uint64_t delay, std::uint64_t exposure) {
  const WEK_Description& d = cam.desc();
  // With IR sensitivity on, the IR limits of the description replace the normal ones for exposure
  // and delay alike.
  const bool ir = cam.get<std::uint16_t>(rec::irSensitivity) == 1;
  std::uint64_t min_exp = ir ? d.minExposureIrNs : d.minExposureNs;
  // The maxima are described in milliseconds and the minimum exposure in nanoseconds, so both
  // maxima are scaled by 1e6 before comparing.
  std::uint64_t max_exp = (ir ? d.maxExposureIrMs : d.maxExposureMs) * 1'000'000ull;
  std::uint64_t max_delay = (ir ? d.maxDelayIrMs : d.maxDelayMs) * 1'000'000ull;
  if (exposure < min_exp || exposure > max_exp) return WEK_ERROR_WRONGVALUE;
  // The delay has no lower bound: 0 is always accepted.
  if (delay > max_delay) return WEK_ERROR_WRONGVALUE;
  return 0;
}

// Closes one camera. Its queued buffers are ended, and the camera refuses every further call,
// in one step under its lock and before the handle leaves the registry: a caller that sees the
// handle refused (or whose WEK_CancelImages returned) may free its buffers at once, so nothing
// may write into them afterwards. The camera itself (settings, RAM, images, image thread) stays
// for the next open. Returns false when another close came first.
bool close_camera(const std::shared_ptr<Camera>& cam) {
  {
    std::lock_guard<std::recursive_mutex> lock(cam->mutex);
    // A second close, or one on a camera already closed, returns false and leaves everything as
    // the first close set it.
    if (cam->closing || !cam->open) return false;
    cam->closing = true;
    // Buffers are cancelled before recording stops, so the stop cannot fill one of them after the
    // close is seen.
    cam->backend->cancel_buffers(*cam);
    cam->backend->stop_recording(*cam);
    // The record is marked not recording, since the camera object stays for the next open.
    cam->set<std::uint16_t>(rec::recordingState, 0);
  }
  // From here lookup no longer finds the handle; calls that already hold the camera are refused by
  // the closing flag.
  unregister_camera(cam->handle());
  // Called without holding the camera's lock.
  cam->backend->closed(*cam);
  std::lock_guard<std::recursive_mutex> lock(cam->mutex);
  for (OwnedBuffer& b : cam->buffers) {
    // Only events the library created are closed; an event the caller supplied stays the caller's.
    if (b.used && b.event_owned) wek::platform::close_event(b.event);
    b = OwnedBuffer{};
  }
  // Both flags are cleared together, so the camera is no longer refused as closing and can be
  // found and opened again.
  cam->open = false;
  cam->closing = false;
  return true;
}

}  // namespace

namespace wek::tq5 {
void close_all_cameras() {
  // Closes each camera open_cameras lists; one closed meanwhile by another thread just returns
  // false.
  for (auto& cam : open_cameras()) close_camera(cam);
}

void stop_all_cameras() {
  // Cameras are closed before any backend shuts down, so their queued buffers are cancelled and
  // their recordings stopped when shutdown runs.
  close_all_cameras();
  for (auto& cam : all_cameras()) {
    // Visits every camera, also ones never opened; a camera whose backend was never made is
    // skipped.
    CameraBackend* backend;
    {
      std::lock_guard<std::recursive_mutex> lock(cam->mutex);
      // Only the pointer is read under the lock; shutdown is called without holding it.
      backend = cam->backend.get();
    }
    if (backend != nullptr) backend->shutdown(*cam);
  }
}
}  // namespace wek::tq5

namespace {
// Cameras the caller left open are closed, and every image thread ended, when the library
// unloads, so no thread outlives the library (or the platform layer it uses).
__attribute__((destructor)) void close_cameras_at_unload() {
  // Every exception is swallowed, since none may leave a function run while the library unloads.
  try {
    wek::tq5::stop_all_cameras();
  } catch (...) {
  }
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Opening and closing.
// ---------------------------------------------------------------------------------------------
WEK_API std::uint32_t WEK_OpenCameraByStruct(HANDLE* camera, WEK_OpenStruct* open) {
  // Logged with a null handle, as no camera is known yet.
  return api("WEK_OpenCameraByStruct", nullptr, [&]() -> std::uint32_t {
    if (camera == nullptr || open == nullptr) return WEK_ERROR_WRONGVALUE;
    if (open->size < 32) return WEK_ERROR_WRONGVALUE;
    std::uint32_t ip = open->size >= 32 ? open->ipAddress : 0;
    // Interface types with a driver route are opened through open_driver_camera, whose result is
    // returned as is; only the others go to the simulated cameras below.
    if (auto route = route_of(open->interfaceType)) return open_driver_camera(*route, *open, camera);
    // Matched by interface type, camera number and IP address, the address taken from the open
    // record's ipAddress field.
    std::shared_ptr<Camera> cam = find_camera(open->interfaceType, open->cameraNumber, ip);
    if (!cam) return WEK_ERROR_SDK_NO_CAMERA;
    std::lock_guard<std::recursive_mutex> lock(cam->mutex);
    if (cam->open) return WEK_ERROR_SDK_ALREADY_OPEN;
    // The backend is made on the first open and kept through closes, since close_camera never
    // resets it; settings, RAM and images therefore survive to the next open.
    if (!cam->backend) cam->backend = make_sim_backend(*cam);
    cam->open = true;
    // Registered only after open is set, so a lookup that finds the handle sees an open camera.
    register_camera(cam);
    *camera = cam->handle();
    return 0;
  });
}

WEK_API std::uint32_t WEK_CloseCamera(HANDLE camera) {
  return api("WEK_CloseCamera", camera, [&]() -> std::uint32_t {
    std::shared_ptr<Camera> cam = lookup(camera);
    // An unknown handle and a close that lost to another close both report an invalid handle.
    if (!cam || !close_camera(cam)) return WEK_ERROR_INVALIDHANDLE;
    return 0;
  });
}

WEK_API std::uint32_t WEK_PrepareCamera(HANDLE camera) {
  // Checks the handle and logs the call; nothing else is done.
  return with_camera("WEK_PrepareCamera", camera, [&](Camera&) -> std::uint32_t { return 0; });
}

WEK_API std::uint32_t WEK_GetFeatureSetting(HANDLE camera, std::uint16_t, std::uint16_t* setting,
                                            std::uint16_t* flags) {
  // Every feature reads as setting 0 with flags 0; null outputs are skipped instead of refused.
  return with_camera("WEK_GetFeatureSetting", camera, [&](Camera&) -> std::uint32_t {
    if (setting != nullptr) *setting = 0;
    if (flags != nullptr) *flags = 0;
    return 0;
  });
}

WEK_API std::uint32_t WEK_CopyCameraSettingsRecord(HANDLE camera, void* record, std::uint32_t size) {
  return with_camera("WEK_CopyCameraSettingsRecord", camera, [&](Camera& cam) -> std::uint32_t {
    // Unlike most exports, a null or short buffer reports WEK_ERROR_BUFFERSIZE; the full record is
    // copied, never a part.
    if (record == nullptr || size < sizeof(CameraSettingsRecord)) return WEK_ERROR_BUFFERSIZE;
    std::memcpy(record, cam.record.bytes, sizeof(CameraSettingsRecord));
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetErrorText(std::uint32_t code, char* text, std::uint32_t size) {
  return api("WEK_GetErrorText", nullptr, [&]() -> std::uint32_t {
    if (text == nullptr || size == 0) return WEK_ERROR_WRONGVALUE;
    // A text longer than size - 1 is cut silently: this export still returns 0, unlike
    // WEK_GetInfoString.
    copy_text(error_text(code), text, size);
    return 0;
  });
}

// ---------------------------------------------------------------------------------------------
// Identity, description and status.
// ---------------------------------------------------------------------------------------------
WEK_API std::uint32_t WEK_GetCameraType(HANDLE camera, WEK_CameraType* type) {
  return with_camera("WEK_GetCameraType", camera, [&](Camera& cam) -> std::uint32_t {
    WEK_CameraType t{};
    t.size = sizeof t;
    t.cameraType = cam.get<std::uint16_t>(rec::cameraType);
    t.cameraSubtype = cam.get<std::uint16_t>(rec::cameraSubtype);
    t.serialNumber = cam.serial();
    t.hardwareVersion = cam.get<std::uint32_t>(rec::hardwareVersion);
    t.firmwareVersion = cam.get<std::uint32_t>(rec::firmwareVersion);
    t.interfaceType = cam.model.type.interfaceType;
    // Copied only up to the caller's size word, so a caller with a shorter record gets just the
    // fields it has room for.
    return copy_sized(type, &t, sizeof t);
  });
}

WEK_API std::uint32_t WEK_GetCameraDescription(HANDLE camera, WEK_Description* description) {
  return with_camera("WEK_GetCameraDescription", camera, [&](Camera& cam) -> std::uint32_t {
    const WEK_Description d = cam.desc();
    return copy_sized(description, &d, sizeof d);
  });
}

WEK_API std::uint32_t WEK_GetCameraDescriptionEx(HANDLE camera, void* description,
                                                 std::uint16_t type) {
  return with_camera("WEK_GetCameraDescriptionEx", camera, [&](Camera& cam) -> std::uint32_t {
    // Only description type 2 is served, and only on cameras whose caps have bit 0x10000000.
    if (type != 2) return WEK_ERROR_WRONGVALUE;
    if ((cam.caps() & 0x10000000) == 0) return WEK_ERROR_SDK_NOT_SUPPORTED;
    // Apart from its size and type words the returned record is all zeros.
    WEK_DescriptionEx d{};
    d.size = sizeof d;
    d.type = type;
    return copy_sized(description, &d, sizeof d);
  });
}

WEK_API std::uint32_t WEK_GetCameraHealthStatus(HANDLE camera, std::uint32_t* warnings,
                                                std::uint32_t* errors, std::uint32_t* status) {
  return with_camera("WEK_GetCameraHealthStatus", camera, [&](Camera& cam) -> std::uint32_t {
    if (warnings == nullptr || errors == nullptr || status == nullptr) return WEK_ERROR_WRONGVALUE;
    // The state is refreshed first and a failure returns its code with no output written; the
    // armed bit of the reported status is then replaced by the library's own armed flag.
    if (std::uint32_t r = cam.backend->refresh_state(cam)) return r;
    *warnings = cam.health_warnings;
    *errors = cam.health_errors;
    *status = (cam.health_status & ~WEK_STATUS_ARMED) | (cam.armed ? WEK_STATUS_ARMED : 0);
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetTemperature(HANDLE camera, std::int16_t* sensor,
                                         std::int16_t* camera_temp, std::int16_t* power) {
  return with_camera("WEK_GetTemperature", camera, [&](Camera& cam) -> std::uint32_t {
    if (sensor == nullptr || camera_temp == nullptr || power == nullptr) return WEK_ERROR_WRONGVALUE;
    // As in WEK_GetCameraHealthStatus, the refresh comes first and a failure leaves all three
    // outputs untouched.
    if (std::uint32_t r = cam.backend->refresh_state(cam)) return r;
    *sensor = cam.sensor_temperature();
    *camera_temp = cam.camera_temp;
    *power = cam.power_temp;
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetFirmwareInfo(HANDLE camera, std::uint16_t block,
                                          WEK_FirmwareBlock* info) {
  return with_camera("WEK_GetFirmwareInfo", camera, [&](Camera& cam) -> std::uint32_t {
    if (info == nullptr) return WEK_ERROR_WRONGVALUE;
    const std::uint16_t count = cam.model.firmwareCount;
    // Block n holds entries 10 n .. 10 n + 9; block 0 is there even without entries.
    if (block != 0 && block * 10u >= count) return WEK_ERROR_WRONGVALUE;
    // Cleared first, so slots past the last entry of a partial block read as zeros.
    std::memset(info, 0, sizeof *info);
    info->count = count;
    const unsigned first = block * 10u;
    // The loop also stops at count, so the last block copies fewer than 10 entries.
    for (unsigned i = first; i < count && i < first + 10; ++i)
      info->entries[i - first] = cam.model.firmware[i];
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetInfoString(HANDLE camera, std::uint32_t type, char* text,
                                        std::uint16_t size) {
  return with_camera("WEK_GetInfoString", camera, [&](Camera& cam) -> std::uint32_t {
    if (text == nullptr || size == 0) return WEK_ERROR_WRONGVALUE;
    std::string s;
    switch (type) {
      // Type 0 joins the model name and the serial number as "<name>, serial <number>".
      case 0: s = std::string(cam.model.name) + ", serial " + std::to_string(cam.serial()); break;
      case 1: s = cam.model.name; break;
      case 2: s = cam.model.sensorName; break;
      // Any other type is refused with the firmware's unknown-information code, not a parameter
      // error.
      default: return WEK_ERROR_FIRMWARE_UNKNOWN_INFO;
    }
    copy_text(s, text, size);
    // The cut text is still written; the result tells whether it fit with its terminator: a
    // 12-character text with size 12 gets 11 characters and WEK_ERROR_BUFFERSIZE.
    return s.size() < size ? 0 : WEK_ERROR_BUFFERSIZE;
  });
}

// ---------------------------------------------------------------------------------------------
// Sensor.
// ---------------------------------------------------------------------------------------------
WEK_API std::uint32_t WEK_SetSensorFormat(HANDLE camera, std::uint16_t format) {
  return setter("WEK_SetSensorFormat", camera, Kind::disarms, [&](Camera& cam) -> std::uint32_t {
    // Only formats 0 and 1; format 1 also needs a description whose extended width and height are
    // both nonzero.
    if (format > 1) return WEK_ERROR_WRONGVALUE;
    const WEK_Description& d = cam.desc();
    if (format == 1 && (d.maxWidthExt == 0 || d.maxHeightExt == 0)) return WEK_ERROR_SDK_NOT_SUPPORTED;
    cam.set<std::uint16_t>(rec::sensorFormat, format);
    // The region is reset to the full sensor of the new format, since corners valid for one format
    // need not fit the other.
    reset_roi(cam);
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetSizes(HANDLE camera, std::uint16_t* width, std::uint16_t* height,
                                   std::uint16_t* max_width, std::uint16_t* max_height) {
  return with_camera("WEK_GetSizes", camera, [&](Camera& cam) -> std::uint32_t {
    if (width == nullptr || height == nullptr || max_width == nullptr || max_height == nullptr)
      return WEK_ERROR_WRONGVALUE;
    *width = cam.width();
    *height = cam.height();
    *max_width = cam.max_width();
    *max_height = cam.max_height();
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetROI(HANDLE camera, std::uint16_t* x0, std::uint16_t* y0,
                                 std::uint16_t* x1, std::uint16_t* y1) {
  return with_camera("WEK_GetROI", camera, [&](Camera& cam) -> std::uint32_t {
    if (x0 == nullptr || y0 == nullptr || x1 == nullptr || y1 == nullptr) return WEK_ERROR_WRONGVALUE;
    *x0 = cam.get<std::uint16_t>(rec::roiX0);
    *y0 = cam.get<std::uint16_t>(rec::roiY0);
    *x1 = cam.get<std::uint16_t>(rec::roiX1);
    *y1 = cam.get<std::uint16_t>(rec::roiY1);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetROI(HANDLE camera, std::uint16_t x0, std::uint16_t y0,
                                 std::uint16_t x1, std::uint16_t y1) {
  return setter("WEK_SetROI", camera, Kind::disarms, [&](Camera& cam) -> std::uint32_t {
    const WEK_Description& d = cam.desc();
    const std::uint16_t mw = cam.max_width(), mh = cam.max_height();
    // Corners are 1-based and inclusive, with x1 >= x0 and y1 >= y0 inside the current maximum;
    // the width and height below count both end pixels.
    if (x0 < 1 || y0 < 1 || x1 < x0 || y1 < y0 || x1 > mw || y1 > mh) return WEK_ERROR_WRONGVALUE;
    const unsigned w = x1 - x0 + 1u, h = y1 - y0 + 1u;
    // A camera whose steps are both 0 has a fixed region: only the full sensor is accepted.
    if (d.roiStepHorz == 0 && d.roiStepVert == 0) {
      if (x0 != 1 || y0 != 1 || x1 != mw || y1 != mh) return WEK_ERROR_WRONGVALUE;
    } else {
      // With a step above 1 the left edge must lie on the step grid and the width must be a
      // multiple of the step, unless the region reaches the right edge. E.g. step 4: x0 5 and x1
      // 1024 give width 1020 and pass; x0 3 fails.
      if (d.roiStepHorz > 1 && ((x0 - 1u) % d.roiStepHorz != 0 || (w % d.roiStepHorz != 0 && x1 != mw)))
        return WEK_ERROR_WRONGVALUE;
      // The same rule applies vertically, with roiStepVert and the bottom edge.
      if (d.roiStepVert > 1 && ((y0 - 1u) % d.roiStepVert != 0 || (h % d.roiStepVert != 0 && y1 != mh)))
        return WEK_ERROR_WRONGVALUE;
    }
    // The minimum size never exceeds the sensor, so a sensor narrower than minRoiWidth still
    // accepts its full width.
    if (w < std::min<unsigned>(d.minRoiWidth, mw) || h < std::min<unsigned>(d.minRoiHeight, mh))
      return WEK_ERROR_WRONGVALUE;
    // With general caps bit 0x1000000 the region must be centred horizontally: on a 2048-pixel
    // sensor, x0 101 and x1 1948 leave 100 pixels on each side and pass. Bit 0x800000 asks the
    // same vertically.
    if ((d.generalCaps & 0x1000000) && x0 - 1u != static_cast<unsigned>(mw - x1)) return WEK_ERROR_WRONGVALUE;
    if ((d.generalCaps & 0x800000) && y0 - 1u != static_cast<unsigned>(mh - y1)) return WEK_ERROR_WRONGVALUE;
    cam.set<std::uint16_t>(rec::roiX0, x0);
    cam.set<std::uint16_t>(rec::roiY0, y0);
    cam.set<std::uint16_t>(rec::roiX1, x1);
    cam.set<std::uint16_t>(rec::roiY1, y1);
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetBinning(HANDLE camera, std::uint16_t* horz, std::uint16_t* vert) {
  return with_camera("WEK_GetBinning", camera, [&](Camera& cam) -> std::uint32_t {
    if (horz == nullptr || vert == nullptr) return WEK_ERROR_WRONGVALUE;
    *horz = cam.get<std::uint16_t>(rec::binHorz);
    *vert = cam.get<std::uint16_t>(rec::binVert);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetBinning(HANDLE camera, std::uint16_t horz, std::uint16_t vert) {
  return setter("WEK_SetBinning", camera, Kind::disarms, [&](Camera& cam) -> std::uint32_t {
    const WEK_Description& d = cam.desc();
    // Each direction is checked on its own, against its own maximum and stepping.
    if (!binning_ok(horz, d.maxBinHorz, d.binHorzStepping) ||
        !binning_ok(vert, d.maxBinVert, d.binVertStepping))
      return WEK_ERROR_WRONGVALUE;
    cam.set<std::uint16_t>(rec::binHorz, horz);
    cam.set<std::uint16_t>(rec::binVert, vert);
    reset_roi(cam);  // the old region does not fit the binned sensor
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetPixelRate(HANDLE camera, std::uint32_t* rate) {
  return get_u("WEK_GetPixelRate", camera, rate, rec::pixelRate);
}

WEK_API std::uint32_t WEK_SetPixelRate(HANDLE camera, std::uint32_t rate) {
  return setter("WEK_SetPixelRate", camera, Kind::disarms, [&](Camera& cam) -> std::uint32_t {
    const WEK_Description& d = cam.desc();
    // The rate must be one of the described pixel rates; 0 is refused even where the table holds
    // zero entries.
    if (rate == 0 || std::find(std::begin(d.pixelRates), std::end(d.pixelRates), rate) == std::end(d.pixelRates))
      return WEK_ERROR_WRONGVALUE;
    cam.set<std::uint32_t>(rec::pixelRate, rate);
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetConversionFactor(HANDLE camera, std::uint16_t* factor) {
  return get_u("WEK_GetConversionFactor", camera, factor, rec::conversionFactor);
}

WEK_API std::uint32_t WEK_SetConversionFactor(HANDLE camera, std::uint16_t factor) {
  return setter("WEK_SetConversionFactor", camera, Kind::keeps_arm, [&](Camera& cam) -> std::uint32_t {
    const WEK_Description& d = cam.desc();
    const std::uint16_t* b = d.conversionFactors;
    // Only the first four entries of conversionFactors are searched, and factor 0 is refused.
    if (factor == 0 || std::find(b, b + 4, factor) == b + 4) return WEK_ERROR_WRONGVALUE;
    cam.set<std::uint16_t>(rec::conversionFactor, factor);
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetDoubleImageMode(HANDLE camera, std::uint16_t* mode) {
  return with_camera("WEK_GetDoubleImageMode", camera, [&](Camera& cam) -> std::uint32_t {
    if (mode == nullptr) return WEK_ERROR_WRONGVALUE;
    // The pointer is checked before support, so a null mode is refused even on a camera without
    // double-image mode.
    if (cam.desc().doubleImageAvailable != 1) return WEK_ERROR_SDK_NOT_SUPPORTED;
    *mode = cam.get<std::uint16_t>(rec::doubleImageMode);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetDoubleImageMode(HANDLE camera, std::uint16_t mode) {
  return setter("WEK_SetDoubleImageMode", camera, Kind::disarms, [&](Camera& cam) -> std::uint32_t {
    // Here support is checked before the mode value, so an unsupported camera answers
    // WEK_ERROR_SDK_NOT_SUPPORTED for any mode.
    if (cam.desc().doubleImageAvailable != 1) return WEK_ERROR_SDK_NOT_SUPPORTED;
    if (mode > 1) return WEK_ERROR_WRONGVALUE;
    cam.set<std::uint16_t>(rec::doubleImageMode, mode);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetAltDoubleImageMode(HANDLE camera, std::uint16_t mode) {
  return setter("WEK_SetAltDoubleImageMode", camera, Kind::disarms, [&](Camera& cam) -> std::uint32_t {
    // The alternative mode depends on caps bit 0x10000 and is kept in its own record field,
    // doubleImageMode2.
    if ((cam.caps() & 0x10000) == 0) return WEK_ERROR_SDK_NOT_SUPPORTED;
    if (mode > 1) return WEK_ERROR_WRONGVALUE;
    cam.set<std::uint16_t>(rec::doubleImageMode2, mode);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetADCOperation(HANDLE camera, std::uint16_t adcs) {
  return setter("WEK_SetADCOperation", camera, Kind::disarms, [&](Camera& cam) -> std::uint32_t {
    // Valid counts are 1 to adcCount; a description with adcCount 0 refuses every value.
    if (adcs < 1 || adcs > cam.desc().adcCount) return WEK_ERROR_WRONGVALUE;
    cam.set<std::uint16_t>(rec::adcOperation, adcs);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetIRSensitivity(HANDLE camera, std::uint16_t on) {
  return setter("WEK_SetIRSensitivity", camera, Kind::keeps_arm, [&](Camera& cam) -> std::uint32_t {
    // A keeps_arm setter, yet it changes which exposure and delay limits check_delay_exposure
    // applies from now on.
    if (cam.desc().irAvailable != 1) return WEK_ERROR_SDK_NOT_SUPPORTED;
    if (on > 1) return WEK_ERROR_WRONGVALUE;
    cam.set<std::uint16_t>(rec::irSensitivity, on);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetCoolingSetpointTemperature(HANDLE camera, std::int16_t setpoint) {
  return setter("WEK_SetCoolingSetpointTemperature", camera, Kind::while_recording, [&](Camera& cam) -> std::uint32_t {
    const WEK_Description& d = cam.desc();
    // A range no wider than one degree counts as no cooling control: e.g. minimum -10 and maximum
    // -9 answer not supported.
    if (d.maxCoolingSetpoint <= d.minCoolingSetpoint + 1) return WEK_ERROR_SDK_NOT_SUPPORTED;
    if (setpoint < d.minCoolingSetpoint || setpoint > d.maxCoolingSetpoint) return WEK_ERROR_WRONGVALUE;
    // With general caps bit 0x2000000 only listed setpoints are allowed; at most 18 list entries
    // are searched, whatever coolingSetpointCount says.
    if (d.generalCaps & 0x2000000) {
      const std::int16_t* l = d.coolingSetpointList;
      const std::int16_t* e = l + std::min<std::uint16_t>(d.coolingSetpointCount, 18);
      if (std::find(l, e, setpoint) == e) return WEK_ERROR_WRONGVALUE;
    }
    cam.set<std::int16_t>(rec::coolingSetpoint, setpoint);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetOffsetMode(HANDLE camera, std::uint16_t mode) {
  return setter("WEK_SetOffsetMode", camera, Kind::keeps_arm, [&](Camera& cam) -> std::uint32_t {
    if (cam.desc().offsetRegulationAvailable != 1) return WEK_ERROR_SDK_NOT_SUPPORTED;
    if (mode > 1) return WEK_ERROR_WRONGVALUE;
    cam.set<std::uint16_t>(rec::offsetMode, mode);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetNoiseFilterMode(HANDLE camera, std::uint16_t mode) {
  return setter("WEK_SetNoiseFilterMode", camera, Kind::keeps_arm, [&](Camera& cam) -> std::uint32_t {
    const std::uint32_t caps = cam.caps();
    // Mode 0 always passes; 1 needs caps bit 0x1, 0x100 needs bit 0x2, and 0x101 needs both; every
    // other value is refused.
    bool ok = mode == 0 || (mode == 1 && (caps & 0x1)) || (mode == 0x100 && (caps & 0x2)) ||
              (mode == 0x101 && (caps & 0x1) && (caps & 0x2));
    if (!ok) return WEK_ERROR_WRONGVALUE;
    cam.set<std::uint16_t>(rec::noiseFilterMode, mode);
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetSensorDarkOffset(HANDLE camera, std::uint16_t* offset) {
  return with_camera("WEK_GetSensorDarkOffset", camera, [&](Camera&) -> std::uint32_t {
    // Every camera reports the same dark offset, 100.
    if (offset == nullptr) return WEK_ERROR_WRONGVALUE;
    *offset = 100;
    return 0;
  });
}

// ---------------------------------------------------------------------------------------------
// Timing.
// ---------------------------------------------------------------------------------------------
WEK_API std::uint32_t WEK_GetDelayExposureTime(HANDLE camera, std::uint32_t* delay,
                                               std::uint32_t* exposure, std::uint16_t* delay_base,
                                               std::uint16_t* exposure_base) {
  return with_camera("WEK_GetDelayExposureTime", camera, [&](Camera& cam) -> std::uint32_t {
    if (delay == nullptr || exposure == nullptr || delay_base == nullptr || exposure_base == nullptr)
      return WEK_ERROR_WRONGVALUE;
    *delay = cam.get<std::uint32_t>(rec::delayTime);
    *exposure = cam.get<std::uint32_t>(rec::exposureTime);
    *delay_base = cam.get<std::uint16_t>(rec::delayTimebase);
    *exposure_base = cam.get<std::uint16_t>(rec::exposureTimebase);
    return 0;
  });
}

// Exposure may change while the camera records (auto exposure); it applies from the next image
// and keeps the camera armed.
WEK_API std::uint32_t WEK_SetDelayExposureTime(HANDLE camera, std::uint32_t delay,
                                               std::uint32_t exposure, std::uint16_t delay_base,
                                               std::uint16_t exposure_base) {
  return setter("WEK_SetDelayExposureTime", camera, Kind::while_recording, [&](Camera& cam) -> std::uint32_t {
    // Each value is checked in nanoseconds after its timebase is applied, but stored as given: an
    // exposure of 20 with base 1 is checked as 20,000 ns and stored as 20 with base 1.
    if (delay_base > 2 || exposure_base > 2) return WEK_ERROR_WRONGVALUE;
    if (std::uint32_t r = check_delay_exposure(cam, to_ns(delay, delay_base), to_ns(exposure, exposure_base)))
      return r;
    cam.set<std::uint32_t>(rec::delayTime, delay);
    cam.set<std::uint32_t>(rec::exposureTime, exposure);
    cam.set<std::uint16_t>(rec::delayTimebase, delay_base);
    cam.set<std::uint16_t>(rec::exposureTimebase, exposure_base);
    // Clearing fpsBased makes recompute stop refitting a stored frame rate, so this exposure is
    // not overwritten by one.
    cam.set<std::uint16_t>(rec::fpsBased, 0);
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetTriggerMode(HANDLE camera, std::uint16_t* mode) {
  return get_u("WEK_GetTriggerMode", camera, mode, rec::triggerMode);
}

WEK_API std::uint32_t WEK_SetTriggerMode(HANDLE camera, std::uint16_t mode) {
  return setter("WEK_SetTriggerMode", camera, Kind::disarms, [&](Camera& cam) -> std::uint32_t {
    const std::uint32_t caps = cam.caps();
    // Modes 0 to 4; mode 3 is refused when caps bit 0x80 is set, and mode 4 needs caps bit
    // 0x40000.
    if (mode > 4 || (mode == 3 && (caps & 0x80)) || (mode == 4 && !(caps & 0x40000)))
      return WEK_ERROR_WRONGVALUE;
    cam.set<std::uint16_t>(rec::triggerMode, mode);
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetCOCRuntime(HANDLE camera, std::uint32_t* seconds,
                                        std::uint32_t* nanoseconds) {
  return with_camera("WEK_GetCOCRuntime", camera, [&](Camera& cam) -> std::uint32_t {
    if (seconds == nullptr || nanoseconds == nullptr) return WEK_ERROR_WRONGVALUE;
    // The period splits into whole seconds and the rest: 1,500,000,000 ns gives 1 s and
    // 500,000,000 ns.
    std::uint64_t p = cam.period_ns();
    *seconds = static_cast<std::uint32_t>(p / 1'000'000'000ull);
    *nanoseconds = static_cast<std::uint32_t>(p % 1'000'000'000ull);
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetFpsExposureMode(HANDLE camera, std::uint16_t* mode,
                                             std::uint32_t* exposure_ns) {
  return with_camera("WEK_GetFpsExposureMode", camera, [&](Camera& cam) -> std::uint32_t {
    // The exposure is computed from the current readout, not read from the record.
    if (mode == nullptr || exposure_ns == nullptr) return WEK_ERROR_WRONGVALUE;
    *mode = cam.get<std::uint16_t>(rec::fpsExposureMode);
    *exposure_ns = fps_exposure_ns(cam);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetFpsExposureMode(HANDLE camera, std::uint16_t mode,
                                             std::uint32_t* exposure_ns) {
  return setter("WEK_SetFpsExposureMode", camera, Kind::keeps_arm, [&](Camera& cam) -> std::uint32_t {
    if (mode > 1) return WEK_ERROR_WRONGVALUE;
    cam.set<std::uint16_t>(rec::fpsExposureMode, mode);  // the exposure follows in recompute
    // Computed before recompute; fps_exposure_ns does not read the mode, so it matches what
    // recompute then stores.
    if (exposure_ns != nullptr) *exposure_ns = fps_exposure_ns(cam);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetModulationMode(HANDLE camera, std::uint16_t mode, std::uint32_t period,
                                            std::uint16_t period_base, std::uint32_t exposures,
                                            std::int32_t monitor_offset) {
  return setter("WEK_SetModulationMode", camera, Kind::disarms, [&](Camera& cam) -> std::uint32_t {
    // Both modes check the timebase, but only mode 1 checks the other values; mode 0 stores
    // period, count and offset unchecked.
    if (mode > 1 || period_base > 2) return WEK_ERROR_WRONGVALUE;
    if (mode == 1) {
      if ((cam.get<std::uint32_t>(rec::modulationCaps) & 0x1) == 0) return WEK_ERROR_SDK_NOT_SUPPORTED;
      // The period limits come from the camera's record fields rather than its description, the
      // maximum in milliseconds.
      std::uint64_t p = to_ns(period, period_base);
      if (p < cam.get<std::uint32_t>(rec::minPeriodNs) ||
          p > cam.get<std::uint32_t>(rec::maxPeriodMs) * 1'000'000ull)
        return WEK_ERROR_WRONGVALUE;
      if (exposures < 1 || exposures > cam.get<std::uint32_t>(rec::maxNumberOfExposures))
        return WEK_ERROR_WRONGVALUE;
      // The maximum offset is widened to 64 bits so a large unsigned limit compares correctly with
      // a signed offset.
      if (monitor_offset < cam.get<std::int32_t>(rec::minMonitorOffsetNs) ||
          monitor_offset > static_cast<std::int64_t>(cam.get<std::uint32_t>(rec::maxMonitorOffsetNs)))
        return WEK_ERROR_WRONGVALUE;
    }
    cam.set<std::uint16_t>(rec::modulationMode, mode);
    cam.set<std::uint32_t>(rec::periodicalTime, period);
    cam.set<std::uint16_t>(rec::periodicalTimebase, period_base);
    cam.set<std::uint32_t>(rec::numberOfExposures, exposures);
    cam.set<std::int32_t>(rec::monitorOffset, monitor_offset);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetCameraSynchMode(HANDLE camera, std::uint16_t mode) {
  return setter("WEK_SetCameraSynchMode", camera, Kind::keeps_arm, [&](Camera& cam) -> std::uint32_t {
    // Modes 0 to 2 pass on every camera; no capability is checked.
    if (mode > 2) return WEK_ERROR_WRONGVALUE;
    cam.set<std::uint16_t>(rec::cameraSyncMode, mode);
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetFrameRate(HANDLE camera, std::uint16_t* status, std::uint32_t* rate_mhz,
                                       std::uint32_t* exposure_ns) {
  return with_camera("WEK_GetFrameRate", camera, [&](Camera& cam) -> std::uint32_t {
    // The rate is derived from the current period, not from the stored frame rate: a 10,000,000 ns
    // period reads as 100,000 mHz. The exposure is cut to 32 bits.
    if (status == nullptr || rate_mhz == nullptr || exposure_ns == nullptr) return WEK_ERROR_WRONGVALUE;
    *status = cam.get<std::uint16_t>(rec::frameRateStatus);
    *rate_mhz = static_cast<std::uint32_t>(1'000'000'000'000ull / cam.period_ns());
    *exposure_ns = static_cast<std::uint32_t>(std::min<std::uint64_t>(cam.exposure_ns(), 0xFFFFFFFFull));
    return 0;
  });
}

// Frame rate and exposure together (cameras with frame-rate timing); the camera trims what it
// cannot reach and reports what it set.
WEK_API std::uint32_t WEK_SetFrameRate(HANDLE camera, std::uint16_t* status, std::uint16_t mode,
                                       std::uint32_t* rate_mhz, std::uint32_t* exposure_ns) {
  return setter("WEK_SetFrameRate", camera, Kind::while_recording, [&](Camera& cam) -> std::uint32_t {
    // All three pointers carry values in and out: rate and exposure are read before trimming, and
    // all three are written with what was set.
    if (status == nullptr || rate_mhz == nullptr || exposure_ns == nullptr) return WEK_ERROR_WRONGVALUE;
    if ((cam.caps() & 0x8000) == 0) return WEK_ERROR_SDK_NOT_SUPPORTED;
    // A zero rate is refused here, as fit_frame_rate divides by it.
    if (mode > 3 || *rate_mhz == 0) return WEK_ERROR_WRONGVALUE;
    std::uint64_t rate = *rate_mhz;
    std::uint64_t exp = *exposure_ns;
    const std::uint16_t st = fit_frame_rate(cam, rate, exp);
    cam.set<std::uint32_t>(rec::frameRate, static_cast<std::uint32_t>(rate));
    cam.set<std::uint32_t>(rec::frameRateExposureNs, static_cast<std::uint32_t>(exp));
    cam.set<std::uint16_t>(rec::frameRateStatus, st);
    // With fpsBased set, later setters refit this rate and exposure through recompute whenever the
    // readout changes.
    cam.set<std::uint16_t>(rec::fpsBased, 1);
    // The trimmed exposure also becomes the camera's exposure, in nanoseconds with the delay
    // cleared.
    set_exposure_ns(cam, static_cast<std::uint32_t>(exp));
    *status = st;
    *rate_mhz = static_cast<std::uint32_t>(rate);
    *exposure_ns = static_cast<std::uint32_t>(exp);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetHWIOSignal(HANDLE camera, std::uint16_t index, const WEK_HWIOSignal* signal) {
  return setter("WEK_SetHWIOSignal", camera, Kind::keeps_arm, [&](Camera& cam) -> std::uint32_t {
    if (signal == nullptr) return WEK_ERROR_WRONGVALUE;
    // At most four signals are settable, whatever count the record holds.
    std::uint16_t count = std::min<std::uint16_t>(cam.get<std::uint16_t>(rec::hwioSignalCount), 4);
    if (index >= count) return WEK_ERROR_WRONGVALUE;
    // The index selects that signal's descriptor block, hwioDescStride bytes apart, holding the
    // allowed bit masks.
    const std::size_t base = rec::hwioDescStride * index;
    const std::uint16_t types = cam.get<std::uint16_t>(rec::hwioSignalTypes + base);
    const std::uint16_t pols = cam.get<std::uint16_t>(rec::hwioSignalPolarities + base);
    const std::uint16_t filters = cam.get<std::uint16_t>(rec::hwioSignalFilters + base);
    if (signal->enabled > 1 || signal->selected > 3) return WEK_ERROR_WRONGVALUE;
    // Each requested bit must be allowed: with types 0x3, a type of 0x4 leaves 0x4 after masking
    // and is refused.
    if ((signal->type & ~types) || (signal->polarity & ~pols) || (signal->filter & ~filters))
      return WEK_ERROR_WRONGVALUE;
    // The whole signal structure is copied into the record's slot for this index.
    std::memcpy(cam.record.bytes + rec::hwioSignals + rec::hwioSignalSize * index, signal,
                sizeof(WEK_HWIOSignal));
    return 0;
  });
}

// ---------------------------------------------------------------------------------------------
// Camera RAM and recording.
// ---------------------------------------------------------------------------------------------
WEK_API std::uint32_t WEK_GetCameraSegmentSize(HANDLE camera, std::uint32_t* sizes) {
  return with_camera("WEK_GetCameraSegmentSize", camera, [&](Camera& cam) -> std::uint32_t {
    if (sizes == nullptr) return WEK_ERROR_WRONGVALUE;
    if (!cam.has_ram()) return WEK_ERROR_SDK_NOT_SUPPORTED;
    // Four 32-bit segment sizes are read from consecutive record fields.
    for (int i = 0; i < 4; ++i) sizes[i] = cam.get<std::uint32_t>(rec::segmentSizes + 4 * i);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetCameraSegmentSize(HANDLE camera, const std::uint32_t* sizes) {
  return setter("WEK_SetCameraSegmentSize", camera, Kind::disarms, [&](Camera& cam) -> std::uint32_t {
    if (sizes == nullptr) return WEK_ERROR_WRONGVALUE;
    if (!cam.has_ram()) return WEK_ERROR_SDK_NOT_SUPPORTED;
    // Summed in 64 bits, so four large sizes cannot wrap around and slip under the limit.
    std::uint64_t sum = 0;
    for (int i = 0; i < 4; ++i) sum += sizes[i];
    // The four sizes together may not exceed the RAM size in pages, so each size is counted in
    // pages.
    if (sum > cam.get<std::uint32_t>(rec::ramSizePages)) return WEK_ERROR_WRONGVALUE;
    for (int i = 0; i < 4; ++i) cam.set<std::uint32_t>(rec::segmentSizes + 4 * i, sizes[i]);
    cam.backend->clear_ram(cam);  // new segment borders: the stored images are gone
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetActiveRamSegment(HANDLE camera, std::uint16_t* segment) {
  return with_camera("WEK_GetActiveRamSegment", camera, [&](Camera& cam) -> std::uint32_t {
    if (segment == nullptr) return WEK_ERROR_WRONGVALUE;
    if (!cam.has_ram()) return WEK_ERROR_SDK_NOT_SUPPORTED;
    *segment = cam.get<std::uint16_t>(rec::activeSegment);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetActiveRamSegment(HANDLE camera, std::uint16_t segment) {
  return setter("WEK_SetActiveRamSegment", camera, Kind::disarms, [&](Camera& cam) -> std::uint32_t {
    if (!cam.has_ram()) return WEK_ERROR_SDK_NOT_SUPPORTED;
    // Segments are numbered 1 to 4, and a segment of size 0 cannot be made active.
    if (segment < 1 || segment > 4 || cam.get<std::uint32_t>(rec::segmentSizes + 4 * (segment - 1)) == 0)
      return WEK_ERROR_WRONGVALUE;
    cam.set<std::uint16_t>(rec::activeSegment, segment);
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetNumberOfImagesInSegment(HANDLE camera, std::uint16_t segment,
                                                     std::uint32_t* valid, std::uint32_t* max_images) {
  return with_camera("WEK_GetNumberOfImagesInSegment", camera, [&](Camera& cam) -> std::uint32_t {
    // The segment number is checked before RAM support, so a bad number answers a parameter error
    // even on a camera without RAM.
    if (valid == nullptr || max_images == nullptr || segment < 1 || segment > 4) return WEK_ERROR_WRONGVALUE;
    if (!cam.has_ram()) return WEK_ERROR_SDK_NOT_SUPPORTED;
    *valid = cam.backend->images_in_segment(cam, segment);
    *max_images = cam.images_per_segment(segment);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetStorageMode(HANDLE camera, std::uint16_t mode) {
  return setter("WEK_SetStorageMode", camera, Kind::disarms, [&](Camera& cam) -> std::uint32_t {
    // Storage mode, like the recorder submode below, accepts only 0 and 1 on every camera.
    if (mode > 1) return WEK_ERROR_WRONGVALUE;
    cam.set<std::uint16_t>(rec::storageMode, mode);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetRecorderSubmode(HANDLE camera, std::uint16_t mode) {
  return setter("WEK_SetRecorderSubmode", camera, Kind::disarms, [&](Camera& cam) -> std::uint32_t {
    if (mode > 1) return WEK_ERROR_WRONGVALUE;
    cam.set<std::uint16_t>(rec::recorderSubmode, mode);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetAcquireMode(HANDLE camera, std::uint16_t mode) {
  return setter("WEK_SetAcquireMode", camera, Kind::disarms, [&](Camera& cam) -> std::uint32_t {
    const std::uint32_t caps = cam.caps();
    const std::uint32_t mcaps = cam.get<std::uint32_t>(rec::modulationCaps);
    // Mode 0 always passes; 1 is refused when caps bit 0x200 is set; 2 needs both bits 0x1 and 0x8
    // of the modulation caps; 4 needs caps bit 0x20.
    bool ok = mode == 0 || (mode == 1 && !(caps & 0x200)) || (mode == 2 && (mcaps & 0x9) == 0x9) ||
              (mode == 4 && (caps & 0x20));
    if (!ok) return WEK_ERROR_WRONGVALUE;
    cam.set<std::uint16_t>(rec::acquireMode, mode);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetSequenceTriggerMode(HANDLE camera, std::uint16_t mode,
                                                 std::uint32_t delay_images) {
  return setter("WEK_SetSequenceTriggerMode", camera, Kind::disarms, [&](Camera& cam) -> std::uint32_t {
    if (mode > 2) return WEK_ERROR_WRONGVALUE;
    // Mode 0 is always allowed; modes 1 and 2 need caps bit 0x20. The delay count is stored
    // unchecked.
    if (mode != 0 && !(cam.caps() & 0x20)) return WEK_ERROR_SDK_NOT_SUPPORTED;
    cam.set<std::uint16_t>(rec::sequenceTriggerMode, mode);
    cam.set<std::uint32_t>(rec::sequenceTriggerDelay, delay_images);
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetRecordingState(HANDLE camera, std::uint16_t* state) {
  return with_camera("WEK_GetRecordingState", camera, [&](Camera& cam) -> std::uint32_t {
    if (state == nullptr) return WEK_ERROR_WRONGVALUE;
    *state = cam.recording() ? 1 : 0;
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetRecordingState(HANDLE camera, std::uint16_t state) {
  return with_camera("WEK_SetRecordingState", camera, [&](Camera& cam) -> std::uint32_t {
    // Not a setter: no settings snapshot, recompute or arm change applies here.
    if (state > 1) return WEK_ERROR_WRONGVALUE;
    if (state == 1) {
      // Starting a camera that already records succeeds without calling the backend.
      if (cam.recording()) return 0;
      if (!cam.armed) return WEK_ERROR_FIRMWARE_NOT_ARMED;
      // The backend is asked first, so a refusal leaves the record's state at 0 and no recording
      // started.
      if (std::uint32_t r = cam.backend->switch_recording(cam, true)) return r;
      // The record shows recording only once the backend accepted the switch, and before
      // start_recording runs.
      cam.set<std::uint16_t>(rec::recordingState, 1);
      cam.backend->start_recording(cam);
    } else {
      // Stopping reaches the backend even when the camera is not recording.
      if (std::uint32_t r = cam.backend->switch_recording(cam, false)) return r;
      cam.backend->stop_recording(cam);
      // The state drops to 0 only after the recording has been stopped.
      cam.set<std::uint16_t>(rec::recordingState, 0);
    }
    return 0;
  });
}

WEK_API std::uint32_t WEK_ArmCamera(HANDLE camera) {
  return with_camera("WEK_ArmCamera", camera, [&](Camera& cam) -> std::uint32_t {
    // Arming is refused while recording; a disarming setter clears the flag again later.
    if (cam.recording()) return WEK_ERROR_FIRMWARE_ARM_WHILE_RECORDING;
    if (std::uint32_t r = cam.backend->arm(cam)) return r;
    // Set only after the backend armed the camera; a failed arm leaves the previous flag.
    cam.armed = true;
    return 0;
  });
}

// ---------------------------------------------------------------------------------------------
// Image format.
// ---------------------------------------------------------------------------------------------
WEK_API std::uint32_t WEK_GetTimestampMode(HANDLE camera, std::uint16_t* mode) {
  return with_camera("WEK_GetTimestampMode", camera, [&](Camera& cam) -> std::uint32_t {
    if (mode == nullptr) return WEK_ERROR_WRONGVALUE;
    // A camera with caps bit 0x100 has no time stamp, so even reading the mode is refused.
    if (cam.caps() & 0x100) return WEK_ERROR_SDK_NOT_SUPPORTED;
    *mode = cam.get<std::uint16_t>(rec::timestampMode);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetTimestampMode(HANDLE camera, std::uint16_t mode) {
  return setter("WEK_SetTimestampMode", camera, Kind::keeps_arm, [&](Camera& cam) -> std::uint32_t {
    const std::uint32_t caps = cam.caps();
    if (mode > 3) return WEK_ERROR_WRONGVALUE;
    // On such a camera only mode 0 can be set; modes 2 and 3 also need caps bit 0x8.
    if (mode != 0 && (caps & 0x100)) return WEK_ERROR_SDK_NOT_SUPPORTED;
    if (mode >= 2 && !(caps & 0x8)) return WEK_ERROR_SDK_NOT_SUPPORTED;
    cam.set<std::uint16_t>(rec::timestampMode, mode);
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetBitAlignment(HANDLE camera, std::uint16_t* alignment) {
  return get_u("WEK_GetBitAlignment", camera, alignment, rec::bitAlignment);
}

WEK_API std::uint32_t WEK_SetBitAlignment(HANDLE camera, std::uint16_t alignment) {
  return setter("WEK_SetBitAlignment", camera, Kind::disarms, [&](Camera& cam) -> std::uint32_t {
    // Only 0 and 1; this setter disarms, unlike the time stamp mode.
    if (alignment > 1) return WEK_ERROR_WRONGVALUE;
    cam.set<std::uint16_t>(rec::bitAlignment, alignment);
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetMetaDataMode(HANDLE camera, std::uint16_t* mode, std::uint16_t* size_words,
                                          std::uint16_t* version) {
  return with_camera("WEK_GetMetaDataMode", camera, [&](Camera& cam) -> std::uint32_t {
    if (mode == nullptr || size_words == nullptr || version == nullptr) return WEK_ERROR_WRONGVALUE;
    *mode = cam.get<std::uint16_t>(rec::metadataMode);
    *size_words = cam.get<std::uint16_t>(rec::metadataSize);
    *version = cam.get<std::uint16_t>(rec::metadataVersion);
    return 0;
  });
}

// The metadata block behind an image holds one byte of the record per pixel, aligned like the
// pixels of the camera's current settings.
WEK_API std::uint32_t WEK_GetMetadataExtern(HANDLE camera, const void* metadata_block,
                                            WEK_MetaDataRecord* record, std::uint32_t, std::uint32_t) {
  return with_camera("WEK_GetMetadataExtern", camera, [&](Camera& cam) -> std::uint32_t {
    if (metadata_block == nullptr || record == nullptr) return WEK_ERROR_WRONGVALUE;
    // The caller's size word limits the write and may not exceed the record size.
    const std::uint16_t size = record->size;
    if (size == 0 || size > sizeof(WEK_MetaDataRecord)) return WEK_ERROR_WRONGVALUE;
    const std::uint16_t bits = cam.bits();
    const std::uint32_t bpp = bytes_per_pixel(bits);
    // 16-bit pixels are shifted by the alignment of the current bit depth; one-byte pixels are
    // read unchanged.
    const int shift = bpp == 2 ? alignment_shift(bits, cam.alignment()) : 0;
    std::uint8_t raw[sizeof(WEK_MetaDataRecord)];
    const auto* src = static_cast<const std::uint8_t*>(metadata_block);
    // A full record's worth of pixels is read whatever size the caller gave; only the write below
    // is limited.
    for (std::size_t i = 0; i < sizeof raw; ++i) {
      std::uint32_t v;
      if (bpp == 2) {
        std::uint16_t w;
        std::memcpy(&w, src + 2 * i, 2);
        // Only the low byte of the aligned value is kept: with a shift of 4, the word 0x0AB0 gives
        // 0xAB.
        v = static_cast<std::uint32_t>(w) >> shift;
      } else {
        v = src[i];
      }
      raw[i] = static_cast<std::uint8_t>(v);
    }
    // The caller's size word stays; only as many bytes as it names are written.
    if (size > 2) std::memcpy(reinterpret_cast<std::uint8_t*>(record) + 2, raw + 2, size - 2u);
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetColorCorrectionMatrix(HANDLE camera, double* matrix) {
  return with_camera("WEK_GetColorCorrectionMatrix", camera, [&](Camera& cam) -> std::uint32_t {
    if (matrix == nullptr) return WEK_ERROR_WRONGVALUE;
    static constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static constexpr double kColour[9] = {1.42, -0.31, -0.11, -0.22, 1.38, -0.16, -0.04, -0.47, 1.51};
    // Nine doubles are written: the fixed colour matrix when bit 0 of sensorTypeFlags is set, the
    // identity otherwise.
    std::memcpy(matrix, (cam.desc().sensorTypeFlags & 1) ? kColour : kIdentity, sizeof kIdentity);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetActiveLookupTable(HANDLE camera, std::uint16_t* identifier,
                                               std::uint16_t* parameter) {
  return with_camera("WEK_SetActiveLookupTable", camera, [&](Camera& cam) -> std::uint32_t {
    if (identifier == nullptr || parameter == nullptr) return WEK_ERROR_WRONGVALUE;
    // Refused while recording, before the identifier is looked at; parameter is neither read nor
    // written.
    if (cam.recording()) return WEK_ERROR_SDK_RECORDING;
    // The simulated cameras have no lookup tables: only "none" (0) is accepted.
    if (*identifier != 0) return WEK_ERROR_WRONGVALUE;
    return 0;
  });
}

// ---------------------------------------------------------------------------------------------
// Transfer.
// ---------------------------------------------------------------------------------------------
WEK_API std::uint32_t WEK_SetTransferParameter(HANDLE camera, void* params, std::int32_t length) {
  return with_camera("WEK_SetTransferParameter", camera, [&](Camera& cam) -> std::uint32_t {
    // The length must cover the whole transfer structure; longer buffers are accepted and only the
    // structure's size is read.
    if (params == nullptr || length < static_cast<std::int32_t>(sizeof(WEK_TransferParams)))
      return WEK_ERROR_WRONGVALUE;
    if (cam.recording()) return WEK_ERROR_SDK_RECORDING;
    WEK_TransferParams t;
    std::memcpy(&t, params, sizeof t);
    // Only the three listed baud rates pass; the structure is then stored straight into the
    // record, without recompute, backend call or arm change.
    if (t.clBaudRate != 9600 && t.clBaudRate != 19200 && t.clBaudRate != 38400) return WEK_ERROR_WRONGVALUE;
    std::memcpy(cam.record.bytes + rec::transferParams, &t, sizeof t);
    return 0;
  });
}

WEK_API std::uint32_t WEK_GetTransferParameter(HANDLE camera, void* params, std::int32_t length) {
  return with_camera("WEK_GetTransferParameter", camera, [&](Camera& cam) -> std::uint32_t {
    if (params == nullptr || length < static_cast<std::int32_t>(sizeof(WEK_TransferParams)))
      return WEK_ERROR_WRONGVALUE;
    std::memcpy(params, cam.record.bytes + rec::transferParams, sizeof(WEK_TransferParams));
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetTransferParametersAuto(HANDLE camera, void*, std::int32_t) {
  return with_camera("WEK_SetTransferParametersAuto", camera, [&](Camera& cam) -> std::uint32_t {
    // Nothing is changed; the call only refuses while the camera records.
    return cam.recording() ? WEK_ERROR_SDK_RECORDING : 0;
  });
}

WEK_API std::uint32_t WEK_GetImageTransferMode(HANDLE camera, void* mode, std::int32_t length) {
  return with_camera("WEK_GetImageTransferMode", camera, [&](Camera& cam) -> std::uint32_t {
    if (mode == nullptr || length < static_cast<std::int32_t>(sizeof(WEK_ImageTransferMode)))
      return WEK_ERROR_WRONGVALUE;
    WEK_ImageTransferMode m{};
    m.size = sizeof m;
    // The model's mode is the default and the backend may change it; if the backend fails nothing
    // is copied to the caller.
    m.mode = cam.model.imageTransferMode;
    if (std::uint32_t r = cam.backend->transfer_mode(cam, m)) return r;
    std::memcpy(mode, &m, sizeof m);
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetImageParameters(HANDLE camera, std::uint16_t width, std::uint16_t height,
                                             std::uint32_t, void*, std::int32_t) {
  return with_camera("WEK_SetImageParameters", camera, [&](Camera& cam) -> std::uint32_t {
    if (width == 0 || height == 0) return WEK_ERROR_WRONGVALUE;
    // Refused while the backend holds queued buffers, so queued images keep the size they were
    // queued for.
    if (cam.backend->queued_buffers(cam) != 0) return WEK_ERROR_SDK_BUFFERS_QUEUED;
    // The backend must accept the size before the camera stores it as its transfer size.
    if (std::uint32_t r = cam.backend->image_parameters(cam, width, height)) return r;
    cam.transfer_width = width;
    cam.transfer_height = height;
    return 0;
  });
}

WEK_API std::uint32_t WEK_SetTimeouts(HANDLE camera, void* timeouts, std::uint32_t length) {
  return with_camera("WEK_SetTimeouts", camera, [&](Camera& cam) -> std::uint32_t {
    // The length is in bytes and must be a whole number of 32-bit values; at most three are taken
    // and the rest ignored, so length 8 sets two and keeps the third.
    if (timeouts == nullptr || length < 4 || length % 4 != 0) return WEK_ERROR_WRONGVALUE;
    std::uint32_t n = std::min<std::uint32_t>(length / 4, 3);
    std::memcpy(cam.timeouts, timeouts, n * 4);
    // The backend's answer is returned; the values copied above stay stored either way.
    return cam.backend->timeouts(cam);
  });
}

// ---------------------------------------------------------------------------------------------
// Image buffers.
// ---------------------------------------------------------------------------------------------
WEK_API std::uint32_t WEK_AddBufferExtern(HANDLE camera, HANDLE event, std::uint16_t segment,
                                          std::uint32_t first, std::uint32_t last, std::uint32_t mode,
                                          void* buffer, std::uint32_t size, std::uint32_t* status) {
  return with_camera("WEK_AddBufferExtern", camera, [&](Camera& cam) -> std::uint32_t {
    // A dummy buffer is accepted and nothing is queued.
    if (mode == WEK_BUFFER_MODE_DUMMY) return 0;
    if (mode != WEK_BUFFER_MODE_SINGLE && mode != WEK_BUFFER_MODE_BLOCK && mode != WEK_BUFFER_MODE_BLOCK_EX)
      return WEK_ERROR_WRONGVALUE;
    if (buffer == nullptr || size == 0) return WEK_ERROR_WRONGVALUE;
    // A given event must be a platform event; null means no event is signalled.
    if (event != nullptr && !wek::platform::is_event(event)) return WEK_ERROR_WRONGVALUE;
    BufferRequest req;
    req.event = event;
    req.segment = segment;
    req.mode = mode;
    req.data = static_cast<std::uint8_t*>(buffer);
    req.size = size;
    req.status = status;
    if (mode == WEK_BUFFER_MODE_SINGLE) {
      // A single buffer takes one image: first and last must match, and an image other than 0
      // comes from camera RAM, so the camera needs RAM.
      if (first != last) return WEK_ERROR_WRONGVALUE;
      req.first = req.last = first;
      if (first != 0 && !cam.has_ram()) return WEK_ERROR_SDK_NOT_SUPPORTED;
    } else {
      // Block modes start at image 0 and take last images; last is also compared with the buffer
      // size in bytes.
      if (first != 0 || last == 0 || last > size) return WEK_ERROR_WRONGVALUE;
      req.last = last;
      req.images = last;
    }
    // The limit counts every queued buffer, read-backs that have not finished included.
    if (cam.backend->queued_all(cam) >= kMaxQueued) return WEK_ERROR_SDK_QUEUE_FULL;
    return cam.backend->add_buffer(cam, req);
  });
}

WEK_API std::uint32_t WEK_CancelImages(HANDLE camera) {
  return with_camera("WEK_CancelImages", camera, [&](Camera& cam) -> std::uint32_t {
    // Always succeeds; the backend ends every queued buffer of this camera.
    cam.backend->cancel_buffers(cam);
    return 0;
  });
}

WEK_API std::uint32_t WEK_AllocateImageBuffer(HANDLE camera, std::int16_t* number, std::uint32_t size,
                                              std::uint16_t** address, HANDLE* event) {
  return with_camera("WEK_AllocateImageBuffer", camera, [&](Camera& cam) -> std::uint32_t {
    if (number == nullptr || address == nullptr || event == nullptr || size == 0) return WEK_ERROR_WRONGVALUE;
    int n = *number;
    // Number -1 takes the first free slot; an explicit number must name a slot already allocated,
    // whose memory is then replaced.
    if (n == -1) {
      for (int i = 0; i < kMaxOwnedBuffers; ++i) {
        if (!cam.buffers[i].used) {
          n = i;
          break;
        }
      }
      if (n == -1) return WEK_ERROR_SDK_BUFFER_NUMBER;
    } else if (n < 0 || n >= kMaxOwnedBuffers || !cam.buffers[n].used) {
      return WEK_ERROR_SDK_BUFFER_NUMBER;
    }
    OwnedBuffer& b = cam.buffers[n];
    // An allocated buffer still queued cannot get new memory, as the backend may still write into
    // the old one.
    if (b.used && cam.backend->is_queued(cam, &b.status)) return WEK_ERROR_SDK_BUFFERS_QUEUED;
    if (*event != nullptr && !wek::platform::is_event(*event)) return WEK_ERROR_WRONGVALUE;
    // New memory is zeroed and allocated before any event is made, so a failure here leaves the
    // slot as it was.
    std::unique_ptr<std::uint8_t[]> mem(new (std::nothrow) std::uint8_t[size]());
    if (!mem) return WEK_ERROR_NOMEMORY;
    HANDLE ev = *event;
    bool owned = false;
    // Passing the slot's own event keeps its ownership as it was.
    if (b.used && ev == b.event) {
      owned = b.event_owned;
    } else if (ev == nullptr) {
      // A null event reuses an event the library made for this slot, or creates a new one that the
      // library owns.
      if (b.used && b.event_owned) {
        ev = b.event;
        owned = true;
      } else {
        ev = wek::platform::create_event(true, false);
        if (ev == nullptr) return WEK_ERROR_NOMEMORY;
        owned = true;
      }
    } else if (b.used && b.event_owned && b.event != ev) {
      wek::platform::close_event(b.event);
    }
    b.used = true;
    // Moving the new memory in frees the old memory of a reallocated slot.
    b.memory = std::move(mem);
    b.size = size;
    b.event = ev;
    b.event_owned = owned;
    // Status cleared; the number, address and event actually used are returned to the caller.
    b.status = 0;
    *number = static_cast<std::int16_t>(n);
    *address = reinterpret_cast<std::uint16_t*>(b.memory.get());
    *event = ev;
    return 0;
  });
}

WEK_API std::uint32_t WEK_FreeImageBuffer(HANDLE camera, std::int16_t number) {
  return with_camera("WEK_FreeImageBuffer", camera, [&](Camera& cam) -> std::uint32_t {
    if (number < 0 || number >= kMaxOwnedBuffers || !cam.buffers[number].used) return WEK_ERROR_SDK_BUFFER_NUMBER;
    OwnedBuffer& b = cam.buffers[number];
    // A queued buffer cannot be freed, as the backend may still write into it.
    if (cam.backend->is_queued(cam, &b.status)) return WEK_ERROR_SDK_BUFFERS_QUEUED;
    // Only a library-made event is closed; the slot then returns to its default, free again for
    // number -1.
    if (b.event_owned) wek::platform::close_event(b.event);
    b = OwnedBuffer{};
    return 0;
  });
}

WEK_API std::uint32_t WEK_QueueImageBuffer(HANDLE camera, std::uint32_t first, std::uint32_t last,
                                           std::int16_t number) {
  return with_camera("WEK_QueueImageBuffer", camera, [&](Camera& cam) -> std::uint32_t {
    if (number < 0 || number >= kMaxOwnedBuffers || !cam.buffers[number].used) return WEK_ERROR_SDK_BUFFER_NUMBER;
    // Each queue request carries one image, first equal to last.
    if (first != last) return WEK_ERROR_WRONGVALUE;
    OwnedBuffer& b = cam.buffers[number];
    if (cam.backend->is_queued(cam, &b.status)) return WEK_ERROR_SDK_BUFFERS_QUEUED;
    if (first != 0 && !cam.has_ram()) return WEK_ERROR_SDK_NOT_SUPPORTED;
    if (cam.backend->queued_all(cam) >= kMaxQueued) return WEK_ERROR_SDK_QUEUE_FULL;
    // The event is reset before queuing, so a signal left from an earlier fill is not taken for
    // this one.
    wek::platform::reset_event(b.event);
    // was_queued lets WEK_GetImageBufferStatus report a filled or cancelled buffer as event set.
    b.was_queued = true;
    BufferRequest req;
    req.event = b.event;
    // A camera with RAM reads the image from its active segment; one without uses segment 0.
    req.segment = cam.has_ram() ? cam.get<std::uint16_t>(rec::activeSegment) : 0;
    req.first = req.last = first;
    req.data = b.memory.get();
    req.size = b.size;
    req.status = &b.status;
    return cam.backend->add_buffer(cam, req);
  });
}

WEK_API std::uint32_t WEK_GetImageBufferStatus(HANDLE camera, std::int16_t number, std::uint32_t* flags,
                                               std::uint32_t* status) {
  return with_camera("WEK_GetImageBufferStatus", camera, [&](Camera& cam) -> std::uint32_t {
    if (flags == nullptr || status == nullptr) return WEK_ERROR_WRONGVALUE;
    if (number < 0 || number >= kMaxOwnedBuffers || !cam.buffers[number].used) return WEK_ERROR_SDK_BUFFER_NUMBER;
    OwnedBuffer& b = cam.buffers[number];
    // Every allocated buffer reports ALLOCATED; EVENT_OWNED marks an event the library will close.
    std::uint32_t f = WEK_BUFFERFLAG_ALLOCATED;
    if (b.event_owned) f |= WEK_BUFFERFLAG_EVENT_OWNED;
    // QUEUED and EVENT_SET exclude each other, and a buffer never queued has neither; the status
    // word, handed to the backend through req.status, is then read atomically.
    if (cam.backend->is_queued(cam, &b.status)) {
      f |= WEK_BUFFERFLAG_QUEUED;
    } else if (b.was_queued) {
      f |= WEK_BUFFERFLAG_EVENT_SET;  // filled or cancelled since it was last queued
    }
    *flags = f;
    *status = std::atomic_ref<std::uint32_t>(b.status).load(std::memory_order_acquire);
    return 0;
  });
}
