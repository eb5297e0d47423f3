// The work behind each exported entry point of the driver. The exports only guard against
// exceptions and call these.
#pragma once

#include <cstdint>

#include "wek/platform/types.h"

namespace gcbridge::entry {

std::uint32_t openCam(std::uint32_t number, HANDLE* handle);
std::uint32_t openCamExt(std::uint32_t number, HANDLE* handle, const void* openStruct);
std::uint32_t closeCam(HANDLE* handle);
std::uint32_t checkDeviceAvailability(std::uint32_t number);
std::uint32_t controlCommand(HANDLE handle, const void* request, std::uint32_t sizeIn,
                             void* response, std::uint32_t sizeOut);
std::uint32_t setTimeouts(HANDLE handle, const std::uint32_t* values, std::uint32_t size);
std::uint32_t getGenerationCount(HANDLE handle, std::uint32_t* count);
std::uint32_t getImageQueued(HANDLE handle, std::uint32_t timeoutMs, std::uint32_t segment,
                             std::uint32_t first, std::uint32_t last, std::uint32_t reserved,
                             void* buffer, std::uint32_t size);
// The same with the status word its buffer ends with in the caller's memory, which the call
// no longer touches once it has returned.
std::uint32_t getImageQueued(HANDLE handle, std::uint32_t timeoutMs, std::uint32_t segment,
                             std::uint32_t first, std::uint32_t last, std::uint32_t reserved,
                             void* buffer, std::uint32_t size, std::uint32_t& status);
std::uint32_t setImageBuffer(HANDLE handle, HANDLE event, std::uint32_t segment,
                             std::uint32_t first, std::uint32_t last, std::uint32_t reserved,
                             void* buffer, std::uint32_t size, std::uint32_t* status);
std::uint32_t cancelImages(HANDLE handle);
std::uint32_t getPendingBuffer(HANDLE handle, std::uint32_t* count);
std::uint32_t setImageParameters(HANDLE handle, const void* record, std::uint32_t size);
std::uint32_t getImageTransferMode(HANDLE handle, void* record, std::uint32_t size);
void getVersion(int* major, int* minor, int* patch, int* build);

}  // namespace gcbridge::entry
