// One camera reported by a GenTL producer. Its GenTL device handle is the camera handle the
// entry points hand out; its node map carries the camera's features and its active data
// stream the image buffers.
//
// Opening takes the device with exclusive access, builds its node map from the camera's own
// description, connects the register port, opens the data stream and applies the fixed
// camera settings. Tests may replace the producer-backed virtual operations.
//
// Entry points work on an open device only while they hold a pass of its call gate; the
// last close shuts the gate and waits for them before the node map and streams go away.
// The device lock serialises open and close; the node map and the stream map have their
// own small lock, so a call inside never waits for a close that waits for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "wek/ifdrv/text.h"
#include "call_gate.h"
#include "data_stream.h"
#include "feature_access.h"
#include "gentl_module.h"
#include "wek/platform/types.h"

namespace gcbridge {

class Device {
 public:
  Device(std::string deviceId, HANDLE interfaceHandle = nullptr, std::string displayName = {},
         std::string version = {});
  Device(std::shared_ptr<GenTLModule> module, HANDLE interfaceHandle, std::string deviceId,
         std::string displayName, std::string version);
  virtual ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  std::recursive_mutex& mutex() { return lock_; }
  HANDLE handle() const { return handle_.load(); }
  const std::string& deviceId() const { return deviceId_; }
  const std::string& displayName() const { return displayName_; }
  const std::string& versionText() const { return version_; }
  const std::string& producerName() const { return producerName_; }

  std::int32_t openCount() const { return openCount_.load(); }
  // One more user of an open device (a re-open); under the device lock. 0 when the device
  // is not open (a close got there first): nothing changes then.
  std::int32_t addOpen();
  // A pass for one call into the open device; empty once the last close has begun.
  CallGate::Pass enterCall() { return gate_.enter(); }
  // Set once the last close has begun: a call waiting for an image ends on it.
  HANDLE closingEvent() const { return gate_.closingEvent(); }
  // True when the last Device::open closed the device again before it ended (the user chose
  // to run the correction data download tool).
  bool closedWhileOpening() const { return closedWhileOpening_.load(); }
  std::uint32_t deviceNumber() const { return deviceNumber_.load(); }
  std::uint32_t imageTimeout() const { return imageTimeout_.load(); }
  void setImageTimeout(std::uint32_t ms) { imageTimeout_ = ms; }

  // The node map; never null (an empty map answers every lookup with "not found").
  std::shared_ptr<NodeMap> nodeMap() const;
  std::shared_ptr<DataStream> activeStream() const;
  bool hasDataStream(const std::string& streamId) const;

  // Opens the device for the device number; the device handle, or 0.
  virtual HANDLE open(std::uint32_t number, const std::string& producerName);
  // One user less; 0 after the last close (the device is then closed), else the handle.
  HANDLE close();
  // The same, false when the device was not open (nothing changed).
  bool closeUser(HANDLE& remaining);
  // The producer's access status of the device (1 and 5 let a caller use it).
  virtual std::int32_t getAccessStatus();
  // Checks the caller's image size against the camera's and sizes the active stream.
  virtual std::uint32_t setImageParameters(std::uint32_t width, std::uint32_t height);
  // Queues a caller buffer on the active stream, starting streaming when needed. A buffer
  // that cannot be queued is ended at once with an error status and its event set.
  std::uint32_t setImageBuffer(HANDLE event, void* buffer, std::uint32_t size, std::uint32_t* status);
  // The same, except that a stream that does not run queues nothing and leaves the buffer
  // alone (status pending, event reset): the answer is then empty. Otherwise the buffer is
  // queued (0) or has ended already with the status answered (streaming stopped before the
  // buffer got into the queue, or the producer refused a buffer).
  std::optional<std::uint32_t> queueImageBuffer(HANDLE event, void* buffer, std::uint32_t size, std::uint32_t* status);

  // The pixel format: the given one, or the settings file's when empty.
  void setPixelFormat(const std::string& requested);
  void turnExposureAutoOff();
  void turnBalanceWhiteOff();
  void setOutputLines();
  void logSensors(const std::string& prefix);
  void logFeature(const std::string& name);
  // The serial number as a number (0 when it is none).
  std::uint32_t getSerial();
  std::int32_t coolingSetPoint() const { return coolingSetPoint_; }
  std::uint16_t exposureTimeBase() const { return exposureTimeBase_; }
  std::uint16_t delayTimeBase() const { return delayTimeBase_; }
  void setExposureTimeBase(std::uint16_t v) { exposureTimeBase_ = v; }
  void setDelayTimeBase(std::uint16_t v) { delayTimeBase_ = v; }
  const std::shared_ptr<GenTLModule>& module() const { return module_; }

  // Largest description the driver reads from a camera.
  static constexpr std::uint64_t kMaxDescriptionSize = 16u << 20;

 protected:
  // The producer's part of a last close (data streams, node map, the device itself).
  virtual void closeLast();
  // The node map from the camera's description; null when none could be built.
  std::shared_ptr<NodeMap> allocNodeMap();
  bool setupDataStream();
  // Sensor correction data (swir_correction.cpp): the references found are handed to the
  // camera; when the user chooses to run the download tool, the device is closed inside its
  // own open.
  virtual void loadCorrectionData();

  mutable std::recursive_mutex lock_;
  // Guards nodeMap_, streams_ and activeStreamId_ (changed only under lock_ as well).
  mutable std::mutex stateLock_;
  CallGate gate_;
  std::atomic<bool> closedWhileOpening_{false};
  std::shared_ptr<GenTLModule> module_;
  std::unique_ptr<Port> port_;
  std::string deviceId_;
  HANDLE interfaceHandle_;
  std::string displayName_;
  std::string version_;
  std::string producerName_;
  std::atomic<HANDLE> handle_{nullptr};
  std::atomic<std::int32_t> openCount_{0};
  std::atomic<std::uint32_t> deviceNumber_{0xFFFFFFFF};
  std::atomic<std::uint32_t> imageTimeout_{200};
  std::shared_ptr<NodeMap> nodeMap_;
  std::unordered_map<std::string, std::shared_ptr<DataStream>> streams_;
  std::string activeStreamId_;
  std::atomic<std::uint16_t> exposureTimeBase_{2};
  std::atomic<std::uint16_t> delayTimeBase_{2};
  std::atomic<std::int32_t> coolingSetPoint_{0};
};

// The text in lower case, byte by byte (A to Z only).
using wek::ifdrv::toLower;

}  // namespace gcbridge
