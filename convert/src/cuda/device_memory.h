// Device memory of a CUDA frame: the buffers one image size needs, the routines that allocate
// and free one of them with the log line a failure gets, and the driver's error texts.
#pragma once

#include <array>
#include <cstddef>

#include "cuda/cuda_driver.h"

namespace wek::develop::cuda {

// The per-size device buffers of a frame (null: not allocated).
struct DeviceBuffers {
  CUdeviceptr out8 = 0;       // 8-bit grey image (grey kinds)
  CUdeviceptr in16 = 0;       // 16-bit input image
  CUdeviceptr work16 = 0;     // 16-bit work image
  CUdeviceptr display = 0;    // display output (24/32-bit)
  std::array<CUdeviceptr, 2> colour{};  // colour work images, three 16-bit samples a pixel (colour kinds)
  CUdeviceptr table = 0;      // pseudo-colour table, 768 bytes
  std::array<CUdeviceptr, 4> raw_hist{};  // 65,536 counts each
  CUdeviceptr out_hist = 0;   // 768 counts

  // Each buffer in allocation order, for freeing them all.
  template <class F>
  void each(F&& f) {
    f(out8), f(in16), f(work16), f(display), f(colour[0]), f(colour[1]), f(table);
    for (CUdeviceptr& h : raw_hist) f(h);
    f(out_hist);
  }
};

// A short name and a sentence for a driver result (the driver's own texts are not bound).
const char* error_name(CUresult code);
const char* error_text(CUresult code);

// cuMemAlloc of `bytes` into `pointer`; on failure logs "CUDA Error <text> (<name>) free <n>,
// max <n>" and returns the driver's code.
CUresult device_alloc(const nvcuda_fun& fun, CUdeviceptr& pointer, std::size_t bytes);
// cuMemFree of a non-null pointer, which is then cleared; failures logged as above.
CUresult device_free(const nvcuda_fun& fun, CUdeviceptr& pointer);

}  // namespace wek::develop::cuda
