/*
 * Simulates a camera's image source: a thread per camera makes images at the frame period while
 * recording, writes them into queued buffers in order and keeps them in camera RAM segments for
 * later read-back. The thread holds cam.mutex except while it waits on cam.wake. Each override
 * that changes when the next image or read-back is due notifies cam.wake, so the thread works out
 * its wait again. With the manual clock the thread only sleeps, and images come from advance,
 * which is called with the new camera time. An image with no buffer is lost, or is held in
 * waiting_ in FIFO storage mode or when images wait for buffers. Read-backs of stored images end
 * at once, at a later camera time or never, as the camera's read-back fault says.
 */
#include "sim_backend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "camera.h"
#include "sim_clock.h"
#include "status_word.h"
#include "wek/platform/event.h"

namespace wek::tq5 {
namespace {

// One block buffer request in the transfer queue; it leaves the queue once filled reaches
// req.images.
struct Queued {
  BufferRequest req;
  std::uint32_t filled = 0;  // images of a block already written
};

// A read-back that is not done at once: late (due at a camera time) or never.
struct PendingReadBack {
  BufferRequest req;
  ImageInfo info;
  // Camera time in ns at which the image is written.
  std::int64_t due = 0;
  // Never written; only cancel_buffers ends it.
  bool never = false;
};

// The final status is stored before the event is set, so a waiter that wakes on the event reads
// the final status.
void end_buffer(const BufferRequest& req, std::uint32_t status) {
  store_status(req.status, status);
  if (req.event != nullptr) platform::set_event(req.event);
}

// Images kept in one camera RAM segment, oldest first.
struct Segment {
  // The ring grows with push_back up to capacity and is then reused as a circular buffer.
  std::vector<ImageInfo> ring;
  std::size_t capacity = 0, start = 0, count = 0;

  // shrink_to_fit gives the memory back. reset(0) leaves a capacity of 0, which make_image treats
  // as full.
  void reset(std::size_t cap) {
    ring.clear();
    ring.shrink_to_fit();
    capacity = cap;
    start = count = 0;
  }
  void push(const ImageInfo& info) {  // the caller makes sure capacity > 0
    if (ring.size() < capacity) {
      ring.push_back(info);
      ++count;
      return;
    }
    // Example: capacity 3 holding A, B, C with start 0. Pushing D writes slot 0 and moves start to
    // 1, so at(1) is B, the oldest.
    ring[(start + count) % capacity] = info;
    if (count < capacity) {
      ++count;
    } else {
      start = (start + 1) % capacity;  // ring: the oldest image is overwritten
    }
  }
  // n runs from 1 (oldest) to count (newest); the caller checks the range.
  const ImageInfo& at(std::size_t n) const { return ring[(start + n - 1) % capacity]; }  // 1-based
};

// Bounds the images one advance makes, so a large clock jump cannot hold the camera mutex for
// long.
constexpr std::uint32_t kMaxFramesPerAdvance = 100000;
// Images that wait for a buffer (FIFO mode is bounded by the segment instead).
constexpr std::size_t kMaxWaitingImages = 4096;

class SimBackend final : public CameraBackend {
 public:
  // The thread starts at once and runs until shutdown sets stop_.
  explicit SimBackend(Camera& cam) : cam_(cam) { thread_ = std::thread([this] { run(cam_); }); }
  // Normally shutdown() has ended the thread; this covers a camera that never got registered.
  ~SimBackend() override { shutdown(cam_); }

  // The image number restarts, so the first image is 1 and falls due one period from now. In
  // storage mode 0 the active segment is emptied and sized again; in FIFO mode it is left as it
  // is.
  void start_recording(Camera& cam) override {
    running_ = true;
    counter_ = 0;
    next_due_ = clock::now() + static_cast<std::int64_t>(cam.period_ns());
    waiting_.clear();
    if (cam.has_ram()) {
      int seg = active_segment(cam);
      if (storage_mode(cam) == 0 && seg > 0)
        segments_[seg - 1].reset(cam.images_per_segment(seg));
    }
    cam.wake.notify_all();
  }

  // Waiting images are discarded; queued buffers and read-backs stay queued.
  void stop_recording(Camera& cam) override {
    running_ = false;
    waiting_.clear();
    cam.wake.notify_all();
  }

  std::uint32_t add_buffer(Camera& cam, const BufferRequest& req) override {
    // req.first is the 1-based number of the stored image in req.segment.
    if (req.first != 0) {  // read-back of one stored image
      if (req.segment < 1 || req.segment > 4) return WEK_ERROR_WRONGVALUE;
      const Segment& s = segments_[req.segment - 1];
      if (req.first > s.count) return WEK_ERROR_SDK_IMAGE_NOT_IN_RAM;
      // Every read-back that passes the range checks is recorded, including ones a fault then
      // fails.
      if (asked_.size() == kAskedKept) asked_.pop_front();
      asked_.push_back(req.first);
      ImageInfo info = s.at(req.first);
      // A stored image reads back normally even when its live transfer was failed.
      info.fail_status = 0;
      ReadBackFault& f = cam.readback_fault;
      ReadBackFault now;  // what applies to this read-back
      // The fault applies only while its count is nonzero. The last counted read-back puts the
      // fault back to its default.
      if (f.count != 0) {
        now = f;
        if (--f.count == 0) f = ReadBackFault{};
      }
      const std::uint32_t fault = now.fault;
      if (fault == WEK_SIM_READBACK_FAIL) {
        // FAIL with status 0 ends the buffer as a lost image.
        end_buffer(req, now.status != 0 ? now.status : WEK_ERROR_DRIVER_BUFFER_LOSTIMAGE);
        return 0;
      }
      if (fault == WEK_SIM_READBACK_NORMAL) {
        end_buffer(req, render_image(info, cam.alignment(), req.data, req.size));
        return 0;
      }
      // Late or never: the buffer stays pending and is parked. The notify lets the thread wait for
      // its due time.
      store_status(req.status, WEK_ERROR_DRIVER_BUFFER_PENDING);
      readbacks_.push_back(PendingReadBack{req, info,
                                           clock::now() + static_cast<std::int64_t>(now.delay_ns),
                                           fault == WEK_SIM_READBACK_NEVER});
      cam.wake.notify_all();
      return 0;
    }
    // Every image slot of a block is marked pending; a null status pointer is passed on to
    // store_status as it is.
    for (std::uint32_t i = 0; i < req.images; ++i)
      store_status(req.status == nullptr ? nullptr : req.status + i, WEK_ERROR_DRIVER_BUFFER_PENDING);
    queue_.push_back(Queued{req, 0});
    // Images that were waiting go to buffers straight away, oldest first, until either runs out;
    // deliver pops a buffer once it is full.
    while (!waiting_.empty() && !queue_.empty()) {
      ImageInfo info = waiting_.front();
      waiting_.pop_front();
      deliver(cam, info);
    }
    return 0;
  }

  // Images a block buffer already holds keep their status words.
  void cancel_buffers(Camera&) override {
    // Only the slots from filled onward are cancelled. The event is set for each buffer, even a
    // partly filled one.
    for (Queued& q : queue_) {
      for (std::uint32_t i = q.filled; i < q.req.images; ++i)
        store_status(q.req.status == nullptr ? nullptr : q.req.status + i,
                     WEK_ERROR_DRIVER_BUFFER_CANCELLED);
      if (q.req.event != nullptr) platform::set_event(q.req.event);
    }
    queue_.clear();
    for (const PendingReadBack& r : readbacks_) end_buffer(r.req, WEK_ERROR_DRIVER_BUFFER_CANCELLED);
    readbacks_.clear();
  }

  std::size_t queued_buffers(const Camera&) const override { return queue_.size(); }
  // Includes pending read-backs, both late and never ones.
  std::size_t queued_all(const Camera&) const override { return queue_.size() + readbacks_.size(); }

  std::vector<std::uint32_t> queued_readbacks(const Camera&) const override {
    std::vector<std::uint32_t> images;
    for (const PendingReadBack& r : readbacks_) images.push_back(r.req.first);
    return images;
  }

  std::vector<std::uint32_t> readbacks_asked(const Camera&) const override {
    return std::vector<std::uint32_t>(asked_.begin(), asked_.end());
  }

  // Matches the request's status pointer, which for a block is its first status word.
  bool is_queued(const Camera&, const std::uint32_t* status) const override {
    for (const Queued& q : queue_) {
      if (q.req.status == status) return true;
    }
    for (const PendingReadBack& r : readbacks_) {
      if (r.req.status == status) return true;
    }
    return false;
  }

  std::uint32_t images_in_segment(const Camera&, int segment) const override {
    if (segment < 1 || segment > 4) return 0;
    return static_cast<std::uint32_t>(segments_[segment - 1].count);
  }

  void clear_ram(Camera&) override {
    // Every segment is left with a capacity of 0 until start_recording sizes the active one.
    for (Segment& s : segments_) s.reset(0);
  }

  // Late read-backs that are due are finished first. Images are then made for each due time up to
  // now, in order, and each is stamped with its own due time. Example: with a 10 ms period,
  // next_due_ at 100 ms and now at 135 ms, images are made for 100, 110, 120 and 130, and
  // next_due_ becomes 140.
  void advance(Camera& cam, std::int64_t now) override {
    finish_readbacks(cam, now);
    std::uint32_t made = 0;
    while (running_ && next_due_ <= now) {
      if (++made > kMaxFramesPerAdvance) {
        // Far behind: the camera cannot catch up, the images in between are never made.
        next_due_ = now + static_cast<std::int64_t>(cam.period_ns());
        break;
      }
      std::int64_t due = next_due_;
      next_due_ += static_cast<std::int64_t>(cam.period_ns());
      make_image(cam, due);
    }
  }

  std::uint32_t images_made(const Camera&) const override { return counter_; }

  void shutdown(Camera& cam) override {
    if (!thread_.joinable()) return;
    {
      // stop_ is set under the lock, so the thread cannot miss the notify between its check and
      // its wait.
      std::lock_guard<std::recursive_mutex> lock(cam.mutex);
      stop_ = true;
      cam.wake.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

  void clock_changed(Camera& cam) override {
    // The schedule restarts one period from the new now, since camera time can jump (set_manual
    // starts the manual clock at 0).
    if (running_) next_due_ = clock::now() + static_cast<std::int64_t>(cam.period_ns());
    cam.wake.notify_all();
  }

 private:
  static int active_segment(const Camera& cam) {
    int seg = cam.get<std::uint16_t>(rec::activeSegment);
    // Any value outside 1..4 gives 0, meaning no segment.
    return seg >= 1 && seg <= 4 ? seg : 0;
  }
  static std::uint16_t storage_mode(const Camera& cam) {
    return cam.get<std::uint16_t>(rec::storageMode);
  }

  // The image thread: makes due images while the camera records on the real clock.
  void run(Camera& cam) {
    std::unique_lock<std::recursive_mutex> lock(cam.mutex);
    while (!stop_) {
      const bool late_readbacks = has_late_readbacks();
      // On the manual clock the thread only waits; advance is called from outside with the new
      // time.
      if ((running_ || late_readbacks) && !clock::manual()) {
        advance(cam, clock::now());
        // The wake time is the earliest of the next image and late read-backs; never read-backs do
        // not count.
        std::int64_t next = running_ ? next_due_ : INT64_MAX;
        for (const PendingReadBack& r : readbacks_) {
          if (!r.never) next = std::min(next, r.due);
        }
        std::int64_t wait = next - clock::now();
        // A time already past loops straight back into advance. Nothing to wait for means waiting
        // for a notify.
        if (next != INT64_MAX && wait > 0) cam.wake.wait_for(lock, std::chrono::nanoseconds(wait));
        else if (next == INT64_MAX) cam.wake.wait(lock);
      } else {
        cam.wake.wait(lock);
      }
    }
  }

  void make_image(Camera& cam, std::int64_t due) {
    // counter_ is the 1-based image number and the key for fail_images and drop_images.
    ++counter_;
    ImageInfo info = cam.make_image(counter_, clock::wall(due));
    if (auto it = cam.fail_images.find(counter_); it != cam.fail_images.end())
      info.fail_status = it->second;

    const bool ram = cam.has_ram();
    const int seg = active_segment(cam);
    // Storage mode 0 with a segment: in sequence submode a full segment ends the recording without
    // making the image. In other submodes the oldest image is overwritten. A capacity of 0 ends
    // the recording in every submode.
    if (ram && storage_mode(cam) == 0 && seg > 0) {
      Segment& s = segments_[seg - 1];
      const bool sequence = cam.get<std::uint16_t>(rec::recorderSubmode) == 0;
      if (s.capacity == 0 || (sequence && s.count >= s.capacity)) {
        stop_by_camera(cam);
        return;
      }
      s.push(info);
      if (sequence && s.count >= s.capacity) stop_by_camera(cam);  // after this image
    }
    // A dropped image is still counted and stored in RAM, but never reaches a buffer.
    if (cam.drop_images.count(counter_) != 0) return;
    // Once any image is waiting, new ones queue behind it to keep their order, even while a buffer
    // is queued.
    if (queue_.empty() || !waiting_.empty()) {
      // FIFO mode: the camera RAM holds images until buffers take them; on request, images
      // wait for the next buffer. Otherwise an image without a buffer is lost for the transfer.
      std::size_t cap = 0;
      if (ram && storage_mode(cam) == 1 && seg > 0) cap = cam.images_per_segment(seg);
      if (cam.images_wait) cap = std::max(cap, kMaxWaitingImages);
      // A cap of 0 means the image is lost. images_wait raises the cap to at least
      // kMaxWaitingImages.
      if (waiting_.size() < cap) waiting_.push_back(info);
      return;
    }
    deliver(cam, info);
  }

  bool has_late_readbacks() const {
    for (const PendingReadBack& r : readbacks_) {
      if (!r.never) return true;
    }
    return false;
  }

  void finish_readbacks(Camera& cam, std::int64_t now) {
    for (auto it = readbacks_.begin(); it != readbacks_.end();) {
      if (it->never || it->due > now) {
        ++it;
        continue;
      }
      // Due read-backs end in queue order; never ones stay.
      end_buffer(it->req, render_image(it->info, cam.alignment(), it->req.data, it->req.size));
      it = readbacks_.erase(it);
    }
  }

  // A full sequence ends the recording by itself.
  void stop_by_camera(Camera& cam) {
    running_ = false;
    // The settings record then shows the recording as stopped. Waiting images are kept.
    cam.set<std::uint16_t>(rec::recordingState, 0);
  }

  void deliver(Camera& cam, const ImageInfo& info) {
    if (queue_.empty()) return;  // no buffer: the image is lost for the transfer
    Queued& q = queue_.front();
    // Integer division: for size 1000 and 3 images the stride is 333, and the image goes at offset
    // stride times filled.
    const std::uint32_t stride = q.req.size / q.req.images;
    std::uint32_t* status = q.req.status == nullptr ? nullptr : q.req.status + q.filled;
    std::uint32_t result =
        render_image(info, cam.alignment(), q.req.data + static_cast<std::size_t>(stride) * q.filled,
                     stride);
    store_status(status, result);
    if (++q.filled >= q.req.images) {
      HANDLE ev = q.req.event;
      // The buffer is popped before its event is set, and the event is set only after the block's
      // last image.
      queue_.pop_front();
      if (ev != nullptr) platform::set_event(ev);
    }
  }

  Camera& cam_;
  std::thread thread_;
  bool stop_ = false;
  bool running_ = false;
  // Images made since start_recording; also the number of the latest image.
  std::uint32_t counter_ = 0;
  // Camera time in ns of the next image.
  std::int64_t next_due_ = 0;
  std::deque<Queued> queue_;
  std::deque<ImageInfo> waiting_;  // images due while no buffer was queued
  std::deque<PendingReadBack> readbacks_;
  // The stored images asked for, oldest first (the latest kAskedKept).
  static constexpr std::size_t kAskedKept = 256;
  std::deque<std::uint32_t> asked_;
  // Indexed by segment number minus 1.
  Segment segments_[4];
};

}  // namespace

// The backend's image thread starts here.
std::unique_ptr<CameraBackend> make_sim_backend(Camera& cam) {
  return std::make_unique<SimBackend>(cam);
}

}  // namespace wek::tq5
