#include "data_stream.h"

#include "codes.h"
#include "wek/logging/logging.h"

namespace gcbridge {

DataStream::DataStream(std::string streamId, std::shared_ptr<NodeMap> nodeMap)
    : id_(std::move(streamId)), nodeMap_(std::move(nodeMap)) {}

DataStream::~DataStream() {
  // A derived stream stops its own thread in its destructor; this is the last guard that
  // no thread outlives the object it runs on.
  if (thread_.joinable()) {
    streaming_ = false;
    queue_.wake();
    thread_.join();
  }
  queue_.drain(kStatusCancelled);
}

void DataStream::setRecordingState(std::uint16_t state) {
  recordingState_ = state;
  const NodeMap empty;
  const NodeMap& map = nodeMap_ ? *nodeMap_ : empty;
  if (state != 0) {
    if (!callCommand(map, "AcquisitionStart"))
      log_printf(0x1, 0, "DataStream::setRecordingState: call AcquisitionStart failed");
    log_printf(0x8, 0, "DataStream::setRecordingState: call AcquisitionStart.");
  } else {
    if (!callCommand(map, "AcquisitionStop"))
      log_printf(0x1, 0, "DataStream::setRecordingState: call AcquisitionStop failed.");
    log_printf(0x8, 0, "DataStream::setRecordingState: call AcquisitionStop.");
  }
}

bool DataStream::startStreaming() {
  // Acquisition needs the producer's stream; without it the stream cannot start.
  log_printf(0x1, 0, "DataStream::startStreaming: camera armed: %d, recording state: %d",
             isArmed() ? 1 : 0, recordingState());
  return false;
}

void DataStream::stopStreaming() {
  log_printf(0x2, 0, "DataStream::stopStreaming: @%d. Pending buffers: %d",
             static_cast<int>(imageCounter()), static_cast<int>(queue_.size()));
  if (!thread_.joinable()) return;
  streaming_ = false;
  queue_.wake();
  thread_.join();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  imageCounter_ = 0;
  errorCounter_ = 0;
  log_printf(0x2, 0, "DataStream::stopStreaming: done.");
}

std::uint32_t DataStream::setImageSizes(std::uint64_t width, std::uint64_t height) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  width_ = width;
  height_ = height;
  return kOk;
}

}  // namespace gcbridge
