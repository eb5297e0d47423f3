// The exported entry points of tq5_gvlink, bound by name by the camera SDK and the IP
// set-up program. Each export checks that the library's load succeeded, calls one function
// and lets no exception out.
#include <cstdint>
#include <utility>

#include "attach.h"
#include "codes.h"
#include "entry_points.h"
#include "wek/ifdrv/attach_steps.h"
#include "wek/ifdrv/guarded_entry.h"
#include "wek/logging/logging.h"
#include "wek/platform/export.h"
#include "wek/platform/types.h"

namespace {

using namespace wek::gvlink;

// Wraps an export body so that it runs under guardedEntry with the export's name and kErrNoDriver.
template <typename Body>
std::uint32_t guarded(const char* name, Body&& body) noexcept {
  return wek::ifdrv::guardedEntry(name, kErrNoDriver, std::forward<Body>(body));
}

}  // namespace

// openStruct is passed to the open routine untouched; this wrapper does not read it.
WEK_API std::uint32_t Open_Cam_Ext(std::uint32_t number, HANDLE* handle, void* openStruct) {
  return guarded("Open_Cam_Ext", [&] { return entry::openCamExt(number, handle, openStruct); });
}

WEK_API std::uint32_t Open_Cam(std::uint32_t number, HANDLE* handle) {
  return guarded("Open_Cam", [&] {
    // Logs the handle's current value, cut to unsigned, or 0 when the handle pointer is null.
    log_printf(0x2, 0, "Open_Cam: num %d, HANDLE 0x%x", static_cast<int>(number),
               handle ? static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(*handle)) : 0u);
    // Open_Cam is Open_Cam_Ext without an open structure.
    return entry::openCamExt(number, handle, nullptr);
  });
}

WEK_API std::uint32_t Close_Cam(HANDLE* handle) {
  return guarded("Close_Cam", [&] { return entry::closeCam(handle); });
}

WEK_API std::uint32_t Check_Device_Availability(std::uint32_t number) {
  return guarded("Check_Device_Availability", [&] { return entry::checkDeviceAvailability(number); });
}

// The request and response buffers travel with their sizes unchanged; the wrapper checks neither.
WEK_API std::uint32_t Control_Command(HANDLE handle, void* request, std::uint32_t sizeIn, void* response,
                                      std::uint32_t sizeOut) {
  return guarded("Control_Command", [&] { return entry::controlCommand(handle, request, sizeIn, response, sizeOut); });
}

WEK_API std::uint32_t Set_Timeouts(HANDLE handle, std::uint32_t* values, std::uint32_t size) {
  return guarded("Set_Timeouts", [&] { return entry::setTimeouts(handle, values, size); });
}

WEK_API std::uint32_t Get_Generation_Count(HANDLE handle, std::uint32_t* count) {
  return guarded("Get_Generation_Count", [&] { return entry::getGenerationCount(handle, count); });
}

// The unnamed sixth parameter is accepted for the signature but is not passed on.
WEK_API std::uint32_t Get_Image_Queued(HANDLE handle, std::uint32_t timeoutMs, std::uint32_t segment, std::uint32_t first,
                                       std::uint32_t last, std::uint32_t, void* buffer, std::uint32_t size) {
  return guarded("Get_Image_Queued",
                 [&] { return entry::getImageQueued(handle, timeoutMs, segment, first, last, buffer, size); });
}

// The unnamed parameter after `last` is dropped, as in Get_Image_Queued.
WEK_API std::uint32_t Set_Image_Buffer(HANDLE handle, HANDLE event, std::uint32_t segment, std::uint32_t first,
                                       std::uint32_t last, std::uint32_t, void* buffer, std::uint32_t size,
                                       std::uint32_t* status) {
  return guarded("Set_Image_Buffer",
                 [&] { return entry::setImageBuffer(handle, event, segment, first, last, buffer, size, status); });
}

WEK_API std::uint32_t Cancel_Images(HANDLE handle) {
  return guarded("Cancel_Images", [&] { return entry::cancelImages(handle); });
}

WEK_API std::uint32_t Get_Pending_Buffer(HANDLE handle, std::uint32_t* count) {
  return guarded("Get_Pending_Buffer", [&] { return entry::getPendingBuffer(handle, count); });
}

WEK_API std::uint32_t Get_Transfer_Parameters(HANDLE handle, void* record, std::uint32_t size) {
  return guarded("Get_Transfer_Parameters", [&] { return entry::getTransferParameters(handle, record, size); });
}

WEK_API std::uint32_t Set_Transfer_Parameters(HANDLE handle, void* record, std::uint32_t size) {
  return guarded("Set_Transfer_Parameters", [&] { return entry::setTransferParameters(handle, record, size); });
}

WEK_API std::uint32_t Set_Image_Parameters(HANDLE handle, void* record, std::uint32_t size) {
  return guarded("Set_Image_Parameters", [&] { return entry::setImageParameters(handle, record, size); });
}

WEK_API std::uint32_t Set_Image_Transfer_Mode(HANDLE handle, void* record, std::uint32_t size) {
  return guarded("Set_Image_Transfer_Mode", [&] { return entry::setImageTransferMode(handle, record, size); });
}

WEK_API std::uint32_t Get_Image_Transfer_Mode(HANDLE handle, void* record, std::uint32_t size) {
  return guarded("Get_Image_Transfer_Mode", [&] { return entry::getImageTransferMode(handle, record, size); });
}

// Ignores its arguments and returns kOk without going through guarded.
WEK_API std::uint32_t Get_Camera_Error(HANDLE, void*, std::uint32_t) { return kOk; }

// Is not guarded: it only copies the kVersion constants and calls nothing else.
WEK_API std::uint32_t WEK_GetVersionTQ5_Gvlink(int* major, int* minor, int* patch, int* build) {
  int* out[] = {major, minor, patch, build};
  // Each null output pointer is skipped, so a caller may ask for only some of the four numbers.
  for (int i = 0; i < 4; ++i)
    if (out[i]) *out[i] = kVersion[i];
  return kOk;
}

// The list size travels through a 64-bit pointer that the device-list routine receives as is.
WEK_API std::uint32_t Get_Device_List(void* list, std::uint64_t* size) {
  return guarded("Get_Device_List", [&] { return entry::getDeviceList(list, size); });
}

WEK_API std::uint32_t Force_Device_IP(std::uint64_t key, std::uint32_t address, std::uint32_t mask,
                                      std::uint32_t gateway) {
  // The 64-bit key and the three 32-bit address words are passed on unchanged.
  return guarded("Force_Device_IP", [&] { return entry::forceDeviceIp(key, address, mask, gateway); });
}
