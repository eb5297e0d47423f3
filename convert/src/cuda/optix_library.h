// The AI denoiser library of the NVIDIA display driver as this library calls it: the few
// records its denoiser calls pass, the function table its one exported entry fills, and the
// finding of the library. Written from the public API documentation of ABI version 84; the
// library is loaded with dlopen, so nothing here links against it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cuda_driver.h"

namespace wek::develop::cuda::optix {

using OptixResult = int;
constexpr OptixResult kSuccess = 0;
constexpr OptixResult kErrorInvalidValue = 7001;
constexpr OptixResult kErrorLibraryNotFound = 7804;
constexpr OptixResult kErrorEntrySymbolNotFound = 7805;

constexpr int kAbiVersion = 84;
constexpr const char* kLibraryFile = "libnvoptix.so.1";
constexpr const char* kEntrySymbol = "optixQueryFunctionTable";

struct DeviceContextOpaque;
struct DenoiserOpaque;
using DeviceContext = DeviceContextOpaque*;
using Denoiser = DenoiserOpaque*;

constexpr int kModelKindLdr = 0x2322;
constexpr int kPixelFormatFloat4 = 0x2204;

using LogCallback = void (*)(unsigned level, const char* tag, const char* message, void* data);

struct DeviceContextOptions {
  LogCallback log_callback;
  void* log_callback_data;
  int log_callback_level;
  int validation_mode;
};

struct Image2D {
  CUdeviceptr data;
  unsigned width;
  unsigned height;
  unsigned row_stride_bytes;
  unsigned pixel_stride_bytes;
  int format;
};

struct DenoiserOptions {
  unsigned guide_albedo;
  unsigned guide_normal;
};

struct DenoiserSizes {
  std::size_t state_bytes;
  std::size_t scratch_with_overlap_bytes;
  std::size_t scratch_without_overlap_bytes;
  unsigned overlap_window_pixels;
  std::size_t average_colour_bytes;
  std::size_t intensity_bytes;
  std::size_t internal_guide_pixel_bytes;
};

struct DenoiserParams {
  int alpha_mode;
  CUdeviceptr hdr_intensity;
  float blend_factor;
  CUdeviceptr hdr_average_colour;
  unsigned temporal_use_previous_layers;
};

struct DenoiserGuideLayer {
  Image2D albedo;
  Image2D normal;
  Image2D flow;
  Image2D previous_output_internal_guide;
  Image2D output_internal_guide;
  Image2D flow_trustworthiness;
};

struct DenoiserLayer {
  Image2D input;
  Image2D previous_output;
  Image2D output;
  int aov_type;
};

// The entries of the table, by their place in it.
enum class Entry : std::size_t {
  error_name = 0,
  error_string = 1,
  device_context_create = 2,
  device_context_destroy = 3,
  denoiser_create = 40,
  denoiser_destroy = 41,
  denoiser_compute_memory_resources = 42,
  denoiser_setup = 43,
  denoiser_invoke = 44,
};

constexpr std::size_t kTableEntries = 48;

using DeviceContextCreate = OptixResult (*)(CUcontext from, const DeviceContextOptions* options,
                                            DeviceContext* context);
using DeviceContextDestroy = OptixResult (*)(DeviceContext context);
using DenoiserCreate = OptixResult (*)(DeviceContext context, int model_kind, const DenoiserOptions* options,
                                       Denoiser* denoiser);
using DenoiserDestroy = OptixResult (*)(Denoiser denoiser);
using DenoiserComputeMemoryResources = OptixResult (*)(Denoiser denoiser, unsigned max_width, unsigned max_height,
                                                       DenoiserSizes* sizes);
using DenoiserSetup = OptixResult (*)(Denoiser denoiser, CUstream stream, unsigned width, unsigned height,
                                      CUdeviceptr state, std::size_t state_bytes, CUdeviceptr scratch,
                                      std::size_t scratch_bytes);
using DenoiserInvoke = OptixResult (*)(Denoiser denoiser, CUstream stream, const DenoiserParams* params,
                                       CUdeviceptr state, std::size_t state_bytes,
                                       const DenoiserGuideLayer* guide, const DenoiserLayer* layers,
                                       unsigned layer_count, unsigned offset_x, unsigned offset_y,
                                       CUdeviceptr scratch, std::size_t scratch_bytes);

// The table the library's entry fills: one pointer per function of the interface.
struct FunctionTable {
  std::array<void*, kTableEntries> entries{};

  // The entry at its place, as the function type it has; null when the library left it empty.
  template <typename F>
  F get(Entry entry) const {
    static_assert(sizeof(F) == sizeof(void*));
    return reinterpret_cast<F>(entries[static_cast<std::size_t>(entry)]);
  }
};
static_assert(sizeof(FunctionTable) == 384);

// The library's one exported function.
using QueryFunctionTable = OptixResult (*)(int abi_version, unsigned option_count, const int* option_keys,
                                           const void** option_values, void* table, std::size_t table_bytes);

// Opens the library of that file name; null when it is not there. The library stays loaded:
// a driver's component may keep threads or exit handlers in it.
void* open_optix_library(const char* file);

// Finds the driver's denoiser library ("libnvoptix.so.1" on the library search path; there is
// no registry to ask on Linux) and fills the table from its entry with ABI version 84. The
// first two entries are cleared before the query. 0, kErrorLibraryNotFound,
// kErrorEntrySymbolNotFound, or the entry's own result.
OptixResult load_function_table(FunctionTable& table);
// The same with the library given.
OptixResult query_function_table(void* library, FunctionTable& table);

}  // namespace wek::develop::cuda::optix
