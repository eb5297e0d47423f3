// Test control of the simulated cameras.
#include <cstring>
#include <string>
#include <vector>

#include "camera.h"
#include "errors.h"
#include "driver_camera.h"
#include "registry.h"
#include "sim_clock.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_sim.h"

using namespace wek::tq5;

namespace wek::tq5 {
// Used by WEK_Sim_Reset before the lists are cleared.
void close_all_cameras();
}

WEK_API std::uint32_t WEK_Sim_DescribeProfile(const char* profile, WEK_SimCamera* camera) {
  // A size that does not match the struct is rejected.
  if (profile == nullptr || camera == nullptr || camera->size != sizeof(WEK_SimCamera))
    return WEK_ERROR_WRONGVALUE;
  const Profile* p = find_profile(profile);
  if (p == nullptr) return WEK_ERROR_WRONGVALUE;
  *camera = describe(*p, 10001 + static_cast<std::uint32_t>(p - profiles().data()), 0);
  return 0;
}

namespace {

// Runs body under the camera mutex only when the handle is registered and the camera is open and
// not closing; otherwise body does not run and the result is an invalid handle. The result is 0
// whatever body does, so body reports through captured outputs. The shared_ptr keeps the camera
// alive if it is unregistered meanwhile.
template <class F>
std::uint32_t on_camera(HANDLE handle, F&& body) {
  std::shared_ptr<Camera> cam = lookup(handle);
  if (!cam) return WEK_ERROR_INVALIDHANDLE;
  std::lock_guard<std::recursive_mutex> lock(cam->mutex);
  if (cam->closing || !cam->open) return WEK_ERROR_INVALIDHANDLE;
  body(*cam);
  return 0;
}

void clock_changed_everywhere() {
  // open_cameras returns a copy, so each camera mutex is taken while the registry mutex is not
  // held.
  for (auto& cam : open_cameras()) {
    std::lock_guard<std::recursive_mutex> lock(cam->mutex);
    cam->backend->clock_changed(*cam);
  }
}

}  // namespace

WEK_API std::uint32_t WEK_Sim_GetProfileCount() {
  return static_cast<std::uint32_t>(profiles().size());
}

WEK_API std::uint32_t WEK_Sim_GetProfileName(std::uint32_t index, char* name, std::uint32_t size) {
  if (index >= profiles().size() || name == nullptr || size == 0) return WEK_ERROR_WRONGVALUE;
  copy_text(profiles()[index].name, name, size);
  return 0;
}

// Cameras are closed first, so reset_cameras only drops closed cameras. The clock goes back to
// real time last.
WEK_API void WEK_Sim_Reset() {
  close_all_cameras();
  reset_routes();
  reset_cameras();
  clear_injections();
  clear_call_log();
  clock::set_manual(false, 0);
}

WEK_API void WEK_Sim_ClearCameras() { clear_cameras(); }

WEK_API std::uint32_t WEK_Sim_AddCamera(const char* profile, std::uint32_t serial, std::uint32_t ip,
                                        std::uint16_t* interface_type, std::uint16_t* number) {
  if (profile == nullptr) return WEK_ERROR_WRONGVALUE;
  const Profile* p = find_profile(profile);
  if (p == nullptr) return WEK_ERROR_WRONGVALUE;
  // Passes through the same validation as a described camera.
  const WEK_SimCamera described = describe(*p, serial, ip);
  return WEK_Sim_AddDescribedCamera(&described, interface_type, number);
}

WEK_API std::uint32_t WEK_Sim_AddDescribedCamera(const WEK_SimCamera* camera,
                                                 std::uint16_t* interface_type,
                                                 std::uint16_t* number) {
  // interface_type and number are optional outputs. Together they locate the camera through
  // find_camera.
  if (camera == nullptr || !description_ok(*camera)) return WEK_ERROR_WRONGVALUE;
  std::shared_ptr<Camera> cam = add_camera(*camera);
  if (interface_type != nullptr) *interface_type = cam->model.type.interfaceType;
  if (number != nullptr) *number = cam->number;
  return 0;
}

WEK_API void WEK_Sim_SetManualClock(int on, std::int64_t epoch_ns) {
  clock::set_manual(on != 0, epoch_ns);
  // Every open camera's schedule restarts from the new camera time.
  clock_changed_everywhere();
}

WEK_API void WEK_Sim_AdvanceClock(std::uint64_t ns) {
  // Does nothing on the real clock.
  if (!clock::manual()) return;
  const std::int64_t now = clock::advance(ns);
  for (auto& cam : open_cameras()) {
    std::lock_guard<std::recursive_mutex> lock(cam->mutex);
    // Each open camera that is not closing is brought to the new time in turn, on the caller's
    // thread. Images due by then are made here.
    if (cam->open && !cam->closing) cam->backend->advance(*cam, now);
  }
}

WEK_API std::uint32_t WEK_Sim_InjectResult(const char* function, std::uint32_t result,
                                           std::uint32_t count) {
  if (function == nullptr) return WEK_ERROR_WRONGVALUE;
  // A count of 0 removes the injection for that function.
  inject(function, result, count);
  return 0;
}

WEK_API std::uint32_t WEK_Sim_FailImage(HANDLE camera, std::uint32_t image, std::uint32_t status) {
  return on_camera(camera, [&](Camera& cam) {
    // Status 0 records a lost image. image is matched against the 1-based number the backend
    // restarts at each recording start.
    cam.fail_images[image] = status != 0 ? status : WEK_ERROR_DRIVER_BUFFER_LOSTIMAGE;
  });
}

WEK_API std::uint32_t WEK_Sim_DropImage(HANDLE camera, std::uint32_t image) {
  return on_camera(camera, [&](Camera& cam) { cam.drop_images.insert(image); });
}

WEK_API std::uint32_t WEK_Sim_SetHealth(HANDLE camera, std::uint32_t warnings, std::uint32_t errors,
                                        std::uint32_t status) {
  return on_camera(camera, [&](Camera& cam) {
    cam.health_warnings = warnings;
    cam.health_errors = errors;
    cam.health_status = status;
  });
}

WEK_API std::uint32_t WEK_Sim_SetTemperature(HANDLE camera, std::int16_t sensor_tenths,
                                             std::int16_t camera_temp, std::int16_t power) {
  return on_camera(camera, [&](Camera& cam) {
    cam.temperature_set = true;
    cam.sensor_temp = sensor_tenths;
    cam.camera_temp = camera_temp;
    cam.power_temp = power;
  });
}

WEK_API std::uint32_t WEK_Sim_SetScene(HANDLE camera, std::uint32_t scene, std::uint32_t level1,
                                       std::uint32_t level2) {
  // The follows-exposure flag is masked off for the range check but kept in the stored scene.
  const std::uint32_t kind = scene & ~WEK_SIM_SCENE_FOLLOWS_EXPOSURE;
  if (kind > WEK_SIM_SCENE_SPLIT) return WEK_ERROR_WRONGVALUE;
  return on_camera(camera, [&](Camera& cam) { cam.scene = Scene{scene, level1, level2}; });
}

WEK_API std::uint32_t WEK_Sim_SetReadBackFault(HANDLE camera, std::uint32_t fault,
                                               std::uint32_t status, std::uint64_t delay_ns,
                                               std::uint32_t count) {
  if (fault > WEK_SIM_READBACK_LATE) return WEK_ERROR_WRONGVALUE;
  return on_camera(camera, [&](Camera& cam) {
    // A fault of 0 stores a count of 0, so it applies to no read-back.
    cam.readback_fault = ReadBackFault{fault, status, delay_ns, fault == 0 ? 0 : count};
  });
}

WEK_API std::uint32_t WEK_Sim_GetQueuedBufferCount(HANDLE camera, std::uint32_t* count) {
  if (count == nullptr) return WEK_ERROR_WRONGVALUE;
  return on_camera(camera, [&](Camera& cam) {
    *count = static_cast<std::uint32_t>(cam.backend->queued_all(cam));
  });
}

WEK_API std::uint32_t WEK_Sim_GetQueuedReadBacks(HANDLE camera, std::uint32_t* images,
                                                 std::uint32_t size, std::uint32_t* count) {
  if (count == nullptr || (images == nullptr && size != 0)) return WEK_ERROR_WRONGVALUE;
  return on_camera(camera, [&](Camera& cam) {
    const std::vector<std::uint32_t> queued = cam.backend->queued_readbacks(cam);
    *count = static_cast<std::uint32_t>(queued.size());
    for (std::size_t n = 0; n < queued.size() && n < size; ++n) images[n] = queued[n];
  });
}

WEK_API std::uint32_t WEK_Sim_GetReadBacksAsked(HANDLE camera, std::uint32_t* images,
                                                std::uint32_t size, std::uint32_t* count) {
  if (count == nullptr || (images == nullptr && size != 0)) return WEK_ERROR_WRONGVALUE;
  return on_camera(camera, [&](Camera& cam) {
    const std::vector<std::uint32_t> asked = cam.backend->readbacks_asked(cam);
    *count = static_cast<std::uint32_t>(asked.size());
    for (std::size_t n = 0; n < asked.size() && n < size; ++n) images[n] = asked[n];
  });
}

WEK_API std::uint32_t WEK_Sim_SetImagesWaitForBuffers(HANDLE camera, int on) {
  // While on, up to kMaxWaitingImages images wait for buffers.
  return on_camera(camera, [&](Camera& cam) { cam.images_wait = on != 0; });
}

WEK_API std::uint32_t WEK_Sim_SetSaturationExposure(HANDLE camera, std::uint64_t ns) {
  return on_camera(camera, [&](Camera& cam) { cam.saturation_ns = ns; });
}

WEK_API std::uint32_t WEK_Sim_SetMetaDataMode(HANDLE camera, std::uint16_t mode) {
  // Only 0 and 1 are accepted.
  if (mode > 1) return WEK_ERROR_WRONGVALUE;
  return on_camera(camera, [&](Camera& cam) { cam.set<std::uint16_t>(rec::metadataMode, mode); });
}

WEK_API std::uint32_t WEK_Sim_GetImageCount(HANDLE camera, std::uint32_t* count) {
  if (count == nullptr) return WEK_ERROR_WRONGVALUE;
  return on_camera(camera, [&](Camera& cam) { *count = cam.backend->images_made(cam); });
}

WEK_API std::uint32_t WEK_Sim_GetCallLog(char* text, std::uint32_t size) {
  std::string log = call_log();
  copy_text(log, text, size);
  // The return value is the full log length, whatever size is.
  return static_cast<std::uint32_t>(log.size());
}

WEK_API void WEK_Sim_ClearCallLog() { clear_call_log(); }
