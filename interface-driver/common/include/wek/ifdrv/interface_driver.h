// The interface-driver contract through which the camera SDK drives a camera interface
// driver: the entry points it binds by name from the loaded driver library, and the records
// that cross between them. Shared by both interface drivers and by the tools that load them.
//
// Every entry point returns a 32-bit result code, 0 for success. Records are little-endian
// byte layouts; the offsets below are the contract, the structs only name them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wek/platform/types.h"

namespace wek::driver {

// TQ5_OpenStruct: only these fields are read by the drivers.
inline constexpr std::size_t kOpenStructProducerOffset = 8;   // const char*: GenTL producer file
inline constexpr std::size_t kOpenStructIpAddressOffset = 40;  // u32 camera IPv4 address
inline constexpr std::size_t kOpenStructMinSize = 44;

// IMAGE_SIZE_PARAM (16 bytes): width, height and two words the drivers do not read.
struct IMAGE_SIZE_PARAM {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t reserved[2];
};
static_assert(sizeof(IMAGE_SIZE_PARAM) == 16);

inline constexpr std::uint16_t IMAGE_TRANSFER_MODE_STANDARD = 0;

// IMAGE_TRANSFER_MODE_PARAM (48 bytes).
struct IMAGE_TRANSFER_MODE_PARAM {
  std::uint16_t wSize;      // 48
  std::uint16_t wMode;      // IMAGE_TRANSFER_MODE_STANDARD
  std::uint16_t wImageWidth;
  std::uint16_t wImageHeight;
  std::uint16_t wTxWidth;
  std::uint16_t wTxHeight;
  std::uint16_t wParam[8];  // mode parameters; the first two are param0 and param1
  std::uint16_t wReserved[10];
};
static_assert(sizeof(IMAGE_TRANSFER_MODE_PARAM) == 48);
static_assert(offsetof(IMAGE_TRANSFER_MODE_PARAM, wTxWidth) == 8);
static_assert(offsetof(IMAGE_TRANSFER_MODE_PARAM, wTxHeight) == 10);
static_assert(offsetof(IMAGE_TRANSFER_MODE_PARAM, wParam) == 12);
static_assert(offsetof(IMAGE_TRANSFER_MODE_PARAM, wReserved) == 28);

// The entry points as the SDK binds them by name.
using POpen_Cam = std::uint32_t (*)(std::uint32_t number, HANDLE* handle);
using PClose_Cam = std::uint32_t (*)(HANDLE* handle);
using PCheck_Device_Availability = std::uint32_t (*)(std::uint32_t number);
using POpen_Cam_Ext = std::uint32_t (*)(std::uint32_t number, HANDLE* handle, void* open_struct);
using PControl_Command = std::uint32_t (*)(HANDLE handle, void* request, std::uint32_t size_in,
                                           void* response, std::uint32_t size_out);
using PSet_Timeouts = std::uint32_t (*)(HANDLE handle, std::uint32_t* timeouts, std::uint32_t size);
using PGet_Generation_Count = std::uint32_t (*)(HANDLE handle, std::uint32_t* count);
using PGet_Image_Queued = std::uint32_t (*)(HANDLE handle, std::uint32_t timeout_ms,
                                            std::uint32_t segment, std::uint32_t first,
                                            std::uint32_t last, std::uint32_t reserved,
                                            void* buffer, std::uint32_t size);
using PSet_Image_Buffer = std::uint32_t (*)(HANDLE handle, HANDLE event, std::uint32_t segment,
                                            std::uint32_t first, std::uint32_t last,
                                            std::uint32_t reserved, void* buffer,
                                            std::uint32_t size, std::uint32_t* status);
using PCancel_Images = std::uint32_t (*)(HANDLE handle);
using PGet_Pending_Buffer = std::uint32_t (*)(HANDLE handle, std::uint32_t* count);
using PTransfer_Parameters = std::uint32_t (*)(HANDLE handle, void* record, std::uint32_t size);
using PGet_Transfer_Parameters = PTransfer_Parameters;
using PSet_Transfer_Parameters = PTransfer_Parameters;
using PSet_Image_Parameters = std::uint32_t (*)(HANDLE handle, void* record, std::uint32_t size);
using PSet_Image_Transfer_Mode = std::uint32_t (*)(HANDLE handle, void* record, std::uint32_t size);
using PGet_Image_Transfer_Mode = std::uint32_t (*)(HANDLE handle, void* record, std::uint32_t size);
using PGet_Camera_Error = std::uint32_t (*)(HANDLE handle, void* record, std::uint32_t size);
using PWEK_GetVersion = std::uint32_t (*)(int* major, int* minor, int* patch, int* build);

}  // namespace wek::driver
