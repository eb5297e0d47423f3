// The streaming run of one camera: the image thread that fills the caller's queued buffers
// oldest first (ImageReceiver) and the resend thread that asks for lost packets
// (ResendCtrl). Start and stop may come from any thread; a stop ends the buffer being
// filled (cancelled unless complete), every buffer still queued (stream stopped), and wakes
// a camera that waits for its turn.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "image_receiver.h"
#include "image_request.h"
#include "resend_ctrl.h"
#include "udp_socket.h"
#include "wek/ifdrv/buffer_queue.h"

namespace wek::gvlink {

struct SyncCtrl;

class ImageStream {
 public:
  ImageStream(UdpSocket& socket, std::shared_ptr<SyncCtrl> sync, std::uint64_t logHandle);
  ~ImageStream();
  ImageStream(const ImageStream&) = delete;
  ImageStream& operator=(const ImageStream&) = delete;

  // Starts both threads; a running stream is stopped first. A retired stream starts nothing.
  void start(const ReceiveSetup& setup, std::shared_ptr<ImageRequester> requester,
             std::shared_ptr<PacketResender> resender);
  // Stops both threads and joins them; a second stop does nothing. Answers whether a run
  // was stopped.
  bool stop();
  // For a stream its camera no longer holds: no run starts any more (stop it as well).
  void retire();
  bool retired() const { return retired_.load(); }
  bool running() const { return running_.load(); }

  // Queues a buffer; false (the buffer untouched) when the stream does not run.
  bool queue(std::shared_ptr<GvBuffer> buffer);
  std::size_t pending() const { return queue_.size(); }
  std::uint64_t imageCounter() const { return imageCounter_.load(); }
  // Malformed datagrams the current (or last) run dropped.
  std::uint64_t discardedDatagrams() {
    std::lock_guard<std::mutex> guard(control_);
    return receiver_ ? receiver_->discardedDatagrams() : 0;
  }
  // Datagrams the current (or last) run took from a packet ring.
  std::uint64_t ringDatagrams() {
    std::lock_guard<std::mutex> guard(control_);
    return receiver_ ? receiver_->ringDatagrams() : 0;
  }

 private:
  void imageThread();

  UdpSocket& socket_;
  std::shared_ptr<SyncCtrl> sync_;
  const std::uint64_t logHandle_;

  std::mutex control_;  // start, stop and queue
  std::atomic<bool> running_{false};
  std::atomic<bool> retired_{false};  // set under control_
  std::atomic<bool> imageStop_{true};
  std::atomic<bool> resendStop_{true};
  ifdrv::BufferQueue queue_;
  ResendCtrl resend_;
  std::shared_ptr<ImageRequester> requester_;
  std::shared_ptr<PacketResender> resender_;
  std::unique_ptr<ImageReceiver> receiver_;
  std::size_t rxSize_ = 0;
  std::atomic<std::uint64_t> imageCounter_{0};
  std::thread image_;
  std::thread resendThread_;
};

}  // namespace wek::gvlink
