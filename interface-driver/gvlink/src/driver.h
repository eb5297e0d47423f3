// The process-wide registry of discovered and opened cameras, keyed by device key.
//
// One Driver per process, created by the first entry point that needs it. The registry
// mutex lives as long as the library and guards creation and deletion of the Driver, every
// lookup and every change of the device map; it is never held while the network is
// waited on. Callers hold the Driver and the Device they found through shared pointers, so
// neither goes away under a call that still uses it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "adapters.h"
#include "device.h"
#include "sync_ctrl.h"
#include "wek/gvlink/device_info.h"

namespace wek::gvlink {

class Driver {
 public:
  static std::shared_ptr<Driver> instance();
  static std::shared_ptr<Driver> existing();
  static std::mutex& registryMutex();
  // At library unload: drops the Driver with everything it holds.
  static void shutdown();
  // Frees the registry itself; the last step of unloading the library.
  static void releaseRegistry();

  Driver() : sync_(std::make_shared<SyncCtrl>()) {}

  std::shared_ptr<Device> getDevice(std::uint64_t key);
  std::shared_ptr<Device> getDeviceByNumber(std::uint32_t number);
  std::shared_ptr<Device> getDeviceByAddress(std::uint32_t address);
  int NumOpenDevices();
  const std::shared_ptr<SyncCtrl>& syncCtrl() const { return sync_; }

  // One discovery pass over every adapter.
  void updateDeviceList();
  // Discovery on one adapter; how long it listens for answers is `listenMs`.
  void discoveryBroadcast(const Adapter& adapter, int listenMs = 300);
  // The records of every known camera, sorted by serial number.
  std::vector<DeviceInfo> deviceInfos();
  // Sends FORCEIP for the camera and rediscovers; always 0 (the outcome is logged).
  std::uint32_t forceIP(std::uint64_t key, std::uint32_t address, std::uint32_t mask,
                        std::uint32_t gateway);
  // Picks an unopened camera (or the one with `address`) and opens it; its key or 0.
  std::uint64_t openDevice(std::uint32_t number, std::uint32_t address);

 private:
  struct Answer;
  void applyAnswer(const Adapter& adapter, const Answer& answer);
  void dropUnseen(std::uint32_t adapterAddress, const std::set<std::uint64_t>& seen);
  void dropAdaptersGone(const std::set<std::uint32_t>& present);

  std::unordered_map<std::uint64_t, std::shared_ptr<Device>> devices_;  // under registryMutex
  std::shared_ptr<SyncCtrl> sync_;
};

}  // namespace wek::gvlink
