// The work behind the exported entry points: argument checks, the handle lookup every
// handle-taking entry point starts with, and the calls into the Driver.
#pragma once

#include <cstdint>
#include <memory>

#include "driver.h"
#include "wek/platform/types.h"

namespace wek::gvlink::entry {

// The device of `handle` when this process may use it; else `result` holds the failure
// (0 handle, unknown handle, no access) and the name's message has been logged.
std::shared_ptr<Device> deviceFor(const char* name, HANDLE handle, std::uint32_t& result);

std::uint32_t openCamExt(std::uint32_t number, HANDLE* handle, const void* openStruct);
std::uint32_t closeCam(HANDLE* handle);
std::uint32_t checkDeviceAvailability(std::uint32_t number);
std::uint32_t getDeviceList(void* list, std::uint64_t* size);
std::uint32_t forceDeviceIp(std::uint64_t key, std::uint32_t address, std::uint32_t mask,
                            std::uint32_t gateway);
std::uint32_t setTimeouts(HANDLE handle, const std::uint32_t* values, std::uint32_t size);
std::uint32_t getGenerationCount(HANDLE handle, std::uint32_t* count);
std::uint32_t controlCommand(HANDLE handle, const void* in, std::uint32_t sizeIn, void* out, std::uint32_t sizeOut);
std::uint32_t setImageBuffer(HANDLE handle, HANDLE event, std::uint32_t segment, std::uint32_t first,
                             std::uint32_t last, void* buffer, std::uint32_t size, std::uint32_t* status);
std::uint32_t cancelImages(HANDLE handle);
std::uint32_t getPendingBuffer(HANDLE handle, std::uint32_t* count);
std::uint32_t getImageTransferMode(HANDLE handle, void* record, std::uint32_t size);
std::uint32_t getImageQueued(HANDLE handle, std::uint32_t timeoutMs, std::uint32_t segment, std::uint32_t first,
                             std::uint32_t last, void* buffer, std::uint32_t size);
std::uint32_t getTransferParameters(HANDLE handle, void* record, std::uint32_t size);
std::uint32_t setTransferParameters(HANDLE handle, const void* record, std::uint32_t size);
std::uint32_t setImageParameters(HANDLE handle, const void* record, std::uint32_t size);
std::uint32_t setImageTransferMode(HANDLE handle, const void* record, std::uint32_t size);

}  // namespace wek::gvlink::entry
