// The back end of a camera behind an interface driver. Setters become telegrams, buffers become
// Set_Image_Buffer requests (a block buffer one request per image), cancelling is Cancel_Images.
//
// The driver is handed an event and a status word of the library's own for every request; one
// thread per camera waits for them oldest first (the driver fills its queue in order) and only
// then writes the caller's status word and sets the caller's event, under the camera's lock.
// So the caller's words are written by one party, and once WEK_CancelImages has returned
// nothing writes them again.
//
// Buffers queued while the camera does not record wait in the library and go to the driver, in
// order, when recording starts (a driver ends buffers at once that it cannot stream into).
//
// A camera that gives no image for a request within the image time-out plus delay and
// exposure while it records is taken as lost: the driver's queue is cancelled, the oldest
// buffer ends with WEK_ERROR_TIMEOUT and the others with the driver's cancelled status.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "backend.h"
#include "camera_telegram.h"
#include "driver_library.h"

namespace wek::tq5 {

class DriverBackend;

// The backend of a driver camera, to build its record before the camera is open.
std::unique_ptr<DriverBackend> make_driver_backend(std::shared_ptr<const DriverLibrary> driver, HANDLE handle);

class DriverBackend : public CameraBackend {
 public:
  // Sends one telegram; `fields` are the bytes after the code and size. 0 and the checked
  // answer, or the failure (a command the driver does not serve: WEK_ERROR_SDK_NOT_SUPPORTED).
  virtual std::uint32_t send(const telegram::Command& command, std::span<const std::uint8_t> fields,
                             std::vector<std::uint8_t>& answer) = 0;
  // Starts the thread that ends the caller's buffers; the camera must outlive it (closed()).
  virtual void start(Camera& cam) = 0;
  // Closes the driver's handle (also done by closed()).
  virtual void close_driver() = 0;
};

// A driver's result as the library reports it.
std::uint32_t library_result(std::uint32_t driver_result);

}  // namespace wek::tq5
