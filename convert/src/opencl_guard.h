// The OpenCL crash guard: bits in the key "OpenCLState" of the GPU settings file that record
// how far the last OpenCL start-up and program build got, so a start that crashed the process
// is not tried again until the user resets the key to 0. Also the other process-wide OpenCL
// values: the last OpenCL error, the device texts and the interval timer. All of them are
// used only inside the exports, under the conversion lock.
#pragma once

#include <cstdint>

namespace wek::develop {

enum OpenClStateBit : std::uint32_t {
  kStartBegun = 0x01,     // start-up has begun at least once
  kStartDone = 0x02,      // start-up finished (or ended in an orderly way)
  kBuildBegun = 0x04,     // program build from source started
  kBuildDone = 0x08,      // program build from source finished
  kLoadBegun = 0x10,      // program load from the cache started
  kProgramReady = 0x20,   // program ready
};

// Reads the stored value into the process copy and returns it (0 when absent).
std::uint32_t read_opencl_state();
std::uint32_t opencl_state();
// Sets and clears bits of the copy and writes it ("0x%x").
void update_opencl_state(std::uint32_t set, std::uint32_t clear);

// The last OpenCL error a program build or a pipeline step recorded.
int opencl_error();
void set_opencl_error(int code);

// The texts WEK_ConvertGet copies into the record in OpenCL mode: the device name and the
// driver version with the device memory; "No GPU available" until a start-up found a device.
void set_opencl_device_texts(const char* device_name, const char* driver_version, std::uint64_t memory_bytes);

// Milliseconds since the previous call (0 on the first call of the process).
double elapsed_ms();

// "Error %d in %s\r\n" (code 0, level 1).
void log_gpu_error(const char* text, int code);

// Test-only points where a process can be made to die, to check what the guard leaves
// behind: WEK_DEVELOP_TEST_CRASH names the point ("init", "build" or "load").
void crash_point(const char* name);

}  // namespace wek::develop
