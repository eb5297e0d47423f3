// The active data stream of an open camera: one block of producer buffers sized from the
// payload, the caller's buffer queue, and the acquisition thread that fills the oldest
// queued caller buffer with each delivered image (alignment shift and the driver's own
// time stamp on the way).
//
// The acquisition thread holds the stream lock for its whole life; the operations that take
// the lock (sizing, starting, arming) wait until streaming has stopped. stopStreaming ends
// the thread without the lock and joins it, also after the thread ended itself on a fatal
// producer error. Tests may replace the producer-backed virtual operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "wek/ifdrv/buffer_queue.h"
#include "feature_access.h"
#include "gentl_module.h"

namespace gcbridge {

using wek::ifdrv::BufferQueue;
using wek::ifdrv::finishBuffer;
using wek::ifdrv::WekBuffer;

class DataStream {
 public:
  // A stream without a producer (tests replace the producer-backed operations).
  DataStream(std::string streamId, std::shared_ptr<NodeMap> nodeMap);
  DataStream(std::shared_ptr<GenTLModule> module, GenTL::DS_HANDLE handle, std::string streamId,
             std::shared_ptr<NodeMap> nodeMap);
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
  std::uint64_t errorCounter() const { return errorCounter_.load(); }
  std::uint64_t bitsPerPixel() const { return bitsPerPixel_.load(); }
  std::uint16_t bitAlignment() const { return bitAlignment_.load(); }
  void setBitAlignment(std::uint16_t a) { bitAlignment_ = a; }
  std::uint16_t timestampMode() const { return timestampMode_.load(); }
  void setTimestampMode(std::uint16_t m) { timestampMode_ = m; }
  std::size_t announcedCount() const;
  std::size_t announcedQueued() const { return announcedQueued_.load(); }

  // Stores the state; a non-zero state executes "AcquisitionStart", zero "AcquisitionStop".
  void setRecordingState(std::uint16_t state);
  void armCamera();
  void disarmCamera();

  // Starts acquisition and the acquisition thread when armed and recording.
  virtual bool startStreaming();
  // Ends the acquisition thread; every buffer still queued ends cancelled, also when no
  // thread runs, and the queue takes no buffer until streaming starts again. Never called
  // from the acquisition thread.
  virtual void stopStreaming();
  // For a device that is closing: no stream starts any more, and a running one stops.
  void retire();
  bool retired() const { return retired_.load(); }
  // Sizes the stream's buffers for the camera's image size; 0 or 0xA0360006. Caller
  // buffers still queued end cancelled.
  virtual std::uint32_t setImageSizes(std::uint64_t width, std::uint64_t height);

  std::uint64_t getPayloadSize();
  std::uint64_t calcNumBuffers();
  // Bits per pixel from the first number in the pixel format name.
  std::uint64_t setBitsPerPixel(const std::string& pixelFormat);
  // Puts the next announced buffer into the producer's input queue; false on failure.
  // True also when every announced buffer already circulates.
  bool queueRemainingInitBuffers();
  // Copies one image of the payload size into a caller buffer of `length` bytes.
  void copyImage(void* target, std::uint64_t length, const void* image);

 protected:
  void imageAcquireThread();
  void freeGCBuffers();
  void unregisterNewBufferEvent();
  void joinFinishedThread();

  std::recursive_mutex lock_;
  std::shared_ptr<GenTLModule> module_;
  GenTL::DS_HANDLE handle_ = nullptr;
  std::string id_;
  std::shared_ptr<NodeMap> nodeMap_;
  BufferQueue queue_;
  std::thread thread_;
  std::mutex threadLock_;  // guards starting and joining the thread
  std::mutex eventLock_;   // guards the new-buffer event handle between the thread and stop
  GenTL::EVENT_HANDLE newBufferEvent_ = nullptr;
  std::vector<GenTL::BUFFER_HANDLE> announced_;
  mutable std::mutex announcedLock_;
  // Image memory blocks: the current one last; blocks with buffers the producer refused to
  // give back stay until the stream closes.
  std::vector<std::unique_ptr<std::uint8_t[]>> imageMemory_;
  std::atomic<std::size_t> announcedQueued_{0};
  std::atomic<bool> streaming_{false};
  std::atomic<bool> retired_{false};  // set under threadLock_
  std::atomic<std::uint64_t> payloadSize_{0};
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

// The buffer count for a payload: at least `minimum` (4 when smaller), as many as the DMA
// budget holds, at most 512. `budget` is updated to count x payload.
std::uint64_t numBuffersFor(std::uint64_t payload, std::uint64_t minimum, std::uint64_t& budget);

// The alignment copy: `n` bytes of image, pixels of 8 bits when `bits` is 1 to 8, else 16.
void copyAligned(std::uint8_t* target, const std::uint8_t* source, std::uint64_t n, std::uint64_t bits,
                 std::uint16_t alignment, bool msbFormat);

}  // namespace gcbridge
