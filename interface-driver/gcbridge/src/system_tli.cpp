#include "system_tli.h"

#include "wek/logging/logging.h"

namespace gcbridge {

Interface::Interface(std::string interfaceId, HANDLE interfaceHandle)
    : id_(std::move(interfaceId)), handle_(interfaceHandle) {}

Interface::~Interface() = default;

void Interface::updateDeviceMap() {}

SystemTLI::SystemTLI(std::string producerName) : producerName_(std::move(producerName)) {}

SystemTLI::~SystemTLI() = default;

bool SystemTLI::isUsable() const { return false; }

void SystemTLI::updateInterfaces() {}

HANDLE SystemTLI::openDevice(std::uint32_t number, const std::string& producerName) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& [interfaceId, iface] : interfaces_) {
    for (auto& [deviceId, device] : iface->devices()) {
      if (device->openCount() != 0) continue;
      log_printf(0x2, 0, "SystemTLI::openDevice: Open device ID <%s> with wek_num %d on Interface <%s>",
                 deviceId.c_str(), static_cast<int>(number), interfaceId.c_str());
      if (HANDLE handle = device->open(number, producerName)) return handle;
    }
  }
  return nullptr;
}

std::shared_ptr<SystemTLI> createProducerSystem(const std::string& producerName) {
  return std::make_shared<SystemTLI>(producerName);
}

}  // namespace gcbridge
