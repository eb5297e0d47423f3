/*
 * Follows the GenTL producer's system and interface lists in two levels of maps keyed by ID
 * string. SystemTLI opens the transport layer through the module. updateInterfaces opens
 * interfaces newly listed by the producer and drops those that are gone, and
 * Interface::updateDeviceMap does the same for devices. openDevice walks both maps to open the
 * first device that is not already open. Each object guards its map with its own mutex, and each
 * destructor clears its map before closing its own handle.
 */
#include "system_tli.h"

#include <unordered_set>
#include <vector>

#include "wek/logging/logging.h"

namespace gcbridge {
using namespace GenTL;

namespace {

// The handle is cut to 32 bits and serves only as an identifier in log lines.
std::uint32_t logHandle(const void* h) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h));
}

// An ID query by index into a 1024-byte buffer, always terminated.
template <typename Query>
GC_ERROR queryId(Query&& query, std::string& id) {
  std::vector<char> buffer(kTextSize + 1, '\0');
  // The size given is one byte short of the buffer, and that last byte is set to zero afterwards,
  // so even an unterminated fill gives a bounded string. On an error `id` holds whatever was
  // written, possibly empty.
  size_t size = kTextSize;
  const GC_ERROR err = query(buffer.data(), &size);
  buffer[kTextSize] = '\0';
  id = buffer.data();
  return err;
}

}  // namespace

// Without a module, updateDeviceMap and the destructor do nothing, and no IFClose is made.
Interface::Interface(std::string interfaceId, HANDLE interfaceHandle)
    : id_(std::move(interfaceId)), handle_(interfaceHandle) {}

Interface::Interface(std::shared_ptr<GenTLModule> module, HANDLE interfaceHandle, std::string interfaceId)
    : module_(std::move(module)), id_(std::move(interfaceId)), handle_(interfaceHandle) {}

Interface::~Interface() {
  // The map's references to devices are dropped before IFClose on their interface.
  devices_.clear();
  if (!module_) return;
  if (module_->call(&GenTLFunctions::IFClose, handle_) != GC_ERR_SUCCESS)
    log_printf(0x1, logHandle(handle_), "Interface::~Interface: IFClose with Interface ID <%s> failed.", id_.c_str());
  log_printf(0x2, logHandle(handle_), "Interface::~Interface: Closed interface with ID <%s>", id_.c_str());
}

void Interface::updateDeviceMap() {
  if (!module_) return;
  std::lock_guard<std::mutex> guard(lock_);
  const std::uint32_t lh = logHandle(handle_);
  bool8_t changed = 0;
  // The last argument is the GenTL update timeout in milliseconds.
  GC_ERROR err = module_->call(&GenTLFunctions::IFUpdateDeviceList, handle_, &changed, std::uint64_t{100});
  if (err != GC_ERR_SUCCESS) {
    log_printf(0x1, lh, "Interface::updateDeviceMap: GC failed: %d.", err);
    return;
  }
  std::uint32_t count = 0;
  err = module_->call(&GenTLFunctions::IFGetNumDevices, handle_, &count);
  if (err != GC_ERR_SUCCESS) {
    log_printf(0x1, lh, "Interface::updateDeviceMap: GC failed: %d.", err);
    return;
  }
  // IDs listed in this pass; a map entry missing from it is erased below. An ID query that fails
  // leaves its device out of this set, so a device already in the map at that index is erased as
  // well.
  std::unordered_set<std::string> seen;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string id;
    err = queryId([&](char* b, size_t* s) { return module_->call(&GenTLFunctions::IFGetDeviceID, handle_, i, b, s); }, id);
    if (err != GC_ERR_SUCCESS) {
      log_printf(0x1, lh, "Interface::updateDeviceMap: GC failed: %d.", err);
      continue;
    }
    seen.insert(id);
    // A known device keeps its existing object and state; only new IDs are queried and created.
    if (devices_.count(id)) continue;
    // Info query errors are ignored, so a failed query gives an empty string in the log.
    const auto info = [&](DEVICE_INFO_CMD cmd) {
      std::string text;
      INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
      queryId([&](char* b, size_t* s) {
        return module_->call(&GenTLFunctions::IFGetDeviceInfo, handle_, id.c_str(), cmd, &type,
                             static_cast<void*>(b), s);
      }, text);
      return text;
    };
    const std::string displayName = info(DEVICE_INFO_DISPLAYNAME);
    const std::string version = info(DEVICE_INFO_VERSION);
    log_printf(0x2, lh, "Interface::updateDeviceMap: New device found. DEVICE_INFO_DISPLAYNAME: %s", displayName.c_str());
    log_printf(0x2, lh, "Interface::updateDeviceMap: DEVICE_INFO_VERSION: %s", version.c_str());
    log_printf(0x2, lh, "Interface::updateDeviceMap: DEVICE_INFO_ID: %s", info(DEVICE_INFO_ID).c_str());
    log_printf(0x2, lh, "Interface::updateDeviceMap: DEVICE_INFO_VENDOR: %s", info(DEVICE_INFO_VENDOR).c_str());
    log_printf(0x2, lh, "Interface::updateDeviceMap: DEVICE_INFO_MODEL: %s", info(DEVICE_INFO_MODEL).c_str());
    log_printf(0x2, lh, "Interface::updateDeviceMap: DEVICE_INFO_TLTYPE: %s", info(DEVICE_INFO_TLTYPE).c_str());
    log_printf(0x2, lh, "Interface::updateDeviceMap: DEVICE_INFO_USER_DEFINED_NAME: %s",
               info(DEVICE_INFO_USER_DEFINED_NAME).c_str());
    log_printf(0x2, lh, "Interface::updateDeviceMap: DEVICE_INFO_SERIAL_NUMBER: %s",
               info(DEVICE_INFO_SERIAL_NUMBER).c_str());
    devices_[id] = std::make_shared<Device>(module_, handle_, id, displayName, version);
    log_printf(0x2, lh, "Interface::updateDeviceMap: Registered Device with ID <%s> @ hIF 0x%x", id.c_str(), lh);
  }
  for (auto it = devices_.begin(); it != devices_.end();) {
    if (seen.count(it->first)) {
      ++it;
      continue;
    }
    log_printf(0x2, lh, "Interface::updateDeviceMap: Device ID <%s> no longer available.", it->first.c_str());
    it = devices_.erase(it);
  }
}

// Without a module the system is never usable, so every update finds nothing.
SystemTLI::SystemTLI(std::string producerName) : producerName_(std::move(producerName)) {}

SystemTLI::SystemTLI(std::string producerName, std::shared_ptr<GenTLModule> module)
    : producerName_(std::move(producerName)), module_(std::move(module)) {
  // Leaves opened_ false when the module fails to initialise or TLOpen fails, which makes isUsable
  // false.
  if (!module_ || !module_->init()) return;
  TL_HANDLE handle = nullptr;
  if (module_->call(&GenTLFunctions::TLOpen, &handle) != GC_ERR_SUCCESS || !handle) {
    log_printf(0x1, 0, "SystemTLI::SystemTLI: TLOpen failed.");
    return;
  }
  systemHandle_ = handle;
  opened_ = true;
}

SystemTLI::~SystemTLI() {
  // Interfaces are released before TLClose; TLClose is made only for a system that was opened.
  interfaces_.clear();
  if (!module_ || !module_->initialised() || !opened_) return;
  if (module_->call(&GenTLFunctions::TLClose, systemHandle_) != GC_ERR_SUCCESS)
    log_printf(0x1, 0, "SystemTLI::~SystemTLI: TLClose failed.");
  log_printf(0x2, 0, "SystemTLI::~SystemTLI: Closed system with hTL 0x%x", logHandle(systemHandle_));
}

bool SystemTLI::isUsable() const { return module_ && module_->initialised() && opened_; }

void SystemTLI::updateInterfaces() {
  if (!isUsable()) return;
  std::lock_guard<std::mutex> guard(lock_);
  const std::uint32_t lh = logHandle(systemHandle_);
  bool8_t changed = 0;
  GC_ERROR err = module_->call(&GenTLFunctions::TLUpdateInterfaceList, systemHandle_, &changed, std::uint64_t{100});
  if (err != GC_ERR_SUCCESS) {
    log_printf(0x1, lh, "SystemTLI::updateInterfaces: TLUpdateInterfaceList failed: %d", err);
    return;
  }
  std::string tlId;
  INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
  err = queryId([&](char* b, size_t* s) {
    return module_->call(&GenTLFunctions::TLGetInfo, systemHandle_, TL_INFO_CMD{TL_INFO_ID}, &type,
                         static_cast<void*>(b), s);
  }, tlId);
  if (err != GC_ERR_SUCCESS) log_printf(0x1, lh, "SystemTLI::updateInterfaces: TLGetInfo TL_INFO_ID failed: %d", err);
  // A change is logged with flag 0x8, apart from the 0x2 log flag used below.
  if (changed)
    log_printf(0x8, lh, "SystemTLI::updateInterfaces: Change on TLUpdateInterfaceList on TL: %s", tlId.c_str());
  std::uint32_t count = 0;
  err = module_->call(&GenTLFunctions::TLGetNumInterfaces, systemHandle_, &count);
  if (err != GC_ERR_SUCCESS) {
    log_printf(0x1, lh, "SystemTLI::updateInterfaces: TLGetNumInterfaces failed: %d", err);
    return;
  }
  // For example, with 1 interface open and 2 listed, "1 opened interface, 2 interface available."
  // is logged.
  if (interfaces_.size() != count)
    log_printf(0x2, lh, "SystemTLI::updateInterfaces: %d opened interface, %d interface available.",
               static_cast<int>(interfaces_.size()), static_cast<int>(count));
  std::unordered_set<std::string> seen;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string id;
    err = queryId([&](char* b, size_t* s) { return module_->call(&GenTLFunctions::TLGetInterfaceID, systemHandle_, i, b, s); }, id);
    if (err != GC_ERR_SUCCESS) {
      log_printf(0x1, lh, "SystemTLI::updateInterfaces: TLGetInterfaceID failed: %d. Index: %d", err, static_cast<int>(i));
      continue;
    }
    seen.insert(id);
    if (interfaces_.count(id)) continue;
    IF_HANDLE handle = nullptr;
    err = module_->call(&GenTLFunctions::TLOpenInterface, systemHandle_, id.c_str(), &handle);
    // A failed open is not added to the map but its ID is in `seen`, so the next update tries
    // again.
    if (err != GC_ERR_SUCCESS || !handle) {
      log_printf(0x1, lh, "SystemTLI::updateInterfaces: TLOpenInterface failed: %d. Id: <%s>", err, id.c_str());
      continue;
    }
    interfaces_[id] = std::make_shared<Interface>(module_, handle, id);
    log_printf(0x2, lh, "SystemTLI::updateInterfaces: Opened Interface with ID <%s>, hIF: 0x%x", id.c_str(),
               logHandle(handle));
  }
  for (auto it = interfaces_.begin(); it != interfaces_.end();) {
    if (seen.count(it->first)) {
      ++it;
      continue;
    }
    log_printf(0x2, lh, "SystemTLI::updateInterfaces: Interface ID <%s> no longer available.", it->first.c_str());
    it = interfaces_.erase(it);
  }
}

HANDLE SystemTLI::openDevice(std::uint32_t number, const std::string& producerName) {
  // Only the system's mutex is held here; the device maps are read without taking each interface's
  // own mutex.
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& [interfaceId, iface] : interfaces_) {
    for (auto& [deviceId, device] : iface->devices()) {
      // Devices already open are skipped, so each call opens at most one device that is not yet
      // open.
      if (device->openCount() != 0) continue;
      log_printf(0x2, 0, "SystemTLI::openDevice: Open device ID <%s> with wek_num %d on Interface <%s>",
                 deviceId.c_str(), static_cast<int>(number), interfaceId.c_str());
      if (HANDLE handle = device->open(number, producerName)) return handle;
      // The user closed the camera for its correction data tool: the open ends here.
      if (device->closedWhileOpening()) return nullptr;
    }
  }
  return nullptr;
}

std::shared_ptr<SystemTLI> createProducerSystem(const std::string& producerName) {
  // The same producer name selects the module and is kept by the system; when the module fails to
  // initialise, the returned system is not usable.
  return std::make_shared<SystemTLI>(producerName, std::make_shared<GenTLModule>(producerName));
}

}  // namespace gcbridge
