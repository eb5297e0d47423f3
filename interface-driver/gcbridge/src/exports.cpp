// The exported entry points of tq5_gcbridge, bound by name by the camera SDK. Each export
// checks that the library's load succeeded (load.cpp), calls one function and lets no
// exception out.
#include <cstdint>
#include <utility>

#include "attach.h"
#include "codes.h"
#include "entry_points.h"
#include "wek/ifdrv/guarded_entry.h"
#include "wek/logging/logging.h"
#include "wek/platform/export.h"
#include "wek/platform/types.h"

namespace {

// Every export that reaches the driver goes through here. guardedEntry receives the export's name,
// kErrNoDriver and the body, which is forwarded unchanged.
template <typename Body>
std::uint32_t guarded(const char* name, Body&& body) noexcept {
  return wek::ifdrv::guardedEntry(name, gcbridge::kErrNoDriver, std::forward<Body>(body));
}

}  // namespace

WEK_API std::uint32_t Open_Cam(std::uint32_t number, HANDLE* handle) {
  // The lambda captures the parameters by reference; that holds because guarded runs it before the
  // export returns.
  return guarded("Open_Cam", [&] { return gcbridge::entry::openCam(number, handle); });
}

WEK_API std::uint32_t Close_Cam(HANDLE* handle) {
  return guarded("Close_Cam", [&] { return gcbridge::entry::closeCam(handle); });
}

WEK_API std::uint32_t Check_Device_Availability(std::uint32_t number) {
  return guarded("Check_Device_Availability",
                 [&] { return gcbridge::entry::checkDeviceAvailability(number); });
}

// openStruct arrives non-const and converts implicitly to the const pointer openCamExt takes;
// request in Control_Command and values in Set_Timeouts convert the same way.
WEK_API std::uint32_t Open_Cam_Ext(std::uint32_t number, HANDLE* handle, void* openStruct) {
  return guarded("Open_Cam_Ext", [&] { return gcbridge::entry::openCamExt(number, handle, openStruct); });
}

WEK_API std::uint32_t Control_Command(HANDLE handle, void* request, std::uint32_t sizeIn,
                                      void* response, std::uint32_t sizeOut) {
  return guarded("Control_Command", [&] {
    return gcbridge::entry::controlCommand(handle, request, sizeIn, response, sizeOut);
  });
}

// values and size are handed on as given; how many entries are read is decided by setTimeouts
// alone.
WEK_API std::uint32_t Set_Timeouts(HANDLE handle, std::uint32_t* values, std::uint32_t size) {
  return guarded("Set_Timeouts", [&] { return gcbridge::entry::setTimeouts(handle, values, size); });
}

WEK_API std::uint32_t Get_Generation_Count(HANDLE handle, std::uint32_t* count) {
  return guarded("Get_Generation_Count", [&] { return gcbridge::entry::getGenerationCount(handle, count); });
}

WEK_API std::uint32_t Get_Image_Queued(HANDLE handle, std::uint32_t timeoutMs, std::uint32_t segment,
                                       std::uint32_t first, std::uint32_t last,
                                       std::uint32_t reserved, void* buffer, std::uint32_t size) {
  // Eight arguments select the getImageQueued overload without the status reference, so this
  // export has no status word to hand back.
  return guarded("Get_Image_Queued", [&] {
    return gcbridge::entry::getImageQueued(handle, timeoutMs, segment, first, last, reserved,
                                           buffer, size);
  });
}

WEK_API std::uint32_t Set_Image_Buffer(HANDLE handle, HANDLE event, std::uint32_t segment,
                                       std::uint32_t first, std::uint32_t last,
                                       std::uint32_t reserved, void* buffer, std::uint32_t size,
                                       std::uint32_t* status) {
  // status is passed on as the caller's pointer, unlike the reference taken by the longer
  // getImageQueued overload.
  return guarded("Set_Image_Buffer", [&] {
    return gcbridge::entry::setImageBuffer(handle, event, segment, first, last, reserved, buffer,
                                           size, status);
  });
}

WEK_API std::uint32_t Cancel_Images(HANDLE handle) {
  return guarded("Cancel_Images", [&] { return gcbridge::entry::cancelImages(handle); });
}

WEK_API std::uint32_t Get_Pending_Buffer(HANDLE handle, std::uint32_t* count) {
  return guarded("Get_Pending_Buffer", [&] { return gcbridge::entry::getPendingBuffer(handle, count); });
}

// Transfer parameters, the image transfer mode setter and the camera error query have
// nothing to do in this driver: one body that ignores its arguments.
static std::uint32_t nothingToDo() { return gcbridge::kOk; }

// These four do not go through guarded: they call nothing in the driver and return kOk whatever
// their arguments are and however the load went.
WEK_API std::uint32_t Get_Transfer_Parameters(HANDLE, void*, std::uint32_t) { return nothingToDo(); }
WEK_API std::uint32_t Set_Transfer_Parameters(HANDLE, void*, std::uint32_t) { return nothingToDo(); }
WEK_API std::uint32_t Set_Image_Transfer_Mode(HANDLE, void*, std::uint32_t) { return nothingToDo(); }
WEK_API std::uint32_t Get_Camera_Error(HANDLE, void*, std::uint32_t) { return nothingToDo(); }

// Of the image-parameter and transfer-mode calls, only this setter and the transfer-mode getter
// below reach the driver; their counterparts are the no-op exports above.
WEK_API std::uint32_t Set_Image_Parameters(HANDLE handle, void* record, std::uint32_t size) {
  return guarded("Set_Image_Parameters",
                 [&] { return gcbridge::entry::setImageParameters(handle, record, size); });
}

WEK_API std::uint32_t Get_Image_Transfer_Mode(HANDLE handle, void* record, std::uint32_t size) {
  return guarded("Get_Image_Transfer_Mode",
                 [&] { return gcbridge::entry::getImageTransferMode(handle, record, size); });
}

// Not wrapped in guarded: getVersion fills the four numbers, and the export then reports kOk
// unconditionally.
WEK_API std::uint32_t WEK_GetVersionTQ5_Gcbridge(int* major, int* minor, int* patch, int* build) {
  gcbridge::entry::getVersion(major, minor, patch, build);
  return gcbridge::kOk;
}
