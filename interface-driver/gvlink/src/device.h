// One camera the driver knows. Discovery creates it and replaces its DeviceInfo record as
// a whole (under the device's lock) when the camera's addresses or adapter change; readers
// take a reference to the record in effect, which never changes under them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "codes.h"
#include "wek/gvlink/device_info.h"

namespace wek::gvlink {

struct SyncCtrl;

class Device {
 public:
  explicit Device(std::shared_ptr<const DeviceInfo> info) : info_(std::move(info)) {}
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  std::uint64_t key() const { return info()->key; }
  std::shared_ptr<const DeviceInfo> info() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return info_;
  }
  void replaceInfo(std::shared_ptr<const DeviceInfo> info) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    info_ = std::move(info);
  }

  std::int32_t openCount() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return openCount_;
  }
  std::uint32_t number() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return number_;
  }
  // True while this process has the camera open with exclusive control access. The
  // control channel that grants it comes with the device open.
  bool getAccess() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return openCount_ > 0 && access_;
  }
  // Opens the camera under `number`; its key, or 0 when it could not be opened. Without a
  // control channel no camera can be opened yet.
  std::uint64_t open(std::uint32_t /*number*/, const std::shared_ptr<SyncCtrl>& /*sync*/) { return 0; }

  std::atomic<std::uint32_t> imageTimeoutMs{kDefaultImageTimeoutMs};
  std::atomic<std::uint32_t> transferTimeoutMs{kDefaultTransferTimeoutMs};

 private:
  mutable std::recursive_mutex mutex_;
  std::shared_ptr<const DeviceInfo> info_;
  std::int32_t openCount_ = 0;
  std::uint32_t number_ = kNoDeviceNumber;
  bool access_ = false;
};

}  // namespace wek::gvlink
