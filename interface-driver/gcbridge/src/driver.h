// The process-wide registry through which every entry point finds its camera.
//
// One Driver per process, created by the first entry point that needs it and deleted by the
// Close_Cam that leaves no camera open. The registry mutex lives as long as the library and
// guards creation, deletion, every lookup, the counting of open cameras and the clearing of
// the system map. Callers hold the Driver and the Device they found through shared
// pointers, so a Driver deleted by another thread's last close stays valid (and empty) for
// a call still using it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "device.h"
#include "system_tli.h"
#include "wek/platform/types.h"

namespace gcbridge {

class Driver {
 public:
  using SystemFactory = std::function<std::shared_ptr<SystemTLI>(const std::string&)>;

  // The Driver, created when there is none.
  static std::shared_ptr<Driver> instance();
  // The Driver when one exists, else null.
  static std::shared_ptr<Driver> existing();
  static std::mutex& registryMutex();
  // Held shared by every open for its whole run and exclusively while the last close
  // deletes the Driver, so no camera is ever opened in a Driver that is being deleted.
  static std::shared_mutex& lifecycleMutex();
  // Replaces how a system is made for a producer name (the producer binding by default);
  // returns the previous factory. An empty function restores the default.
  static SystemFactory setSystemFactory(SystemFactory factory);

  std::shared_ptr<Device> getDevice(HANDLE handle);
  std::shared_ptr<Device> getDeviceByNumber(std::uint32_t number);
  // The usable system for the producer, created on first use; null when it cannot be used.
  std::shared_ptr<SystemTLI> getSystem(const std::string& producerName);
  // Sum of the open counts of every device.
  int NumOpenDevices();
  // When no device is open any more: clears the systems and deletes the Driver (the last
  // reference held by a caller frees it). True when it did.
  bool releaseWhenUnused();
  // True once this Driver has been deleted from the registry.
  bool retired() const;
  // At library unload: ends every stream and drops the Driver with everything it holds.
  static void shutdown();
  // Frees the registry itself; the last step of unloading the library.
  static void releaseRegistry();

 private:
  template <typename Match>
  std::shared_ptr<Device> findDevice(Match&& match);
  int countOpenLocked();

  std::unordered_map<std::string, std::shared_ptr<SystemTLI>> systems_;
  bool retired_ = false;
};

}  // namespace gcbridge
