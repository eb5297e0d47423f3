#include "entry_points.h"

#include <arpa/inet.h>

#include <cstring>

#include "codes.h"
#include "gvcp.h"
#include "wek/ifdrv/interface_driver.h"
#include "wek/logging/logging.h"

namespace wek::gvlink::entry {
namespace {

std::uint64_t keyOf(HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

std::uint32_t lh(HANDLE handle) { return static_cast<std::uint32_t>(keyOf(handle)); }

constexpr char kSeparator[] = "==================================================================";

}  // namespace

std::shared_ptr<Device> deviceFor(const char* name, HANDLE handle, std::uint32_t& result) {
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
    std::uint32_t hostOrder = 0;
    std::memcpy(&hostOrder, static_cast<const std::uint8_t*>(openStruct) + wek::driver::kOpenStructIpAddressOffset,
                sizeof hostOrder);
    if (hostOrder != 0) {
      address = htonl(hostOrder);
      log_printf(0x2, 0, "Open_Cam_Ext: open cam with specific IP: %s", gvcp::ipText(address).c_str());
    }
  }
  auto driver = Driver::instance();
  driver->updateDeviceList();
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
      return kErrNullHandle;
    }
    // Re-opening needs an open device, and opening arrives with the control channel.
    return kErrNoAccess;
  }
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
  if (!device->getAccess()) {
    log_printf(0x1, lh(*handle), "Close_Cam: Device not available");
    return kErrNoAccess;
  }
  return kErrNoAccess;  // an open camera's close arrives with the device open
}

std::uint32_t checkDeviceAvailability(std::uint32_t number) {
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
  const std::uint64_t needed = static_cast<std::uint64_t>(records.size()) * kDeviceInfoSize;
  *size = needed;
  const std::uint64_t fit = std::min<std::uint64_t>(room / kDeviceInfoSize, records.size());
  if (fit > 0) std::memcpy(list, records.data(), static_cast<std::size_t>(fit) * kDeviceInfoSize);
  return fit < records.size() ? kErrBufferTooSmall : kOk;
}

std::uint32_t forceDeviceIp(std::uint64_t key, std::uint32_t address, std::uint32_t mask,
                            std::uint32_t gateway) {
  auto driver = Driver::instance();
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
  if (device->getAccess()) {
    log_printf(0x1, static_cast<std::uint32_t>(key), "Force_Device_IP: failed, because device is already accessed-");
    return kErrNoAccess;
  }
  if (device->openCount() > 0) {
    log_printf(0x1, static_cast<std::uint32_t>(key), "Force_Device_IP: failed, because device is opened.");
    return kErrDeviceOpen;
  }
  return driver->forceIP(key, address, mask, gateway);
}

std::uint32_t setTimeouts(HANDLE handle, const std::uint32_t* values, std::uint32_t size) {
  std::uint32_t result = kOk;
  auto device = deviceFor("Set_Timeouts", handle, result);
  if (!device) return result;
  if (!values && size > 0) return kErrWrongParameter;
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

std::uint32_t onOpenDevice(const char* name, HANDLE handle, bool pointersGiven) {
  std::uint32_t result = kOk;
  auto device = deviceFor(name, handle, result);
  if (!device) return result;
  if (!pointersGiven) return kErrWrongParameter;
  return kErrNoAccess;  // the channels that do this work arrive with the device open
}

}  // namespace wek::gvlink::entry
