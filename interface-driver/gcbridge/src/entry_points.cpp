#include "entry_points.h"

#include <cstring>
#include <memory>
#include <shared_mutex>
#include <string>

#include "attach.h"
#include "codes.h"
#include "driver.h"
#include "settings.h"
#include "telegram.h"
#include "wek/ifdrv/interface_driver.h"
#include "wek/logging/logging.h"
#include "wek/platform/event.h"

namespace gcbridge::entry {
namespace {

constexpr char kSeparator[] = "==================================================================";
static_assert(sizeof(kSeparator) == 67);

void separator(std::uint32_t flags = 0x2) { log_printf(flags, 0, "%s", kSeparator); }

std::uint32_t logHandle(HANDLE h) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h));
}

struct Target {
  std::shared_ptr<Driver> driver;
  std::shared_ptr<Device> device;
  CallGate::Pass pass;  // left before the device reference goes
};

// The steps every entry point that takes a HANDLE begins with. The shared pointers in
// `target` keep the Driver and the Device alive until the entry point returns, and its pass
// keeps the device open: a close waits for the call, and a device whose close has begun
// takes no new call.
std::uint32_t commonSteps(const char* fn, HANDLE handle, Target& target) {
  target.driver = Driver::instance();
  if (!handle) {
    log_printf(0x1, 0, "%s: failed, because HANDLE is nullptr.", fn);
    return kErrNullHandle;
  }
  target.device = target.driver->getDevice(handle);
  if (target.device) target.pass = target.device->enterCall();
  if (!target.pass) {
    log_printf(0x1, logHandle(handle), "%s: failed, because HANDLE is not available in driver.", fn);
    return kErrNoDriver;
  }
  const std::int32_t status = target.device->getAccessStatus();
  if (!accessAllowed(status)) {
    log_printf(0x1, logHandle(handle), "%s: No access. GenTL::DEVICE_ACCESS_STATUS: %d", fn, status);
    return kErrNoDriver;
  }
  return kOk;
}

// The active stream of a device that passed the common steps.
std::shared_ptr<DataStream> streamOf(const char* fn, const Device& device) {
  auto stream = device.activeStream();
  if (!stream) log_printf(0x1, logHandle(device.handle()), "%s: no active DataStream.", fn);
  return stream;
}

template <typename Match>
std::shared_ptr<Device> findInSystem(SystemTLI& system, Match&& match) {
  std::lock_guard<std::mutex> systemGuard(system.mutex());
  for (auto& [interfaceId, iface] : system.interfaces()) {
    std::lock_guard<std::mutex> interfaceGuard(iface->mutex());
    for (auto& [deviceId, device] : iface->devices())
      if (match(*device)) return device;
  }
  return nullptr;
}

// The producer file name of the caller's open record; nothing when there is no record or
// its name pointer is null.
const char* producerFromOpenStruct(const void* openStruct) {
  if (!openStruct) return nullptr;
  const char* name = nullptr;
  std::memcpy(&name, static_cast<const std::uint8_t*>(openStruct) + wek::driver::kOpenStructProducerOffset,
              sizeof name);
  return name;
}

}  // namespace

std::uint32_t openCam(std::uint32_t number, HANDLE* handle) {
  log_printf(0x2, 0, "Open_Cam: num %d, HANDLE 0x%x", static_cast<int>(number),
             handle ? logHandle(*handle) : 0u);
  return openCamExt(number, handle, nullptr);
}

std::uint32_t openCamExt(std::uint32_t number, HANDLE* handle, const void* openStruct) {
  if (!handle) {
    log_printf(0x1, 0, "Open_Cam_Ext: failed, because HANDLE is nullptr.");
    return kErrNullHandle;
  }
  // 1. and 2. The producer: the caller's, else the settings file's.
  std::string producer = SettingsFile(settingsFilePath())
                             .readAndWriteBack(kSectionConfig, kKeyProducerName, kDefaultProducerName);
  if (const char* fromCaller = producerFromOpenStruct(openStruct)) {
    producer = fromCaller;
    log_printf(0x2, 0, "Open_Cam_Ext: num: %d, cti_name: %s from %s", static_cast<int>(number),
               producer.c_str(), "TQ5_OpenStruct");
  } else {
    log_printf(0x20, 0, "Open_Cam_Ext: num: %d, cti_name: %s from %s", static_cast<int>(number),
               producer.c_str(), "ini");
  }

  // 3. The producer's system. A last close cannot delete the Driver while this open runs.
  std::shared_lock<std::shared_mutex> openRuns(Driver::lifecycleMutex());
  std::shared_ptr<Driver> driver = Driver::instance();
  std::shared_ptr<SystemTLI> system = driver->getSystem(producer);
  if (!system) {
    log_printf(0x1, 0, "Open_Cam_Ext: open TLI system failed. cti_name: %s", producer.c_str());
    separator();
    return kErrNoDriver;
  }

  // 4. Fresh interface and device lists.
  system->updateInterfaces();
  {
    std::lock_guard<std::mutex> systemGuard(system->mutex());
    for (auto& [interfaceId, iface] : system->interfaces()) iface->updateDeviceMap();
  }

  // 5. Re-open of the camera the handle names.
  if (HANDLE requested = *handle) {
    auto device = findInSystem(*system, [requested](const Device& d) { return d.handle() == requested; });
    if (!device) {
      log_printf(0x1, 0, "Open_Cam_Ext: reopen failed, because HANDLE is not available in driver.");
      separator();
      return kErrNoDriver;
    }
    if (device->deviceNumber() != number) {
      log_printf(0x1, 0, "Open_Cam_Ext: reopen failed, because HANDLE does not match device number");
      separator();
      return kErrNullHandle;
    }
    const std::int32_t count = device->addOpen();
    if (count == 0) {
      log_printf(0x1, 0, "Open_Cam_Ext: reopen failed, because HANDLE is not available in driver.");
      separator();
      return kErrNoDriver;
    }
    log_printf(0x2, 0, "Open_Cam_Ext: reopen device num %d, open_count %d", static_cast<int>(number),
               static_cast<int>(count));
    separator();
    return kOk;
  }

  // 6. A new open: the number must not be open already.
  if (auto device = findInSystem(*system, [number](const Device& d) { return d.deviceNumber() == number; })) {
    if (device->openCount() != 0) {
      log_printf(0x2, 0, "Open_Cam_Ext: device num %d already in use, open_count %d",
                 static_cast<int>(number), static_cast<int>(device->openCount()));
      separator();
      return kErrAlreadyOpen;
    }
    log_printf(0x1, 0, "Open_Cam_Ext: device num %d available but not open, open_count %d",
               static_cast<int>(number), static_cast<int>(device->openCount()));
  }

  // 7. Open the first free device.
  HANDLE opened = system->openDevice(number, producer);
  if (!opened) {
    log_printf(0x2, 0, "Open_Cam_Ext: Open device num %d failed: WEK_ERROR_DRIVER_NODRIVER.",
               static_cast<int>(number));
    separator();
    return kErrNoDriver;
  }

  // 8. The caller's handle, and the device's access status.
  *handle = opened;
  auto device = driver->getDevice(opened);
  if (!device) {
    log_printf(0x20, 0, "Open_Cam_Ext: Open device failed.");
    separator(0x20);
    return kErrOpenFailed;
  }
  const std::int32_t status = device->getAccessStatus();
  if (!accessAllowed(status)) {
    log_printf(0x1, logHandle(opened), "Open_Cam_Ext: No access. GenTL::DEVICE_ACCESS_STATUS: %d", status);
    // A camera the caller cannot use is not left open and locked: close it again and hand
    // back no handle.
    device->close();
    *handle = nullptr;
    return kErrNoDriver;
  }

  // 9. One more user of the log writer thread.
  init_logthread(static_cast<int>(number));
  log_printf(0x2, logHandle(opened), "Open_Cam_Ext: done.");
  separator();
  return kOk;
}

std::uint32_t closeCam(HANDLE* handle) {
  auto driver = Driver::instance();
  if (!handle || !*handle) {
    log_printf(0x1, 0, "Close_Cam: close failed, because HANDLE is nullptr.");
    separator();
    return kErrNullHandle;
  }
  auto device = driver->getDevice(*handle);
  CallGate::Pass pass;
  if (device) pass = device->enterCall();
  if (!pass) {
    log_printf(0x1, logHandle(*handle), "Close_Cam: closing failed, because HANDLE is not available in driver.");
    separator();
    return kErrNoDriver;
  }
  const std::int32_t status = device->getAccessStatus();
  if (!accessAllowed(status)) {
    log_printf(0x1, logHandle(*handle), "Close_Cam: No access. GenTL::DEVICE_ACCESS_STATUS: %d", status);
    return kErrNoDriver;
  }
  // The close waits for every call inside the device, this one included: leave first.
  pass.leave();
  HANDLE remaining = nullptr;
  if (!device->closeUser(remaining)) {
    // Another thread's close came first.
    log_printf(0x1, logHandle(*handle), "Close_Cam: closing failed, because HANDLE is not available in driver.");
    separator();
    return kErrNoDriver;
  }
  *handle = remaining;
  if (driver->NumOpenDevices() == 0) {
    device.reset();
    driver->releaseWhenUnused();
  }
  log_printf(0x2, 0, "Close_Cam: done.");
  separator();
  exit_logthread_t(500);
  return kOk;
}

std::uint32_t checkDeviceAvailability(std::uint32_t number) {
  if (number == kNoDeviceNumber) {
    log_printf(0x1, 0, "Check_Device_Availability: wrong device number %d", static_cast<int>(number));
    return kErrWrongParameter;
  }
  auto driver = Driver::instance();
  auto device = driver->getDeviceByNumber(number);
  CallGate::Pass pass;
  if (device) pass = device->enterCall();
  if (!pass) {
    log_printf(0x1, 0, "Check_Device_Availability: failed, because HANDLE is not available in driver.");
    return kErrNoDriver;
  }
  const std::int32_t status = device->getAccessStatus();
  log_printf(0x20, 0, "Check_Device_Availability: Access status: %d (GenTL::DEVICE_ACCESS_STATUS)", status);
  if (!accessAllowed(status)) {
    log_printf(0x1, 0, "Check_Device_Availability: Access status: %d (GenTL::DEVICE_ACCESS_STATUS)", status);
    return kErrNoAccess;
  }
  return kOk;
}

std::uint32_t controlCommand(HANDLE handle, const void* request, std::uint32_t sizeIn,
                             void* response, std::uint32_t sizeOut) {
  Target t;
  if (auto r = commonSteps("Control_Command", handle, t)) return r;
  if (!request || !response) {
    log_printf(0x1, logHandle(handle), "Control_Command: no telegram buffer");
    return kErrWrongParameter;
  }
  const auto* in = static_cast<const std::uint8_t*>(request);
  if (auto r = telegram::checkSizes(in, sizeIn, sizeOut)) return r;
  return telegram::callTeleJumpFnc(*t.device, telegram::Request{in, sizeIn},
                                   telegram::Output{static_cast<std::uint8_t*>(response), sizeOut});
}

std::uint32_t setTimeouts(HANDLE handle, const std::uint32_t* values, std::uint32_t size) {
  Target t;
  if (auto r = commonSteps("Set_Timeouts", handle, t)) return r;
  if (size >= 8) {
    if (!values) return kErrWrongParameter;
    t.device->setImageTimeout(values[1]);
  }
  return kOk;
}

std::uint32_t getGenerationCount(HANDLE handle, std::uint32_t* count) {
  Target t;
  if (auto r = commonSteps("Get_Generation_Count", handle, t)) return r;
  if (!count) return kErrWrongParameter;
  *count = static_cast<std::uint32_t>(t.device->openCount());
  return kOk;
}

std::uint32_t getImageQueued(HANDLE handle, std::uint32_t timeoutMs, std::uint32_t segment, std::uint32_t first,
                             std::uint32_t last, std::uint32_t reserved, void* buffer, std::uint32_t size) {
  std::uint32_t status = 0;
  return getImageQueued(handle, timeoutMs, segment, first, last, reserved, buffer, size, status);
}

std::uint32_t getImageQueued(HANDLE handle, std::uint32_t timeoutMs, std::uint32_t, std::uint32_t, std::uint32_t,
                             std::uint32_t, void* buffer, std::uint32_t size, std::uint32_t& status) {
  Target t;
  if (auto r = commonSteps("Get_Image_Queued", handle, t)) return r;
  // The acquisition thread writes into the buffer: a missing one is refused here, as
  // Set_Image_Buffer refuses it.
  if (!buffer) {
    log_printf(0x1, logHandle(handle), "Get_Image_Queued: Wrong Handle for buf");
    return kErrNullBuffer;
  }
  auto stream = streamOf("Get_Image_Queued", *t.device);
  if (!stream) return kErrNoDriver;
  HANDLE event = wek::platform::create_event(/*manual_reset=*/true, /*initially_set=*/false);
  if (!event) {
    log_printf(0x1, logHandle(handle), "Get_Image_Queued: cannot create Event");
    return kErrCreateEvent;
  }
  if (timeoutMs == 0) timeoutMs = t.device->imageTimeout();
  log_printf(0x4, logHandle(handle), "Get_Image_Queued.");

  // Recording while the call waits (the first of several calls at once remembers the state
  // from before).
  stream->beginImageCall();

  // A stream that does not run (camera not armed) queues nothing: the wait then takes the
  // whole time-out. A buffer the stream refused because it stopped meanwhile has ended
  // already. A close of the device ends the wait at once.
  status = 0;
  t.device->queueImageBuffer(event, buffer, size, &status);
  const HANDLE waitFor[2] = {event, t.device->closingEvent()};
  const auto waited = wek::platform::wait_for_any(waitFor, timeoutMs);

  // This call's buffer is out of the stream before its status word goes away: the last call
  // out stops streaming (every buffer still queued ends, also when a close or a cancel on
  // another thread stopped the stream first); one that leaves while another call waits
  // takes back only its own buffer.
  stream->endImageCall(event, &status);
  const bool finished = wek::platform::wait_for(event, 0) == wek::platform::WaitResult::signaled;
  wek::platform::close_event(event);
  if (waited.result != wek::platform::WaitResult::signaled) return kErrImageTimeout;
  if (waited.index != 0 && !finished) return kStatusCancelled;  // the device is closing
  return status;
}

std::uint32_t setImageBuffer(HANDLE handle, HANDLE event, std::uint32_t, std::uint32_t first,
                             std::uint32_t last, std::uint32_t, void* buffer, std::uint32_t size,
                             std::uint32_t* status) {
  Target t;
  if (auto r = commonSteps("Set_Image_Buffer", handle, t)) return r;
  if (!event) {
    log_printf(0x1, logHandle(handle), "Set_Image_Buffer: Wrong Handle for hEvent");
    return kErrWrongParameter;
  }
  if (!buffer) {
    log_printf(0x1, logHandle(handle), "Set_Image_Buffer: Wrong Handle for buf");
    return kErrNullBuffer;
  }
  if (first != 0 && first != last) {
    log_printf(0x1, logHandle(handle), "Set_Image_Buffer: Wrong values just streaming. start == end == 0");
    return kErrWrongParameter;
  }
  return t.device->setImageBuffer(event, buffer, size, status);
}

std::uint32_t cancelImages(HANDLE handle) {
  Target t;
  if (auto r = commonSteps("Cancel_Images", handle, t)) return r;
  if (auto stream = t.device->activeStream()) stream->stopStreaming();
  return kOk;
}

std::uint32_t getPendingBuffer(HANDLE handle, std::uint32_t* count) {
  Target t;
  if (auto r = commonSteps("Get_Pending_Buffer", handle, t)) return r;
  if (!count) return kErrWrongParameter;
  auto stream = t.device->activeStream();
  *count = stream ? static_cast<std::uint32_t>(stream->queue().size()) : 0;
  return kOk;
}

std::uint32_t setImageParameters(HANDLE handle, const void* record, std::uint32_t size) {
  Target t;
  if (auto r = commonSteps("Set_Image_Parameters", handle, t)) return r;
  auto stream = streamOf("Set_Image_Parameters", *t.device);
  if (!stream) return kErrNoDriver;
  if (stream->isStreaming()) {
    log_printf(0x1, logHandle(handle), "Set_Image_Parameters: failed, because camera is streaming.");
    return kErrStreaming;
  }
  if (size != sizeof(wek::driver::IMAGE_SIZE_PARAM)) {
    log_printf(0x1, logHandle(handle), "Set_Image_Parameters: wrong size");
    return kErrWrongSize;
  }
  if (!record) return kErrWrongParameter;
  const auto* bytes = static_cast<const std::uint8_t*>(record);
  const std::uint32_t width = telegram::getU32(bytes);
  const std::uint32_t height = telegram::getU32(bytes + 4);
  const std::uint32_t result = t.device->setImageParameters(width, height);
  log_printf(0x8, logHandle(handle), "Set_Image_Parameters: width: %d, height: %d, returned %d.",
             static_cast<int>(width), static_cast<int>(height), static_cast<int>(result));
  return result;
}

std::uint32_t getImageTransferMode(HANDLE handle, void* record, std::uint32_t size) {
  Target t;
  if (auto r = commonSteps("Get_Image_Transfer_Mode", handle, t)) return r;
  if (size != sizeof(wek::driver::IMAGE_TRANSFER_MODE_PARAM)) {
    log_printf(0x1, logHandle(handle), "Get_Image_Transfer_Mode: wrong size");
    return kErrWrongParameter;
  }
  if (!record) return kErrWrongParameter;
  auto stream = t.device->activeStream();
  const auto width = static_cast<std::uint16_t>(stream ? stream->width() : 0);
  const auto height = static_cast<std::uint16_t>(stream ? stream->height() : 0);
  auto* out = static_cast<std::uint8_t*>(record);
  std::memset(out, 0, sizeof(wek::driver::IMAGE_TRANSFER_MODE_PARAM));
  telegram::putU16(out + 0, static_cast<std::uint16_t>(sizeof(wek::driver::IMAGE_TRANSFER_MODE_PARAM)));
  telegram::putU16(out + 2, wek::driver::IMAGE_TRANSFER_MODE_STANDARD);
  telegram::putU16(out + 4, width);
  telegram::putU16(out + 6, height);
  telegram::putU16(out + 8, width);
  telegram::putU16(out + 10, height);
  return kOk;
}

void getVersion(int* major, int* minor, int* patch, int* build) {
  if (major) *major = 1;
  if (minor) *minor = 6;
  if (patch) *patch = 0;
  if (build) *build = 0;
}

}  // namespace gcbridge::entry
