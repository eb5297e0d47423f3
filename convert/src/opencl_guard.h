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

// Tells a start that crashed from one still running: every OpenCL start-up holds a shared lock
// on "wek_develop_GPU.lock" beside the settings file from its first step until its program is
// ready, and the kernel drops the locks of a process that dies. Bits of an unfinished step
// mean a crash only when no other start holds the lock. One lock per environment, so starts
// in other threads of the process count as running too.
class StartLock {
 public:
  StartLock() = default;
  ~StartLock() { leave(); }
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;

  // Takes the lock. True when no other start is running; the lock is then exclusive until
  // share(), so this start reads and marks the guard before any other start looks at it.
  // Without a lock file (a folder that cannot be written) every start counts as alone.
  bool enter();
  // While entered: true, and exclusive until share(), when no other start is running.
  bool alone();
  void share();
  void leave();

 private:
  bool lock(short type, bool wait);
  int fd_ = -1;
  bool entered_ = false;
};

// Reads the stored value into the process copy and returns it (0 when absent).
std::uint32_t read_opencl_state();
std::uint32_t opencl_state();
// Sets and clears bits of the stored value, read afresh so other processes' bits are kept,
// and writes it ("0x%x"); the copy takes the result.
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

// The two lines a refusal by the guard logs: what was found, and what to do.
void log_guard_refusal(const char* step, std::uint32_t state);

// Test-only points where a process can be made to die, to check what the guard leaves
// behind: WEK_DEVELOP_TEST_CRASH names the point ("init", "build" or "load"). At the point
// WEK_DEVELOP_TEST_PAUSE names, the process (the first time it gets there) creates the file
// WEK_DEVELOP_TEST_PAUSE_FILE and waits (at most a minute) until it is removed, so a test can
// start others meanwhile.
void crash_point(const char* name);

}  // namespace wek::develop
