// The active data stream of an open camera: its caller buffer queue, its streaming and
// recording state and the image size it was set up for.
//
// The producer-backed work (buffer announcement, acquisition start and stop, the
// acquisition thread that fills the queued buffers) lives in the virtual operations; this
// class holds the state every entry point and telegram reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "buffer_queue.h"
#include "feature_access.h"

namespace gcbridge {

class DataStream {
 public:
  DataStream(std::string streamId, std::shared_ptr<NodeMap> nodeMap);
  virtual ~DataStream();
  DataStream(const DataStream&) = delete;
  DataStream& operator=(const DataStream&) = delete;

  const std::string& id() const { return id_; }
  std::recursive_mutex& mutex() { return lock_; }
  BufferQueue& queue() { return queue_; }

  bool isStreaming() const { return streaming_.load(); }
  std::uint16_t recordingState() const { return recordingState_.load(); }
  bool isArmed() const { return armed_.load(); }
  std::uint64_t width() const { return width_.load(); }
  std::uint64_t height() const { return height_.load(); }
  std::uint64_t imageCounter() const { return imageCounter_.load(); }

  // Stores the state; a non-zero state executes "AcquisitionStart", zero "AcquisitionStop".
  void setRecordingState(std::uint16_t state);

  // Starts acquisition and the acquisition thread when armed and recording.
  virtual bool startStreaming();
  // Ends the acquisition thread; every buffer still queued ends cancelled. Never called
  // from the acquisition thread.
  virtual void stopStreaming();
  // Sizes the stream's buffers for the camera's image size; 0 or 0xA0360006.
  virtual std::uint32_t setImageSizes(std::uint64_t width, std::uint64_t height);

 protected:
  std::recursive_mutex lock_;
  std::string id_;
  std::shared_ptr<NodeMap> nodeMap_;
  BufferQueue queue_;
  std::thread thread_;
  std::atomic<bool> streaming_{false};
  std::atomic<std::uint16_t> recordingState_{0};
  std::atomic<bool> armed_{false};
  std::atomic<std::uint64_t> width_{0};
  std::atomic<std::uint64_t> height_{0};
  std::atomic<std::uint64_t> imageCounter_{0};
  std::atomic<std::uint64_t> errorCounter_{0};
  std::atomic<std::uint64_t> bitsPerPixel_{16};
  std::atomic<std::uint16_t> bitAlignment_{1};
  std::atomic<std::uint16_t> timestampMode_{0};
};

}  // namespace gcbridge
