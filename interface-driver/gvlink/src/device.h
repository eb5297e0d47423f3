// One camera the driver knows and, once opened, the driver's connection with it.
//
// Discovery creates it and replaces its DeviceInfo record as a whole (under the device's
// lock) when the camera's addresses or adapter change; readers take a reference to the
// record in effect, which never changes under them.
//
// Opening takes exclusive control of the camera (its CCP register), builds the node map
// from the description the camera serves, opens the message, stream and telegram channels
// and starts the heartbeat thread that keeps control, regains it, or gives it back.
//
// Every entry point takes the channels it uses through the accessors below, which copy
// them under the device's lock: a close or re-open running at the same time drops only
// the device's own references, and a channel lives until its last user is done with it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "codes.h"
#include "node_map.h"
#include "stream_channel.h"
#include "sync_ctrl.h"
#include "wek/gvlink/device_info.h"

namespace wek::gvlink {

class ControlChannel;
class TelegramChannel;
class MessageChannel;

inline constexpr std::uint32_t kHeartbeatMinIntervalMs = 3000;
inline constexpr std::uint32_t kHeartbeatMaxIntervalMs = 21000;
inline constexpr std::uint32_t kDefaultHeartbeatTimeoutMs = 12000;
inline constexpr int kHeartbeatRecoveryTries = 3;
inline constexpr std::uint32_t kErrAccessDenied = 0x80322006;
inline constexpr std::uint32_t kErrStreamNotStarted = 0x80322020;

// The channels of an open device, as one consistent set.
struct Channels {
  std::shared_ptr<ControlChannel> control;
  std::shared_ptr<TelegramChannel> telegram;
  std::shared_ptr<MessageChannel> message;
  std::shared_ptr<StreamChannel> stream;
  NodeMapPtr nodeMap;
  explicit operator bool() const { return control && telegram && nodeMap; }
};

class Device {
 public:
  explicit Device(std::shared_ptr<const DeviceInfo> info) : info_(std::move(info)) {}
  ~Device();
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
  // One more user of an open device (a re-open by handle); its new count.
  std::int32_t addOpen();

  // Opens the camera under `number`; its key, or 0 when it could not be opened.
  std::uint64_t open(std::uint32_t number, const std::shared_ptr<SyncCtrl>& sync, bool reopen = false);
  // Takes one user away; at the last one the camera is released. 0 after the last close,
  // else the key.
  std::uint64_t close();
  // True while this process holds the camera; a lost connection is re-opened first.
  bool getAccess();
  Channels channels() const;

  // Queues one caller buffer, starting streaming when needed; 0, or an error when no image
  // thread can fill it (the buffer is then not queued, and has ended with that error).
  // `queuedOn`, when given, receives the stream that took the buffer.
  std::uint32_t setImageBuffer(const std::shared_ptr<ImageBuffer>& buffer,
                               std::shared_ptr<StreamChannel>* queuedOn = nullptr);
  // The command time-out of the telegram channel and the heartbeat interval.
  void setCommandTimeout(std::uint32_t ms);
  // Interval (clamped to 3 .. 21 s) and timeout (three intervals) of the heartbeat.
  void setHeartbeatInterval(std::uint32_t intervalMs);
  std::uint32_t heartbeatIntervalMs() const;
  bool heartbeatRunning() const;

  std::atomic<std::uint32_t> imageTimeoutMs{kDefaultImageTimeoutMs};
  std::atomic<std::uint32_t> transferTimeoutMs{kDefaultTransferTimeoutMs};

 private:
  bool older() const;
  std::string adapterSection() const;
  NodeMapPtr allocNodeMap(const std::shared_ptr<ControlChannel>& control);
  bool claimControl(ControlChannel& control, TelegramChannel& telegram);
  std::uint32_t openGVCP(const Channels& c);
  void closeGVCP();
  void releaseChannels();
  void heartbeatThread(Channels c, bool olderGen, std::uint32_t number);
  // False when the camera could not be told (it does not answer).
  bool releaseControl(const Channels& c, bool olderGen);
  void waitInterval();
  bool lost() const;

  mutable std::recursive_mutex mutex_;
  std::shared_ptr<const DeviceInfo> info_;
  std::int32_t openCount_ = 0;
  std::uint32_t number_ = kNoDeviceNumber;
  Channels channels_;  // under mutex_
  std::shared_ptr<SyncCtrl> sync_;

  std::thread heartbeat_;
  std::atomic<bool> heartbeatStop_{true};
  mutable std::mutex heartbeatLock_;
  std::condition_variable heartbeatWake_;
  bool heartbeatWoken_ = false;
  std::uint32_t heartbeatTimeoutMs_ = kDefaultHeartbeatTimeoutMs;
  std::uint32_t heartbeatIntervalMs_ = kDefaultHeartbeatTimeoutMs / 3;
};

}  // namespace wek::gvlink
