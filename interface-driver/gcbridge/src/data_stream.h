// The active data stream of an open camera: one block of producer buffers sized from the
// payload, the caller's buffer queue, and the acquisition thread that fills the oldest
// queued caller buffer with each delivered image (alignment shift and the driver's own
// time stamp on the way).
//
// The acquisition thread holds the stream lock for its whole life, and a stop joins it: so
// nothing waits for a stop, or for a hand-over a stop waits for, while it holds the stream
// lock. Sizing and reading the payload wait for a stop under way before they take it, and
// starts and sizing run one at a time under the set-up lock, so no run begins meanwhile.
// A run (start to stop) changes together with the count of announced buffers handed to the
// producer, under one run lock that no producer call is made under: a buffer being handed
// over is waited for by a stop before it flushes the producer's queues and counts from 0
// again, so no stop leaves a count behind and no announced buffer is handed over twice.
// A stop acts only on the run it found when it began: a start under way then is neither
// killed nor waited for by it, and goes on to run once the stop is done. stopStreaming
// ends the thread without the stream lock and joins it, also after the thread ended itself
// on a fatal producer error or an abort the driver did not ask for; such a run is ended
// the same way by the next start, under the set-up lock and before it takes the stream
// lock. Tests may replace the producer-backed virtual operations.
#pragma once

#include <atomic>
#include <condition_variable>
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
  std::size_t announcedQueued() const;

  // Stores the state; a non-zero state executes "AcquisitionStart", zero "AcquisitionStop".
  void setRecordingState(std::uint16_t state);
  void armCamera();
  void disarmCamera();

  // Starts acquisition and the acquisition thread when armed and recording. A run that
  // ended by itself is first stopped as stopStreaming stops it.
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

  // While streaming the size the stream was sized for; otherwise asked of the producer
  // (or the camera), once no start or sizing is under way.
  std::uint64_t getPayloadSize();
  std::uint64_t calcNumBuffers();
  // Bits per pixel from the first number in the pixel format name.
  std::uint64_t setBitsPerPixel(const std::string& pixelFormat);
  // How a caller buffer fared in enqueue.
  enum class Enqueued {
    Queued,      // in the queue; the run ends it
    NotRunning,  // no run to fill it; left alone
    Stopped,     // the run stopped while it was being queued; left alone
    Failed,      // the producer refused the announced buffer that goes with it; left alone
  };
  // Queues a caller buffer on the running stream, after handing the next announced buffer
  // to the producer's input queue while not all of them circulate (one with each caller
  // buffer).
  Enqueued enqueue(const std::shared_ptr<WekBuffer>& entry);

  // Get_Image_Queued's hold on the stream. The first call in remembers the recording state
  // and sets it to recording; the last one out stops streaming (every buffer still queued
  // ends) and puts the state back. A call that leaves while another one still waits takes
  // back only its own buffer (event and status word), so the other keeps its image.
  void beginImageCall();
  void endImageCall(HANDLE event, const std::uint32_t* status);
  // Copies one image of the payload size into a caller buffer of `length` bytes.
  void copyImage(void* target, std::uint64_t length, const void* image);

 protected:
  void imageAcquireThread();
  // Revokes the announced buffers; no run and no hand-over may be under way.
  void freeGCBuffers();
  std::uint64_t readPayloadSize();
  bool registerNewBufferEvent();
  void unregisterNewBufferEvent();

  // Waits until no stop is under way; the run lock is held.
  void waitForStop(std::unique_lock<std::mutex>& run);
  // Waits until no stop and no hand-over is under way; the run lock is held, the stream
  // lock is not.
  void waitForQuiet(std::unique_lock<std::mutex>& run);

  // Lock order: callsLock_, setupLock_, lock_, eventLock_, runLock_, then the queue's own.
  // A stop waits for the acquisition thread and for hand-overs, which take only lock_,
  // eventLock_, runLock_ and the queue's lock: so nothing waits for a stop (runChanged_)
  // while it holds lock_. A start that ends a run that ended by itself holds setupLock_
  // (and no lock after it) while it stops that run.
  std::mutex callsLock_;  // Get_Image_Queued's hold
  std::mutex setupLock_;  // one start or sizing at a time
  std::recursive_mutex lock_;  // the stream lock
  std::shared_ptr<GenTLModule> module_;
  GenTL::DS_HANDLE handle_ = nullptr;
  std::string id_;
  std::shared_ptr<NodeMap> nodeMap_;
  BufferQueue queue_;
  // The run lock: streaming_ changes, thread_, acquiring_, stopping_, the announced buffers
  // and how many of them the producer was handed, and the hand-overs under way.
  mutable std::mutex runLock_;
  std::condition_variable runChanged_;
  std::thread thread_;
  std::mutex eventLock_;   // guards the new-buffer event handle between the thread and stop
  GenTL::EVENT_HANDLE newBufferEvent_ = nullptr;
  std::vector<GenTL::BUFFER_HANDLE> announced_;
  // Image memory blocks: the current one last; blocks with buffers the producer refused to
  // give back stay until the stream closes.
  std::vector<std::unique_ptr<std::uint8_t[]>> imageMemory_;
  std::size_t announcedQueued_ = 0;
  std::size_t handingOver_ = 0;  // DSQueueBuffer calls of enqueue under way
  std::uint64_t run_ = 0;        // counts the starts
  bool acquiring_ = false;       // DSStartAcquisition done, DSStopAcquisition not yet
  bool stopping_ = false;
  std::atomic<bool> streaming_{false};
  std::atomic<bool> retired_{false};  // set under runLock_
  int imageCalls_ = 0;
  std::uint16_t rememberedRecording_ = 0;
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
