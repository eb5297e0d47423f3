/*
 * Holds two process-wide texts, a device name and a driver, memory and compute-capability line;
 * set_device_texts rewrites both under a mutex and the getters return the same buffers.
 */
#include "cuda/cuda_texts.h"

#include <cstdio>
#include <mutex>

#include "gpu_backends.h"

namespace wek::develop {
namespace {

std::mutex g_texts_mutex;
char g_name[cuda::kDeviceTextBytes] = "No GPU available";
char g_info[cuda::kDeviceTextBytes] = "No GPU available";

}  // namespace

void cuda::set_device_texts(const char* device_name, int driver_major, int driver_minor, double memory_bytes,
                            int cc_major, int cc_minor) {
  std::lock_guard lock(g_texts_mutex);
  // Width 20 pads a short name; precision 57 leaves room for \r\n and the zero in the 60 bytes.
  std::snprintf(g_name, sizeof g_name, "%20.57s\r\n", device_name);
  std::snprintf(g_info, sizeof g_info, "%d.%d;RAM: %4.0fMB; CC: %d.%d\r\n", driver_major, driver_minor,
                memory_bytes / 1e6, cc_major, cc_minor);
}

const char* cuda_device_name_text() { return g_name; }
const char* cuda_device_memory_text() { return g_info; }

}  // namespace wek::develop
