// An opened GenTL producer system with its interfaces, and each interface with the devices
// it reports. The lists follow the producer's at every update; opening the first free
// device for a device number walks them. Tests may replace the producer-backed virtual
// operations.
//
// Lock order: SystemTLI, then Interface, then Device.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "device.h"
#include "gentl_module.h"
#include "wek/platform/types.h"

namespace gcbridge {

class Interface {
 public:
  explicit Interface(std::string interfaceId, HANDLE interfaceHandle = nullptr);
  Interface(std::shared_ptr<GenTLModule> module, HANDLE interfaceHandle, std::string interfaceId);
  virtual ~Interface();
  Interface(const Interface&) = delete;
  Interface& operator=(const Interface&) = delete;

  std::mutex& mutex() { return lock_; }
  const std::string& id() const { return id_; }
  HANDLE handle() const { return handle_; }
  // Devices by device ID; read and changed under the interface lock.
  std::unordered_map<std::string, std::shared_ptr<Device>>& devices() { return devices_; }

  // Brings the device map up to date with the producer's device list.
  virtual void updateDeviceMap();

 protected:
  std::mutex lock_;
  std::shared_ptr<GenTLModule> module_;
  std::string id_;
  HANDLE handle_;
  std::unordered_map<std::string, std::shared_ptr<Device>> devices_;
};

class SystemTLI {
 public:
  // A system without a producer (tests replace the producer-backed operations).
  explicit SystemTLI(std::string producerName);
  // A system over a producer module: init, then TLOpen.
  SystemTLI(std::string producerName, std::shared_ptr<GenTLModule> module);
  virtual ~SystemTLI();
  SystemTLI(const SystemTLI&) = delete;
  SystemTLI& operator=(const SystemTLI&) = delete;

  std::mutex& mutex() { return lock_; }
  const std::string& producerName() const { return producerName_; }
  // Interfaces by interface ID; read and changed under the system lock.
  std::unordered_map<std::string, std::shared_ptr<Interface>>& interfaces() { return interfaces_; }

  // True when the producer is initialised and its system module is open.
  virtual bool isUsable() const;
  // Brings the interface map up to date with the producer's interface list.
  virtual void updateInterfaces();
  // Opens the first free device for the device number; its handle, or 0.
  virtual HANDLE openDevice(std::uint32_t number, const std::string& producerName);

 protected:
  std::mutex lock_;
  std::string producerName_;
  std::shared_ptr<GenTLModule> module_;
  HANDLE systemHandle_ = nullptr;
  bool opened_ = false;
  std::unordered_map<std::string, std::shared_ptr<Interface>> interfaces_;
};

// Creates the system for a producer file name (binding the producer).
std::shared_ptr<SystemTLI> createProducerSystem(const std::string& producerName);

}  // namespace gcbridge
