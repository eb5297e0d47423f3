/*
 * Keeps the process's single Driver and the factory for producer systems in storage that lives
 * until the library unloads, and finds devices by walking systems, interfaces and devices under
 * the registry mutex, then each system's and each interface's lock. Systems are made on first use
 * and dropped once unusable. A last close retires the Driver only after counting open devices
 * again while holding the lifecycle lock exclusively, so no open can run meanwhile. Systems taken
 * out of the Driver are moved into locals, so they are destroyed only after the locks are
 * released.
 */
#include "driver.h"

#include <vector>

#include "wek/ifdrv/library_object.h"
#include "wek/logging/logging.h"

namespace gcbridge {
namespace {

// Library-lifetime state, freed only by the last step of unloading, so no static destructor
// can take it away from the unload step.
struct Registry : wek::ifdrv::DriverSlot<Driver> {
  std::shared_mutex lifecycle;
  Driver::SystemFactory factory;
};

wek::ifdrv::LibraryObject<Registry> g_registry;

Registry& registry() { return g_registry.get(); }

}  // namespace

std::mutex& Driver::registryMutex() { return registry().mutex; }

std::shared_mutex& Driver::lifecycleMutex() { return registry().lifecycle; }

std::shared_ptr<Driver> Driver::instance() { return registry().instance(); }

std::shared_ptr<Driver> Driver::existing() { return registry().existing(); }

Driver::SystemFactory Driver::setSystemFactory(SystemFactory factory) {
  std::lock_guard<std::mutex> guard(registryMutex());
  auto previous = std::move(registry().factory);
  registry().factory = std::move(factory);
  return previous;
}

bool Driver::retired() const {
  std::lock_guard<std::mutex> guard(registryMutex());
  return retired_;
}

// The first match wins. Systems that are not usable are logged and skipped without being searched.
template <typename Match>
std::shared_ptr<Device> Driver::findDevice(Match&& match) {
  std::lock_guard<std::mutex> guard(registryMutex());
  for (auto& [name, system] : systems_) {
    if (!system->isUsable()) {
      log_printf(0x2, 0, "Driver::getDevice: GenTL Producer <%s> is not init.", name.c_str());
      continue;
    }
    std::lock_guard<std::mutex> systemGuard(system->mutex());
    for (auto& [interfaceId, iface] : system->interfaces()) {
      std::lock_guard<std::mutex> interfaceGuard(iface->mutex());
      for (auto& [deviceId, device] : iface->devices())
        if (match(*device)) return device;
    }
  }
  return nullptr;
}

std::shared_ptr<Device> Driver::getDevice(HANDLE handle) {
  return findDevice([handle](const Device& d) { return d.handle() == handle; });
}

std::shared_ptr<Device> Driver::getDeviceByNumber(std::uint32_t number) {
  return findDevice([number](const Device& d) { return d.deviceNumber() == number; });
}

std::shared_ptr<SystemTLI> Driver::getSystem(const std::string& producerName) {
  // Declared before the guard, so a dropped system is destroyed after the registry mutex is
  // unlocked.
  std::shared_ptr<SystemTLI> dropped;  // released outside the registry mutex
  std::lock_guard<std::mutex> guard(registryMutex());
  if (retired_) return nullptr;
  auto it = systems_.find(producerName);
  if (it != systems_.end()) {
    // An unusable cached system is erased and this call answers null; the next call for the same
    // name builds a new one.
    if (it->second->isUsable()) return it->second;
    dropped = std::move(it->second);
    systems_.erase(it);
    return nullptr;
  }
  const auto& factory = registry().factory;
  // An empty factory means the default producer binding is used.
  auto system = factory ? factory(producerName) : createProducerSystem(producerName);
  // A system that cannot be used is not stored, so every later call tries again.
  if (!system || !system->isUsable()) return nullptr;
  systems_.emplace(producerName, system);
  return system;
}

// The caller must hold the registry mutex. For example, devices opened 2 and 0 times give 2, and
// the first one is logged.
int Driver::countOpenLocked() {
  int sum = 0;
  for (auto& [name, system] : systems_) {
    std::lock_guard<std::mutex> systemGuard(system->mutex());
    for (auto& [interfaceId, iface] : system->interfaces()) {
      std::lock_guard<std::mutex> interfaceGuard(iface->mutex());
      for (auto& [deviceId, device] : iface->devices()) {
        const int count = device->openCount();
        if (count > 1)
          log_printf(0x8, 0, "Driver::NumOpenDevices: Device ID <%s> is opened %d times.",
                     deviceId.c_str(), count);
        sum += count;
      }
    }
  }
  return sum;
}

int Driver::NumOpenDevices() {
  std::lock_guard<std::mutex> guard(registryMutex());
  return countOpenLocked();
}

bool Driver::releaseWhenUnused() {
  std::unordered_map<std::string, std::shared_ptr<SystemTLI>> systems;  // closed outside the lock
  {
    // Waits for every running open, since each holds this lock shared, and keeps new opens out
    // until the Driver is retired.
    std::unique_lock<std::shared_mutex> noOpens(lifecycleMutex());
    std::lock_guard<std::mutex> guard(registryMutex());
    // Counted again under the same lock that clears, so an open that slipped in between
    // keeps its system.
    if (retired_ || countOpenLocked() != 0) return false;
    systems.swap(systems_);
    retired_ = true;
    auto& r = registry();
    // The slot is cleared only when it still holds this Driver.
    if (r.driver.get() == this) r.driver.reset();
  }
  return true;
}

void Driver::releaseRegistry() { g_registry.release(); }

void Driver::shutdown() {
  std::shared_ptr<Driver> driver;
  std::unordered_map<std::string, std::shared_ptr<SystemTLI>> systems;
  {
    std::lock_guard<std::mutex> guard(registryMutex());
    driver = std::move(registry().driver);
    // No Driver means there is nothing to stop or free.
    if (!driver) return;
    systems.swap(driver->systems_);
    driver->retired_ = true;
  }
  // Stop every acquisition thread before anything it uses goes away.
  std::vector<std::shared_ptr<Device>> devices;
  // Devices are only collected under the system and interface locks; their streams are stopped
  // afterwards, with no lock held.
  for (auto& [name, system] : systems) {
    std::lock_guard<std::mutex> systemGuard(system->mutex());
    for (auto& [interfaceId, iface] : system->interfaces()) {
      std::lock_guard<std::mutex> interfaceGuard(iface->mutex());
      for (auto& [deviceId, device] : iface->devices()) devices.push_back(device);
    }
  }
  for (auto& device : devices)
    if (auto stream = device->activeStream()) stream->stopStreaming();
  // Devices are released before the systems that hold them.
  devices.clear();
  systems.clear();
}

}  // namespace gcbridge
