// The seam between the library's front (handles, settings record, arming rules, argument
// checks) and what makes the images. The simulated back end makes them itself; a back end that
// drives real cameras through the interface drivers would pass the same requests to
// Set_Image_Buffer, Cancel_Images and the camera telegrams instead.
//
// Every call is made with the camera's lock held, except shutdown().
#pragma once

#include <cstdint>
#include <vector>

#include "wek/platform/types.h"
#include "wek/tq5_api/camera_settings_record.h"
#include "wek/tq5_api/tq5_api.h"

namespace wek::tq5 {

struct Camera;

// One request of WEK_AddBufferExtern / WEK_QueueImageBuffer, checked by the front.
struct BufferRequest {
  HANDLE event = nullptr;
  std::uint16_t segment = 0;
  std::uint32_t first = 0, last = 0;  // 0, 0: live images; n, n: stored image n
  std::uint32_t mode = 0;
  std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::uint32_t* status = nullptr;    // one word, or `last` words in the block modes
  std::uint32_t images = 1;           // images per buffer
};

class CameraBackend {
 public:
  virtual ~CameraBackend() = default;
  // Recording switched on (after arming) or off, by the caller.
  virtual void start_recording(Camera& cam) = 0;
  virtual void stop_recording(Camera& cam) = 0;
  virtual std::uint32_t add_buffer(Camera& cam, const BufferRequest& req) = 0;
  // Ends every queued buffer with the cancelled status and sets its event.
  virtual void cancel_buffers(Camera& cam) = 0;
  // Live buffers queued (read-backs not counted).
  virtual std::size_t queued_buffers(const Camera& cam) const = 0;
  // Live buffers and read-backs queued.
  virtual std::size_t queued_all(const Camera& cam) const = 0;
  virtual bool is_queued(const Camera& cam, const std::uint32_t* status) const = 0;
  // The stored image numbers of the read-backs queued, oldest first (a back end that cannot
  // tell reports none).
  virtual std::vector<std::uint32_t> queued_readbacks(const Camera&) const { return {}; }
  // The stored image numbers read-backs were asked for, oldest first (a back end that cannot
  // tell reports none).
  virtual std::vector<std::uint32_t> readbacks_asked(const Camera&) const { return {}; }
  virtual std::uint32_t images_in_segment(const Camera& cam, int segment) const = 0;
  // Segment sizes changed: stored images are lost.
  virtual void clear_ram(Camera& cam) = 0;
  // Make the images that are due at `now` (camera clock, ns).
  virtual void advance(Camera& cam, std::int64_t now) = 0;
  virtual std::uint32_t images_made(const Camera& cam) const = 0;
  // Stops the back end's threads; called without the camera lock, once, before destruction.
  virtual void shutdown(Camera& cam) = 0;
  // The clock changed between real and manual time.
  virtual void clock_changed(Camera& cam) = 0;

  // A back end that drives a camera through an interface driver sends what the caller changed
  // and takes the camera's answers into the record. The simulation has nothing to send.
  // Settings changed by a setter; `before` is the record as it was. 0, or the result of the
  // setter (the front then puts `before` back).
  virtual std::uint32_t apply_settings(Camera&, const CameraSettingsRecord& /*before*/) { return 0; }
  virtual std::uint32_t arm(Camera&) { return 0; }
  // Before the front switches recording on or off; a failure leaves the state as it was.
  virtual std::uint32_t switch_recording(Camera&, bool /*on*/) { return 0; }
  // The camera was closed and left the registry; called without the camera lock, once.
  virtual void closed(Camera&) {}
  // State the camera reports (health, temperatures) into the camera, before a getter reads it.
  virtual std::uint32_t refresh_state(Camera&) { return 0; }
  // The image size the buffers take (WEK_SetImageParameters) and the time-outs (WEK_SetTimeouts).
  virtual std::uint32_t image_parameters(Camera&, std::uint16_t /*width*/, std::uint16_t /*height*/) { return 0; }
  virtual std::uint32_t timeouts(Camera&) { return 0; }
  // The transfer mode as the camera reports it, over what the front filled in.
  virtual std::uint32_t transfer_mode(Camera&, WEK_ImageTransferMode&) { return 0; }
};

}  // namespace wek::tq5
