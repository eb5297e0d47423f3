/*
 * Implements the exported camera entry points on top of the Driver. Each checks its arguments,
 * turns the caller's handle into a device key, and calls the Driver or the Device. Handle-taking
 * calls here go through deviceFor, which rejects null, unknown or inaccessible handles first.
 * Open_Cam_Ext and Close_Cam keep open counts, the log writer thread and the Driver's lifetime in
 * step: an accessible new open starts the log thread, and releasing the last open camera shuts the
 * Driver down and stops the thread. Discovery reruns before opening, listing or forcing an IP, so
 * those calls see current cameras.
 */
#include "entry_points.h"

#include <arpa/inet.h>

#include <cstring>
#include <mutex>

#include "codes.h"
#include "gvcp.h"
#include "telegram_channel.h"
#include "wek/ifdrv/interface_driver.h"
#include "wek/logging/logging.h"

namespace wek::gvlink::entry {
namespace {

// A handle is the device key carried in a pointer-sized value; openCamExt builds handles the same
// way.
std::uint64_t keyOf(HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// The low 32 bits of the key, used only as the log handle.
std::uint32_t lh(HANDLE handle) { return static_cast<std::uint32_t>(keyOf(handle)); }

// The log writer thread's user count is not guarded by the logging library: opens and
// closes on different threads take their turn here.
std::mutex& logThreadUsers() {
  static std::mutex users;
  return users;
}

// Written after a close and after a failed open, to mark the end of that sequence in the log.
constexpr char kSeparator[] = "==================================================================";

}  // namespace

std::shared_ptr<Device> deviceFor(const char* name, HANDLE handle, std::uint32_t& result) {
  // The Driver is created here even when the handle then turns out to be null.
  auto driver = Driver::instance();
  if (!handle) {
    log_printf(0x1, 0, "%s: failed, because HANDLE is nullptr.", name);
    result = kErrNullHandle;
    return nullptr;
  }
  auto device = driver->getDevice(keyOf(handle));
  if (!device) {
    log_printf(0x1, lh(handle), "%s: failed, because HANDLE is not available in driver.", name);
    result = kErrNoDriver;
    return nullptr;
  }
  if (!device->getAccess()) {
    // Two callers get the shorter message, but every caller gets kErrNoAccess.
    const bool shortText = std::strcmp(name, "Control_Command") == 0 || std::strcmp(name, "Set_Timeouts") == 0;
    log_printf(0x1, lh(handle), shortText ? "%s: No access." : "%s: Device not available", name);
    result = kErrNoAccess;
    return nullptr;
  }
  result = kOk;
  return device;
}

std::uint32_t openCamExt(std::uint32_t number, HANDLE* handle, const void* openStruct) {
  if (!handle) {
    log_printf(0x1, 0, "Open_Cam_Ext: failed, because (HANDLE*) is nullptr.");
    return kErrNullHandle;
  }
  std::uint32_t address = 0;
  if (openStruct) {
    // The open structure holds the IP in host order at a fixed offset. memcpy avoids an unaligned
    // read, and htonl turns the value into the network order the Driver stores; 0 means no
    // specific IP.
    std::uint32_t hostOrder = 0;
    std::memcpy(&hostOrder, static_cast<const std::uint8_t*>(openStruct) + wek::driver::kOpenStructIpAddressOffset,
                sizeof hostOrder);
    if (hostOrder != 0) {
      address = htonl(hostOrder);
      log_printf(0x2, 0, "Open_Cam_Ext: open cam with specific IP: %s", gvcp::ipText(address).c_str());
    }
  }
  auto driver = Driver::instance();
  // Discovery runs first, so the lookups below see cameras that appeared since the last pass.
  driver->updateDeviceList();
  // A non-zero incoming handle is a reopen. It must name a known camera, match the given IP if
  // there is one, and match the number; it then only raises the open count.
  if (*handle) {
    auto device = driver->getDevice(keyOf(*handle));
    if (!device) {
      log_printf(0x1, lh(*handle), "Open_Cam_Ext: reopen failed, because HANDLE is not available in driver.");
      return kErrNoDriver;
    }
    if (address != 0 && driver->getDeviceByAddress(address) != device) {
      log_printf(0x1, lh(*handle), "Open_Cam_Ext: reopen failed, because HANDLE does not match IP address");
      return kErrNoDriver;
    }
    if (device->number() != number) {
      log_printf(0x1, lh(*handle), "Open_Cam_Ext: reopen failed, because HANDLE does not match device number");
      // A number mismatch reports kErrNullHandle, unlike the two checks above.
      return kErrNullHandle;
    }
    const std::int32_t count = device->addOpen();
    log_printf(0x2, lh(*handle), "Open_Cam_Ext: reopen device num %d, open_count %d", static_cast<int>(number), count);
    return kOk;
  }
  // On a fresh open, any camera already holding this number refuses, opened or not; the log tells
  // the two cases apart.
  if (auto existing = driver->getDeviceByNumber(number)) {
    const auto info = existing->info();
    if (existing->openCount() > 0)
      log_printf(0x1, 0, "Open_Cam_Ext: device num %d already in use, open_count %d", static_cast<int>(number),
                 existing->openCount());
    else
      log_printf(0x1, 0, "Open_Cam_Ext: device num %d (num: %d, IP: %s) available but not open, open_count %d",
                 static_cast<int>(number), static_cast<int>(existing->number()),
                 gvcp::ipText(info->deviceAddress).c_str(), existing->openCount());
    return kErrInUse;
  }
  // A camera at the requested IP that this process already has open is refused here, because
  // openDevice would pick it whatever its count.
  if (address != 0) {
    if (auto byAddress = driver->getDeviceByAddress(address); byAddress && byAddress->openCount() > 0) {
      log_printf(0x1, 0, "Open_Cam_Ext: device with IP %s already in use, open_count %d",
                 gvcp::ipText(address).c_str(), byAddress->openCount());
      return kErrInUse;
    }
  }
  const std::uint64_t key = driver->openDevice(number, address);
  if (key == 0) {
    log_printf(0x1, 0, "Open_Cam_Ext: Open device num %d failed: WEK_ERROR_DRIVER_NODRIVER.", static_cast<int>(number));
    log_printf(0x2, 0, "%s", kSeparator);
    return kErrNoDriver;
  }
  *handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(key));
  auto device = driver->getDevice(key);
  if (!device) {
    log_printf(0x1, lh(*handle), "Open_Cam_Ext: Open device failed: No device registered after open: WEK_ERROR_DRIVER_NOTINIT");
    return kErrInUse;
  }
  // Access is checked only after opening. The log thread starts only for an accessible camera,
  // under the mutex that also guards its stop in closeCam.
  if (device->getAccess()) {
    {
      std::lock_guard<std::mutex> guard(logThreadUsers());
      init_logthread(static_cast<int>(number));
    }
    log_printf(0x2, lh(*handle), "Open_Cam_Ext: done.");
    return kOk;
  }
  log_printf(0x1, lh(*handle), "Open_Cam_Ext: Device not available");
  *handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(device->close()));
  // If nothing else is open, the Driver is dropped as well.
  if (driver->NumOpenDevices() == 0) {
    Driver::shutdown();
    log_printf(0x2, 0, "Open_Cam_Ext: reset and close Driver.");
  }
  return kErrNoAccess;
}

std::uint32_t closeCam(HANDLE* handle) {
  if (!handle) {
    log_printf(0x1, 0, "Close_Cam: close failed, because (HANDLE*) is nullptr.");
    return kErrNullHandle;
  }
  auto driver = Driver::instance();
  if (!*handle) {
    log_printf(0x1, 0, "Close_Cam: close failed, because HANDLE is nullptr.");
    return kErrNullHandle;
  }
  auto device = driver->getDevice(keyOf(*handle));
  if (!device) {
    log_printf(0x1, lh(*handle), "Close_Cam: closing failed, because HANDLE is not available in driver.");
    return kErrNoDriver;
  }
  // Only a camera this process has open can be closed. The close asks nothing of the camera:
  // one that stopped answering is released all the same (what it could not be told is
  // logged; its heartbeat time-out frees its side), and the handle with everything it holds
  // goes with it.
  if (device->openCount() <= 0) {
    log_printf(0x1, lh(*handle), "Close_Cam: Device not available");
    return kErrNoAccess;
  }
  const std::uint64_t key = keyOf(*handle);
  // The sum of open counts is 1 only when this camera is open once and no other camera is open. So
  // this close releases the last camera: the handle is cleared and the Driver shut down.
  if (driver->NumOpenDevices() == 1) {
    device->close();
    *handle = nullptr;
    Driver::shutdown();
    log_printf(0x2, key, "Close_Cam: reset and close Driver.");
  } else {
    *handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(device->close()));
  }
  log_printf(0x2, key, "Close_Cam: done.");
  log_printf(0x2, key, "%s", kSeparator);
  // A handle cleared by either branch means this close ended the camera's use, so the log writer
  // thread is stopped, under the same mutex as its start.
  if (!*handle) {
    std::lock_guard<std::mutex> guard(logThreadUsers());
    exit_logthread_t(500);
  }
  return kOk;
}

std::uint32_t checkDeviceAvailability(std::uint32_t number) {
  // kNoDeviceNumber is the only value refused up front; any other number is looked up.
  if (number == kNoDeviceNumber) {
    log_printf(0x1, 0, "Check_Device_Availability: failed. num too high: %d < %d", static_cast<int>(number),
               static_cast<int>(kNoDeviceNumber));
    return kErrWrongParameter;
  }
  auto device = Driver::instance()->getDeviceByNumber(number);
  if (!device) {
    log_printf(0x1, 0, "Check_Device_Availability: failed, because num %d is not available in driver.",
               static_cast<int>(number));
    return kErrNoDriver;
  }
  // A known but inaccessible camera is refused without a log line.
  if (!device->getAccess()) return kErrNoAccess;
  log_printf(0x4, device->key(), "Check_Device_Availability: Device %d available.", static_cast<int>(number));
  return kOk;
}

std::uint32_t getDeviceList(void* list, std::uint64_t* size) {
  // The size is both the room given and the room needed; a list pointer is needed for any
  // room above 0.
  if (!size) {
    log_printf(0x1, 0, "Get_Device_List: failed, because the size pointer is nullptr.");
    return kErrWrongParameter;
  }
  if (!list && *size != 0) {
    log_printf(0x1, 0, "Get_Device_List: failed, because the list pointer is nullptr.");
    return kErrWrongParameter;
  }
  auto driver = Driver::instance();
  driver->updateDeviceList();
  const auto records = driver->deviceInfos();
  const std::uint64_t room = *size;
  // Worked case: with room for 3 records and 5 found, *size becomes 5 records' worth, the first 3
  // in serial order are copied, and kErrBufferTooSmall is returned. Room 0 with a null list only
  // reports the needed size.
  const std::uint64_t needed = static_cast<std::uint64_t>(records.size()) * kDeviceInfoSize;
  *size = needed;
  const std::uint64_t fit = std::min<std::uint64_t>(room / kDeviceInfoSize, records.size());
  // The records are copied as one block of fit * kDeviceInfoSize bytes from the sorted vector.
  if (fit > 0) std::memcpy(list, records.data(), static_cast<std::size_t>(fit) * kDeviceInfoSize);
  return fit < records.size() ? kErrBufferTooSmall : kOk;
}

std::uint32_t forceDeviceIp(std::uint64_t key, std::uint32_t address, std::uint32_t mask,
                            std::uint32_t gateway) {
  auto driver = Driver::instance();
  // Discovery runs before the key check, even for a key of 0.
  driver->updateDeviceList();
  if (key == 0) {
    log_printf(0x1, 0, "Force_Device_IP: failed, because HANDLE is nullptr.");
    return kErrNullHandle;
  }
  auto device = driver->getDevice(key);
  if (!device) {
    log_printf(0x1, static_cast<std::uint32_t>(key), "Force_Device_IP: failed, because HANDLE is not available in driver.");
    return kErrNoDriver;
  }
  // A camera's IP is forced only when this process neither has access to it nor holds it open.
  if (device->getAccess()) {
    log_printf(0x1, static_cast<std::uint32_t>(key), "Force_Device_IP: failed, because device is already accessed-");
    return kErrNoAccess;
  }
  if (device->openCount() > 0) {
    log_printf(0x1, static_cast<std::uint32_t>(key), "Force_Device_IP: failed, because device is opened.");
    return kErrDeviceOpen;
  }
  // forceIP always returns 0; the outcome appears only in the log.
  return driver->forceIP(key, address, mask, gateway);
}

std::uint32_t setTimeouts(HANDLE handle, const std::uint32_t* values, std::uint32_t size) {
  std::uint32_t result = kOk;
  auto device = deviceFor("Set_Timeouts", handle, result);
  if (!device) return result;
  // A null array with size 0 sets nothing and succeeds.
  if (!values && size > 0) return kErrWrongParameter;
  // size counts bytes, and each complete 4-byte value sets one timeout. Size 8 sets the command
  // and image timeouts; size 12 also sets the transfer timeout.
  if (size > 3) device->setCommandTimeout(values[0]);
  if (size > 7) {
    device->imageTimeoutMs = values[1];
    log_printf(0x2, lh(handle), "Set_Timeouts: image timeout %d ms", static_cast<int>(values[1]));
  }
  if (size > 11) {
    device->transferTimeoutMs = values[2];
    log_printf(0x2, lh(handle), "Set_Timeouts: transfer timeout %d ms", static_cast<int>(values[2]));
  }
  return kOk;
}

std::uint32_t getGenerationCount(HANDLE handle, std::uint32_t* count) {
  std::uint32_t result = kOk;
  auto device = deviceFor("Get_Generation_Count", handle, result);
  if (!device) return result;
  if (!count) return kErrWrongParameter;
  *count = static_cast<std::uint32_t>(device->openCount());
  return kOk;
}

std::uint32_t controlCommand(HANDLE handle, const void* in, std::uint32_t sizeIn, void* out, std::uint32_t sizeOut) {
  std::uint32_t result = kOk;
  auto device = deviceFor("Control_Command", handle, result);
  if (!device) return result;
  // The request must be between 5 and 511 bytes, and both buffers must be present.
  if (!in || !out || sizeIn < 5 || sizeIn > 511) {
    log_printf(0x1, lh(handle), "Control_Command: wrong value size_in %d", static_cast<int>(sizeIn));
    return kErrWrongParameter;
  }
  // The first two bytes are the command code and the next two its length, read in host byte order;
  // memcpy avoids unaligned reads.
  std::uint16_t code = 0, length = 0;
  std::memcpy(&code, in, 2);
  std::memcpy(&length, static_cast<const std::uint8_t*>(in) + 2, 2);
  if (code == 0) {
    log_printf(0x1, lh(handle), "Control_Command: wrong value command in %d", code);
    return kErrWrongParameter;
  }
  // The declared length must lie in 5..511 and fit inside the bytes given; for example, sizeIn 20
  // with length 24 is refused.
  if (length < 5 || length > 511 || length > sizeIn) {
    log_printf(0x1, lh(handle), "Control_Command: wrong value command size in %d", code);
    return kErrWrongParameter;
  }
  // The reply buffer may be 5..512 bytes, one more than the request limit.
  if (sizeOut < 5 || sizeOut > 512) {
    log_printf(0x1, lh(handle), "Control_Command: wrong value size_out %d", static_cast<int>(sizeOut));
    return kErrWrongParameter;
  }
  const auto telegram = device->channels().telegram;
  if (!telegram) return kErrNoAccess;
  return telegram->controlCommand(in, sizeIn, out, sizeOut, kCommandTries);
}

std::uint32_t setImageBuffer(HANDLE handle, HANDLE event, std::uint32_t segment, std::uint32_t first,
                             std::uint32_t last, void* buffer, std::uint32_t size, std::uint32_t* status) {
  std::uint32_t result = kOk;
  auto device = deviceFor("Set_Image_Buffer", handle, result);
  if (!device) return result;
  if (!event) {
    log_printf(0x1, lh(handle), "Set_Image_Buffer: Wrong Handle for hEvent");
    return kErrWrongParameter;
  }
  if (!buffer || !status) {
    log_printf(0x1, lh(handle), "Set_Image_Buffer: Wrong Handle for buf");
    return kErrWrongParameter;
  }
  // With a non-zero segment, first and last must be equal; segment 0 accepts any range.
  if (segment != 0 && first != last) {
    log_printf(0x1, lh(handle), "Set_Image_Buffer: Wrong values just streaming. start == end == 0");
    return kErrWrongParameter;
  }
  return device->setImageBuffer(makeImageBuffer(event, segment, first, last, buffer, size, status));
}

std::uint32_t cancelImages(HANDLE handle) {
  std::uint32_t result = kOk;
  auto device = deviceFor("Cancel_Images", handle, result);
  if (!device) return result;
  log_printf(0x2, lh(handle), "Cancel_Images: cancel streaming.");
  // Without a stream channel there is nothing to stop, and the call still succeeds.
  if (const auto stream = device->channels().stream) stream->stopStreaming();
  return kOk;
}

std::uint32_t getPendingBuffer(HANDLE handle, std::uint32_t* count) {
  std::uint32_t result = kOk;
  auto device = deviceFor("Get_Pending_Buffer", handle, result);
  if (!device) return result;
  if (!count) return kErrWrongParameter;
  const auto stream = device->channels().stream;
  *count = stream ? static_cast<std::uint32_t>(stream->pendingBuffers()) : 0;
  return kOk;
}

std::uint32_t getImageTransferMode(HANDLE handle, void* record, std::uint32_t size) {
  std::uint32_t result = kOk;
  auto device = deviceFor("Get_Image_Transfer_Mode", handle, result);
  if (!device) return result;
  // The caller's record must be exactly the size of IMAGE_TRANSFER_MODE_PARAM, since it is filled
  // by a raw copy.
  if (!record || size != sizeof(wek::driver::IMAGE_TRANSFER_MODE_PARAM)) {
    log_printf(0x1, lh(handle), "Get_Image_Transfer_Mode: Wrong size of buffer for IMAGE_TRANSFER_MODE_PARAM");
    return kErrWrongSize;
  }
  const auto telegram = device->channels().telegram;
  if (!telegram) return kErrNoAccess;
  wek::driver::IMAGE_TRANSFER_MODE_PARAM mode{};
  std::uint16_t words = 0;
  // A non-zero code from the telegram channel is passed back unchanged, and the caller's record is
  // left untouched.
  if (const std::uint32_t r = telegram->getImageTransferMode(mode, words)) {
    log_printf(0x1, lh(handle), "Device::getImageTransferMode: Failed 0x%x", r);
    return r;
  }
  std::memcpy(record, &mode, sizeof mode);
  log_printf(0x8, lh(handle), "Device::getImageTransferMode: m:%d w:%d h:%d txw:%d txh:%d width_words:%d", mode.wMode,
             mode.wImageWidth, mode.wImageHeight, mode.wTxWidth, mode.wTxHeight, words);
  return kOk;
}

}  // namespace wek::gvlink::entry
