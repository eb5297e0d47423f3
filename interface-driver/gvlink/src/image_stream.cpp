#include "image_stream.h"

#include <thread>

#include "sync_ctrl.h"
#include "wek/logging/logging.h"

namespace wek::gvlink {

ImageStream::ImageStream(UdpSocket& socket, std::shared_ptr<SyncCtrl> sync, std::uint64_t logHandle)
    : socket_(socket), sync_(std::move(sync)), logHandle_(logHandle), resend_(logHandle) {}

ImageStream::~ImageStream() { stop(); }

void ImageStream::start(const ReceiveSetup& setup, std::shared_ptr<ImageRequester> requester,
                        std::shared_ptr<PacketResender> resender) {
  stop();
  std::lock_guard<std::mutex> guard(control_);
  if (retired_.load()) return;
  requester_ = std::move(requester);
  resender_ = std::move(resender);
  receiver_ = std::make_unique<ImageReceiver>(socket_, resend_, *requester_, sync_, imageStop_, logHandle_);
  receiver_->configure(setup);
  rxSize_ = setup.packetSize;
  imageCounter_.store(0);
  resend_.clearStop();
  imageStop_.store(false);
  resendStop_.store(false);
  queue_.open();  // drained and closed by the last run's image thread
  running_.store(true);
  image_ = std::thread([this] { imageThread(); });
  resendThread_ = std::thread([this] { resend_.run(*resender_, resendStop_); });
}

bool ImageStream::stop() {
  std::lock_guard<std::mutex> guard(control_);
  if (imageStop_.load() && !image_.joinable()) return false;
  imageStop_.store(true);
  resendStop_.store(true);
  running_.store(false);
  queue_.wake();
  resend_.stop();
  if (sync_) {
    // Taken so that a camera testing the stop flag before its wait cannot miss the wake.
    { std::lock_guard<std::mutex> syncGuard(sync_->mutex); }
    sync_->condition.notify_all();
  }
  if (image_.joinable()) {
    log_printf(0x4, logHandle_, "StreamChannel::stopStreaming : joining ImageThread ...");
    image_.join();
  }
  if (resendThread_.joinable()) {
    log_printf(0x4, logHandle_, "StreamChannel::stopStreaming : joining ResendThread ...");
    resendThread_.join();
  }
  return true;
}

void ImageStream::retire() {
  std::lock_guard<std::mutex> guard(control_);
  retired_.store(true);
}

bool ImageStream::queue(std::shared_ptr<GvBuffer> buffer) {
  std::lock_guard<std::mutex> guard(control_);
  if (!running_.load()) return false;
  return queue_.push(std::move(buffer));
}

void ImageStream::imageThread() {
  for (;;) {
    std::shared_ptr<ifdrv::WekBuffer> entry = queue_.waitForFront(running_);
    if (!entry) {
      log_printf(0x4, logHandle_, "[IMAG] Terminating because CancelImages() @%d",
                 static_cast<int>(imageCounter_.load()));
      resend_.stop();
      break;
    }
    const std::uint64_t number = imageCounter_.fetch_add(1);
    // Every entry of this queue was queued as a GvBuffer (queue() takes nothing else).
    auto& buffer = static_cast<GvBuffer&>(*entry);
    const std::uint32_t status = receiver_->fill(buffer, number);
    // Out of the queue before its event: a caller woken by it may change the stream's settings
    // at once, which pending buffers would refuse.
    queue_.pop();
    ifdrv::finishBuffer(buffer, status);
    std::this_thread::yield();
  }
  receiver_->endRun();
  socket_.clearSocket(rxSize_);
  queue_.drain(buffer_status::kStreamStopped);
}

}  // namespace wek::gvlink
