// The process-wide CUDA device texts the conversion records show in CUDA mode: the device name
// and "driver;RAM;compute capability", "No GPU available" until a context was made.
#pragma once

namespace wek::develop::cuda {

constexpr int kDeviceTextBytes = 60;

// Fills both texts from a device; the name keeps at most its first 57 characters, so the
// line end and the terminating zero still fit.
void set_device_texts(const char* device_name, int driver_major, int driver_minor, double memory_bytes,
                      int cc_major, int cc_minor);

}  // namespace wek::develop::cuda
