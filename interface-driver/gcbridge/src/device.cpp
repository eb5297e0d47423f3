#include "device.h"

#include "codes.h"
#include "wek/logging/logging.h"
#include "wek/platform/event.h"

namespace gcbridge {

Device::Device(std::string deviceId, HANDLE interfaceHandle, std::string displayName,
               std::string version)
    : deviceId_(std::move(deviceId)),
      interfaceHandle_(interfaceHandle),
      displayName_(std::move(displayName)),
      version_(std::move(version)),
      nodeMap_(std::make_shared<NodeMap>("Device")) {}

Device::~Device() {
  // Streams stop their threads before the device's state goes away.
  std::unordered_map<std::string, std::shared_ptr<DataStream>> streams;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    streams.swap(streams_);
  }
  for (auto& [id, stream] : streams) stream->stopStreaming();
}

std::int32_t Device::addOpen() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return ++openCount_;
}

std::shared_ptr<NodeMap> Device::nodeMap() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return nodeMap_;
}

std::shared_ptr<DataStream> Device::activeStream() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = streams_.find(activeStreamId_);
  return it == streams_.end() ? nullptr : it->second;
}

bool Device::hasDataStream(const std::string& streamId) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return streams_.count(streamId) != 0;
}

HANDLE Device::open(std::uint32_t number, const std::string& producerName) {
  // Opening needs the producer's device; without a bound producer nothing opens.
  log_printf(0x1, 0, "Device::open: no GenTL producer bound. ID: <%s>, num: %d, producer: %s",
             deviceId_.c_str(), static_cast<int>(number), producerName.c_str());
  return nullptr;
}

HANDLE Device::close() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::int32_t before = openCount_.load();
  if (before <= 0) return nullptr;
  openCount_ = before - 1;
  if (before == 1) {
    deviceNumber_ = kNoDeviceNumber;
    closeLast();
    log_printf(0x2, 0, "Device::close: Closed device with ID <%s>", deviceId_.c_str());
    return nullptr;
  }
  log_printf(0x2, 0, "Device::close: Closed 1x device ID <%s>. Is still %d times open.",
             deviceId_.c_str(), static_cast<int>(openCount_.load()));
  return handle_.load();
}

void Device::closeLast() {
  std::unordered_map<std::string, std::shared_ptr<DataStream>> streams;
  streams.swap(streams_);
  for (auto& [id, stream] : streams) stream->stopStreaming();
  if (nodeMap_ && nodeMap_->_IsLoaded()) {
    nodeMap_->_Destroy();
    log_printf(0x2, 0, "Device::close: NodeMap destroyed.");
  }
}

std::int32_t Device::getAccessStatus() {
  // Unknown until the producer answers.
  return -1;
}

std::uint32_t Device::setImageParameters(std::uint32_t width, std::uint32_t height) {
  auto stream = activeStream();
  if (!stream) return kErrNoDriver;
  return stream->setImageSizes(width, height);
}

std::uint32_t Device::setImageBuffer(HANDLE event, void* buffer, std::uint32_t size,
                                     std::uint32_t* status) {
  auto stream = activeStream();
  if (!stream) return kErrNoDriver;
  if (status) *status = kStatusPending;
  wek::platform::reset_event(event);
  if (!stream->isStreaming()) {
    log_printf(0x4, 0, "Device::setImageBuffer: start streaming ...");
    if (stream->startStreaming())
      log_printf(0x2, 0, "Device::setImageBuffer: Streaming started.");
    else
      log_printf(0x1, 0, "Device::setImageBuffer: Start streaming failed.");
  }
  if (!stream->isStreaming()) {
    log_printf(0x1, 0, "Device::setImageBuffer: DataStream is not running.");
    return kOk;
  }
  auto entry = std::make_shared<WekBuffer>();
  entry->event = event;
  entry->data = buffer;
  entry->length = size;
  entry->status = status;
  stream->queue().push(std::move(entry));
  log_printf(0x4, 0, "Device::setImageBuffer: @%d pending wek buffers: %d, new buffer: 0x%x",
             static_cast<int>(stream->imageCounter()), static_cast<int>(stream->queue().size()),
             static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(buffer)));
  return kOk;
}

std::string toLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace gcbridge
