// The entry points of image waits and stream settings: Get_Image_Queued,
// Get/Set_Transfer_Parameters, Set_Image_Parameters and Set_Image_Transfer_Mode.
#include <cstring>

#include "entry_points.h"
#include "transfer_params.h"
#include "wek/logging/logging.h"
#include "wek/platform/event.h"

namespace wek::gvlink::entry {

namespace {

constexpr std::uint32_t kErrEventFailed = 0x80322020;

// Settings that change what the camera sends wait until no buffer is queued.
bool buffersQueued(const Channels& c, const char* name, std::uint64_t lh) {
  const std::size_t pending = c.stream ? c.stream->pendingBuffers() : 0;
  if (pending == 0) return false;
  log_printf(0x1, lh, "%s: Pending Buffers: #%d. Cancel image transfer in advance.", name, static_cast<int>(pending));
  return true;
}

// A call that used the camera's channels while another thread closed the camera (and maybe
// opened it again) spoke to a camera this handle no longer holds: whatever it got back, it
// is refused as a call after the close is.
std::uint32_t unlessClosedMeanwhile(Device& device, const Channels& used, const char* name, std::uint32_t result) {
  if (device.channels().control == used.control) return result;
  log_printf(0x1, device.key(), "%s: the camera was closed during the call.", name);
  return kErrNoAccess;
}

}  // namespace

std::uint32_t getImageQueued(HANDLE handle, std::uint32_t timeoutMs, std::uint32_t segment, std::uint32_t first,
                             std::uint32_t last, void* buffer, std::uint32_t size) {
  std::uint32_t result = kOk;
  auto device = deviceFor("Get_Image_Queued", handle, result);
  if (!device) return result;
  const std::uint64_t lh = device->key();
  if (!buffer) return kErrWrongParameter;
  HANDLE event = platform::create_event(true, false);
  if (!event) {
    log_printf(0x1, lh, "Get_Image_Queued: cannot create Event");
    return kErrEventFailed;
  }
  if (timeoutMs == 0) timeoutMs = device->imageTimeoutMs.load();
  log_printf(0x8, lh, "Get_Image_Queued: (%d ms)", static_cast<int>(timeoutMs));
  std::uint32_t status = 0;
  // The stream that took the buffer, not whatever stream the camera has when the wait ends:
  // a close (or a re-open after a lost connection) meanwhile takes that one from the camera,
  // and only stopping it ends the buffer that holds the address of `status`.
  std::shared_ptr<StreamChannel> queuedOn;
  result = device->setImageBuffer(makeImageBuffer(event, segment, first, last, buffer, size, &status), &queuedOn);
  if (result == kOk) {
    if (platform::wait_for(event, timeoutMs) != platform::WaitResult::signaled) {
      log_printf(0x1, lh, "Get_Image_Queued: timed out ... cancel streaming");
      // Stopping ends every queued buffer, this one too, before it returns.
      queuedOn->stopStreaming();
      result = kErrImageTimeout;
    } else {
      result = status;
    }
  }
  platform::close_event(event);
  return result;
}

std::uint32_t getTransferParameters(HANDLE handle, void* record, std::uint32_t size) {
  std::uint32_t result = kOk;
  auto device = deviceFor("Get_Transfer_Parameters", handle, result);
  if (!device) return result;
  if (!record) return kErrWrongParameter;
  TransferParam p{};
  const Channels c = device->channels();
  getTransferParameter(*device, c, p);
  if (const std::uint32_t closed = unlessClosedMeanwhile(*device, c, "Get_Transfer_Parameters", kOk)) return closed;
  std::uint32_t copy = size >= sizeof p ? sizeof p : size >= 24 ? 24 : size / 4 * 4;
  if (size > sizeof p)
    log_printf(0x1, device->key(),
               "Get_Transfer_Parameters: more parameters for WEK_GIGE_TRANSFER_PARAM are not implemented. Missing parameters for %d Bytes",
               static_cast<int>(size - sizeof p));
  std::memcpy(record, &p, copy);
  return kOk;
}

std::uint32_t setTransferParameters(HANDLE handle, const void* record, std::uint32_t size) {
  std::uint32_t result = kOk;
  auto device = deviceFor("Set_Transfer_Parameters", handle, result);
  if (!device) return result;
  const Channels c = device->channels();
  if (buffersQueued(c, "Set_Transfer_Parameters", device->key())) return kErrPendingBuffers;
  if (!record || size != sizeof(TransferParam)) {
    log_printf(0x1, device->key(),
               "Set_Transfer_Parameters: buffer <len: %d, addr 0x%p> missmatch for WEK_GIGE_TRANSFER_PARAM (len: %d)",
               static_cast<int>(size), record, static_cast<int>(sizeof(TransferParam)));
    return kErrWrongSize;
  }
  TransferParam p;
  std::memcpy(&p, record, sizeof p);
  return unlessClosedMeanwhile(*device, c, "Set_Transfer_Parameters", setTransferParameter(*device, c, p));
}

std::uint32_t setImageParameters(HANDLE handle, const void* record, std::uint32_t size) {
  std::uint32_t result = kOk;
  auto device = deviceFor("Set_Image_Parameters", handle, result);
  if (!device) return result;
  const Channels c = device->channels();
  if (buffersQueued(c, "Set_Image_Parameters", device->key())) return kErrPendingBuffers;
  if (!record || size != sizeof(driver::IMAGE_SIZE_PARAM)) {
    log_printf(0x1, device->key(), "Set_Image_Parameters: wrong size");
    return kErrWrongSize;
  }
  driver::IMAGE_SIZE_PARAM p;
  std::memcpy(&p, record, sizeof p);
  return unlessClosedMeanwhile(*device, c, "Set_Image_Parameters", setImageParameter(*device, c, p.width, p.height));
}

std::uint32_t setImageTransferMode(HANDLE handle, const void* record, std::uint32_t size) {
  std::uint32_t result = kOk;
  auto device = deviceFor("Set_Image_Transfer_Mode", handle, result);
  if (!device) return result;
  const Channels c = device->channels();
  if (buffersQueued(c, "Set_Image_Transfer_Mode", device->key())) return kErrPendingBuffers;
  if (!record || size != sizeof(driver::IMAGE_TRANSFER_MODE_PARAM)) {
    log_printf(0x1, device->key(), "Set_Image_Transfer_Mode: Wrong size of buffer for IMAGE_TRANSFER_MODE_PARAM");
    return kErrWrongSize;
  }
  driver::IMAGE_TRANSFER_MODE_PARAM p;
  std::memcpy(&p, record, sizeof p);
  return unlessClosedMeanwhile(*device, c, "Set_Image_Transfer_Mode", wek::gvlink::setImageTransferMode(*device, c, p));
}

}  // namespace wek::gvlink::entry
