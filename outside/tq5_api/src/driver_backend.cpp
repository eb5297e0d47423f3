#include "driver_backend.h"

#include <algorithm>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <thread>

#include "camera.h"
#include "driver_settings.h"
#include "status_word.h"
#include "wek/platform/event.h"

namespace wek::tq5 {

std::uint32_t library_result(std::uint32_t r) {
  // The drivers' "command not served" and the firmware's "not supported".
  if (r == 0x80031020 || r == WEK_ERROR_FIRMWARE_NOT_SUPPORTED) return WEK_ERROR_SDK_NOT_SUPPORTED;
  return r;
}

namespace {

// How long a driver may take to end its requests after Cancel_Images before they are given up.
constexpr std::uint32_t kCancelWaitMs = 10000;

// A driver's buffer status as the caller sees it: the cancelled state in the library's code,
// every other state as the driver wrote it.
std::uint32_t caller_status(std::uint32_t driver_status) {
  if ((driver_status & 0xFF00FFFFu) == WEK_ERROR_DRIVER_BUFFER_CANCELLED) return WEK_ERROR_DRIVER_BUFFER_CANCELLED;
  return driver_status;
}

// One request to the driver: one image of a caller's buffer.
struct Part {
  HANDLE event = nullptr;           // ours, handed to the driver
  std::uint32_t status = 0;         // ours, written by the driver before it sets `event`
  std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::uint16_t segment = 0;
  std::uint32_t first = 0, last = 0;
  std::uint32_t* caller_word = nullptr;     // this image's status word
  const std::uint32_t* buffer_word = nullptr;  // the buffer's first status word (its identity)
  HANDLE caller_event = nullptr;    // on the buffer's last image only
  bool last_of_buffer = true;
  bool live = true;
  bool submitted = false;

  ~Part() {
    if (event != nullptr) platform::close_event(event);
  }
};

class DriverBackendImpl final : public DriverBackend {
 public:
  DriverBackendImpl(std::shared_ptr<const DriverLibrary> driver, HANDLE handle)
      : driver_(std::move(driver)), handle_(handle), stop_event_(platform::create_event(true, false)) {}

  ~DriverBackendImpl() override {
    stop_thread();
    close_driver();
    if (stop_event_ != nullptr) platform::close_event(stop_event_);
  }

  std::uint32_t send(const telegram::Command& command, std::span<const std::uint8_t> fields,
                     std::vector<std::uint8_t>& answer) override {
    std::vector<std::uint8_t> request = telegram::request(command.code, fields.size());
    std::copy(fields.begin(), fields.end(), request.begin() + 4);
    telegram::seal(request);
    std::uint8_t out[telegram::kMaxSize] = {};
    const std::uint32_t r = driver_->Control_Command(handle_, request.data(), static_cast<std::uint32_t>(request.size()),
                                                     out, sizeof out);
    if (r != 0) return library_result(r);
    if (const std::uint32_t bad = telegram::check_answer(command, out)) return library_result(bad);
    answer.assign(out, out + command.answer_size);
    return 0;
  }

  void start(Camera& cam) override {
    std::lock_guard<std::mutex> lock(thread_mutex_);
    cam_ = &cam;
    if (!thread_.joinable()) thread_ = std::thread([this, &cam] { run(cam); });
  }

  void close_driver() override {
    std::lock_guard<std::mutex> lock(thread_mutex_);
    if (handle_ == nullptr) return;
    HANDLE h = handle_;
    // Re-opens of the same handle are not made by this library: one close ends the open.
    driver_->Close_Cam(&h);
    handle_ = nullptr;
  }

  // --- CameraBackend ---------------------------------------------------------------------
  void start_recording(Camera&) override {}
  void stop_recording(Camera&) override {}

  std::uint32_t add_buffer(Camera& cam, const BufferRequest& req) override {
    const std::uint32_t images = std::max<std::uint32_t>(1, req.images);
    const std::uint32_t share = req.size / images;
    const std::uint64_t image_bytes =
        static_cast<std::uint64_t>(cam.width()) * cam.height() * (cam.bits() > 8 ? 2u : 1u);
    const bool live = req.first == 0;
    std::vector<std::shared_ptr<Part>> parts;
    for (std::uint32_t i = 0; i < images; ++i) {
      auto p = std::make_shared<Part>();
      p->data = req.data + static_cast<std::size_t>(i) * share;
      p->size = share;
      p->segment = req.segment;
      p->first = req.first;
      p->last = req.mode == WEK_BUFFER_MODE_SINGLE ? req.last : 0;
      p->caller_word = req.status != nullptr ? req.status + i : nullptr;
      p->buffer_word = req.status;
      p->last_of_buffer = i + 1 == images;
      p->caller_event = p->last_of_buffer ? req.event : nullptr;
      p->live = live;
      parts.push_back(std::move(p));
    }
    // The driver would cut the image to the buffer: a buffer too small for one image ends at once.
    if (live && share < image_bytes) {
      for (auto& p : parts) finish_part(*p, WEK_ERROR_DRIVER_BUFFER_DMASIZE);
      return 0;
    }
    for (auto& p : parts) {
      store_status(p->caller_word, WEK_ERROR_DRIVER_BUFFER_PENDING);
      parts_.push_back(p);
    }
    if (cam.recording() || !live) submit_waiting();
    return 0;
  }

  void cancel_buffers(Camera&) override {
    // Always to the driver, also with none of our buffers there: a driver whose stream still
    // runs after recording was switched off refuses to arm again until the stream is stopped.
    if (handle_ != nullptr) driver_->Cancel_Images(handle_);
    while (!parts_.empty()) {
      std::shared_ptr<Part> p = parts_.front();
      parts_.pop_front();
      std::uint32_t status = WEK_ERROR_DRIVER_BUFFER_CANCELLED;
      if (p->submitted) {
        if (platform::wait_for(p->event, kCancelWaitMs) == platform::WaitResult::signaled) {
          status = caller_status(p->status);
        } else {
          orphans_.push_back(p);  // the driver still holds our event and word: keep them
        }
      }
      finish_part(*p, status);
    }
    wake_.notify_all();
  }

  std::size_t queued_buffers(const Camera&) const override {
    return static_cast<std::size_t>(
        std::count_if(parts_.begin(), parts_.end(), [](const auto& p) { return p->last_of_buffer && p->live; }));
  }
  std::size_t queued_all(const Camera&) const override {
    return static_cast<std::size_t>(
        std::count_if(parts_.begin(), parts_.end(), [](const auto& p) { return p->last_of_buffer; }));
  }
  bool is_queued(const Camera&, const std::uint32_t* status) const override {
    return status != nullptr &&
           std::any_of(parts_.begin(), parts_.end(), [&](const auto& p) { return p->buffer_word == status; });
  }
  std::uint32_t images_in_segment(const Camera&, int) const override { return 0; }
  void clear_ram(Camera&) override {}
  void advance(Camera&, std::int64_t) override {}
  std::uint32_t images_made(const Camera&) const override { return images_; }
  void shutdown(Camera&) override { stop_thread(); }
  void clock_changed(Camera&) override {}

  std::uint32_t apply_settings(Camera& cam, const CameraSettingsRecord& before) override {
    return push_settings(*this, cam, before);
  }

  std::uint32_t arm(Camera& cam) override {
    std::vector<std::uint8_t> answer;
    if (std::uint32_t r = send(telegram::kArmCamera, {}, answer)) return r;
    if (std::uint32_t r = timeouts(cam)) return r;
    return image_parameters(cam, cam.width(), cam.height());
  }

  std::uint32_t image_parameters(Camera&, std::uint16_t width, std::uint16_t height) override {
    wek::driver::IMAGE_SIZE_PARAM size{width, height, {0, 0}};
    return library_result(driver_->Set_Image_Parameters(handle_, &size, sizeof size));
  }

  std::uint32_t timeouts(Camera& cam) override {
    std::uint32_t values[3];
    std::copy(std::begin(cam.timeouts), std::end(cam.timeouts), values);
    return library_result(driver_->Set_Timeouts(handle_, values, sizeof values));
  }

  std::uint32_t transfer_mode(Camera&, WEK_ImageTransferMode& mode) override {
    wek::driver::IMAGE_TRANSFER_MODE_PARAM param{};
    param.wSize = sizeof param;
    if (std::uint32_t r = driver_->Get_Image_Transfer_Mode(handle_, &param, sizeof param)) return library_result(r);
    static_assert(sizeof param == sizeof mode);
    std::memcpy(&mode, &param, sizeof mode);
    mode.size = sizeof mode;
    return 0;
  }

  std::uint32_t refresh_state(Camera& cam) override { return read_state(*this, cam); }

  std::uint32_t switch_recording(Camera& cam, bool on) override {
    std::vector<std::uint8_t> fields(3, 0);
    telegram::put_u16(fields, 0, on ? 1 : 0);
    std::vector<std::uint8_t> answer;
    if (std::uint32_t r = send(telegram::kSetRecordingState, std::span(fields).first(2), answer)) return r;
    // The camera answers the state it is in: one that stays stopped was not armed.
    if (on && telegram::get_u16(answer, 4) == 0) return WEK_ERROR_FIRMWARE_NOT_ARMED;
    (void)cam;
    if (on) submit_waiting();  // the buffers that waited go now, in order
    return 0;
  }

  void closed(Camera& cam) override {
    {
      std::lock_guard<std::recursive_mutex> lock(cam.mutex);
      cancel_buffers(cam);
    }
    stop_thread();
    close_driver();
  }

 private:
  void finish_part(Part& p, std::uint32_t status) {
    store_status(p.caller_word, status);
    if (p.caller_event != nullptr) platform::set_event(p.caller_event);
  }

  void submit_waiting() {
    for (auto it = parts_.begin(); it != parts_.end();) {
      std::shared_ptr<Part> p = *it;
      if (p->submitted) {
        ++it;
        continue;
      }
      p->event = platform::create_event(true, false);
      const std::uint32_t r =
          p->event == nullptr
              ? WEK_ERROR_NOMEMORY
              : driver_->Set_Image_Buffer(handle_, p->event, p->segment, p->first, p->last, 0, p->data, p->size, &p->status);
      if (r != 0) {
        // Refused: the driver does not hold it.
        finish_part(*p, caller_status(library_result(r)));
        it = parts_.erase(it);
        continue;
      }
      p->submitted = true;
      ++it;
    }
    wake_.notify_all();
  }

  // Ends the caller's buffers as the driver finishes its requests, oldest first.
  void run(Camera& cam) {
    std::unique_lock<std::recursive_mutex> lock(cam.mutex);
    while (!stopping_) {
      auto front = std::find_if(parts_.begin(), parts_.end(), [](const auto& p) { return p->submitted; });
      if (front == parts_.end()) {
        wake_.wait(lock);
        continue;
      }
      std::shared_ptr<Part> part = *front;
      const std::uint64_t limit_ms =
          cam.timeouts[1] + (cam.delay_ns() + cam.exposure_ns()) / 1'000'000 + 1;
      const HANDLE events[2] = {part->event, stop_event_};
      lock.unlock();
      const platform::WaitAnyResult w =
          platform::wait_for_any(events, static_cast<std::uint32_t>(std::min<std::uint64_t>(limit_ms, 0xFFFFFFF0u)));
      lock.lock();
      if (stopping_) break;
      auto still = std::find(parts_.begin(), parts_.end(), part);
      if (still == parts_.end()) continue;  // a cancel ended it meanwhile
      if (w.result == platform::WaitResult::signaled && w.index == 0) {
        const std::uint32_t status = caller_status(part->status);
        if (status == 0) ++images_;
        finish_part(*part, status);
        parts_.erase(still);
        continue;
      }
      if (w.result == platform::WaitResult::timeout && cam.recording() && !cam.closing) camera_lost(cam, part);
    }
  }

  // The camera gave no image in time: end what the driver holds.
  void camera_lost(Camera& cam, const std::shared_ptr<Part>& oldest) {
    store_status(oldest->caller_word, WEK_ERROR_TIMEOUT);
    oldest->caller_word = nullptr;
    cancel_buffers(cam);
  }

  // Lock order: the camera's lock before thread_mutex_ (start() runs under the camera's lock).
  void stop_thread() {
    if (cam_ == nullptr) return;  // set once by start(), before the camera was published
    {
      std::lock_guard<std::recursive_mutex> cam_lock(cam_->mutex);  // the thread sees it before it waits
      stopping_ = true;
    }
    platform::set_event(stop_event_);
    wake_.notify_all();
    std::lock_guard<std::mutex> lock(thread_mutex_);
    if (thread_.joinable()) thread_.join();
  }

  std::shared_ptr<const DriverLibrary> driver_;
  HANDLE handle_;
  HANDLE stop_event_;
  std::mutex thread_mutex_;  // the thread's start and stop, the driver handle's close
  std::thread thread_;
  Camera* cam_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::condition_variable_any wake_;
  // Under the camera's lock:
  std::deque<std::shared_ptr<Part>> parts_;
  std::vector<std::shared_ptr<Part>> orphans_;
  std::uint32_t images_ = 0;
};

}  // namespace

std::unique_ptr<DriverBackend> make_driver_backend(std::shared_ptr<const DriverLibrary> driver, HANDLE handle) {
  return std::make_unique<DriverBackendImpl>(std::move(driver), handle);
}

}  // namespace wek::tq5
