// A test-only AI denoiser library: its entry fills the table with the calls the conversion
// library's denoiser makes, and its denoiser gives back its input (identity). Every call is
// checked against the order and sizes the real library requires: a device context before a
// denoiser, memory resources before setup, setup before invoke, state and scratch at least as
// large as asked, images of the set-up size with the row stride of their float pixels, the
// frame's CUDA context current where one is named (read through the loaded CUDA driver's
// cuCtxGetCurrent). The first broken rule is kept for the test
// and the call fails. Device pointers are host addresses (as in the test CUDA driver), so the
// denoiser writes its state and scratch buffers and copies the image rows itself: a buffer
// smaller than claimed shows up under AddressSanitizer.
// Tests steer it through the wek_fake_optix_* functions. Built once complete and once without
// its entry (-DoptixQueryFunctionTable=omitted_optixQueryFunctionTable).
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <memory>
#include <stdexcept>
#include <string>

#include "cuda/optix_library.h"

namespace {

namespace ox = wek::develop::cuda::optix;
using wek::develop::cuda::CUcontext;
using wek::develop::cuda::CUdeviceptr;
using wek::develop::cuda::CUstream;

constexpr int kUnsupportedAbi = 7801;
constexpr int kTableSizeMismatch = 7802;
constexpr int kInvalidFunctionUse = 7204;

struct Context {
  CUcontext cuda = nullptr;
  int denoisers = 0;
};

struct Denoiser {
  Context* context = nullptr;
  bool resources = false;
  unsigned max_width = 0, max_height = 0;
  ox::DenoiserSizes sizes{};
  bool set_up = false;
  unsigned width = 0, height = 0;
  CUdeviceptr state = 0, scratch = 0;
  std::size_t state_bytes = 0, scratch_bytes = 0;
};

std::mutex g_mutex;
// Live objects by handle; those a test leaves live go with the library.
std::map<Context*, std::unique_ptr<Context>> g_contexts;
std::map<Denoiser*, std::unique_ptr<Denoiser>> g_denoisers;
std::map<std::string, int> g_calls;
std::string g_failing_entry;
int g_failing_result = 0;
std::string g_omitted_entry;
std::string g_violation;

// Counts the call and gives its injected result (0 when none); throws when asked to.
int enter(const char* entry) {
  ++g_calls[entry];
  if (g_failing_entry != entry) return ox::kSuccess;
  if (g_failing_result < 0) throw std::runtime_error(std::string("fake denoiser library fault in ") + entry);
  return g_failing_result;
}

// Keeps the first broken rule and gives the result the call fails with.
int broken(int result, const char* entry, const std::string& rule) {
  if (g_violation.empty()) g_violation = std::string(entry) + ": " + rule;
  return result;
}

// The CUDA driver's current context as the real library would read it: through the driver the
// process has loaded. False when it cannot be told.
bool current_context(CUcontext* context) {
  static const auto driver_query = []() -> int (*)(CUcontext*) {
    void* driver = dlopen("libcuda.so.1", RTLD_NOW | RTLD_NOLOAD);
    return driver ? reinterpret_cast<int (*)(CUcontext*)>(dlsym(driver, "cuCtxGetCurrent")) : nullptr;
  }();
  return driver_query && driver_query(context) == 0;
}

// Whether the CUDA context is the current one (true when that cannot be told).
bool current(CUcontext cuda) {
  CUcontext now = nullptr;
  return !current_context(&now) || now == cuda;
}
bool current(const Context* c) { return current(c->cuda); }

int check_image(const char* entry, const ox::Image2D& image, const Denoiser& d, const char* name) {
  const std::string n = name;
  if (!image.data) return broken(ox::kErrorInvalidValue, entry, n + " without data");
  if (image.width != d.width || image.height != d.height)
    return broken(ox::kErrorInvalidValue, entry, n + " not of the set-up size");
  if (image.format != ox::kPixelFormatFloat4 || image.pixel_stride_bytes != 16)
    return broken(ox::kErrorInvalidValue, entry, n + " not of four-float pixels");
  if (image.row_stride_bytes != image.width * 16u)
    return broken(ox::kErrorInvalidValue, entry, n + " row stride not width x 16");
  return ox::kSuccess;
}

#define WEK_FAKE_ENTER(name)                              \
  std::lock_guard lock(g_mutex);                          \
  if (const int injected = enter(name)) return injected;

int device_context_create(CUcontext from, const ox::DeviceContextOptions* options, ox::DeviceContext* out) {
  constexpr const char* entry = "optixDeviceContextCreate";
  WEK_FAKE_ENTER(entry);
  if (!out) return broken(ox::kErrorInvalidValue, entry, "no place for the context");
  if (!from) return broken(ox::kErrorInvalidValue, entry, "no CUDA context named");
  if (!current(from))
    return broken(ox::kErrorInvalidValue, entry, "the named CUDA context is not current");
  if (options && options->log_callback_level != 0)
    return broken(ox::kErrorInvalidValue, entry, "options other than the defaults");
  auto c = std::make_unique<Context>(Context{from});
  *out = reinterpret_cast<ox::DeviceContext>(c.get());
  g_contexts[c.get()] = std::move(c);
  return ox::kSuccess;
}

int device_context_destroy(ox::DeviceContext handle) {
  constexpr const char* entry = "optixDeviceContextDestroy";
  WEK_FAKE_ENTER(entry);
  auto* c = reinterpret_cast<Context*>(handle);
  if (!g_contexts.count(c)) return broken(ox::kErrorInvalidValue, entry, "not a live context");
  if (!current(c)) return broken(ox::kErrorInvalidValue, entry, "its CUDA context is not current");
  if (c->denoisers != 0) return broken(kInvalidFunctionUse, entry, "a denoiser of the context is still live");
  g_contexts.erase(c);
  return ox::kSuccess;
}

int denoiser_create(ox::DeviceContext handle, int model_kind, const ox::DenoiserOptions* options,
                    ox::Denoiser* out) {
  constexpr const char* entry = "optixDenoiserCreate";
  WEK_FAKE_ENTER(entry);
  auto* c = reinterpret_cast<Context*>(handle);
  if (!g_contexts.count(c)) return broken(kInvalidFunctionUse, entry, "no live device context");
  if (!current(c)) return broken(ox::kErrorInvalidValue, entry, "its CUDA context is not current");
  if (!out || !options) return broken(ox::kErrorInvalidValue, entry, "no options or no place for the denoiser");
  if (model_kind != ox::kModelKindLdr) return broken(ox::kErrorInvalidValue, entry, "not the LDR model");
  if (options->guide_albedo || options->guide_normal)
    return broken(ox::kErrorInvalidValue, entry, "guide layers asked for");
  auto d = std::make_unique<Denoiser>();
  d->context = c;
  ++c->denoisers;
  *out = reinterpret_cast<ox::Denoiser>(d.get());
  g_denoisers[d.get()] = std::move(d);
  return ox::kSuccess;
}

int denoiser_destroy(ox::Denoiser handle) {
  constexpr const char* entry = "optixDenoiserDestroy";
  WEK_FAKE_ENTER(entry);
  auto* d = reinterpret_cast<Denoiser*>(handle);
  if (!g_denoisers.count(d)) return broken(ox::kErrorInvalidValue, entry, "not a live denoiser");
  if (!current(d->context)) return broken(ox::kErrorInvalidValue, entry, "its CUDA context is not current");
  --d->context->denoisers;
  g_denoisers.erase(d);
  return ox::kSuccess;
}

int compute_memory_resources(ox::Denoiser handle, unsigned width, unsigned height, ox::DenoiserSizes* sizes) {
  constexpr const char* entry = "optixDenoiserComputeMemoryResources";
  WEK_FAKE_ENTER(entry);
  auto* d = reinterpret_cast<Denoiser*>(handle);
  if (!g_denoisers.count(d)) return broken(kInvalidFunctionUse, entry, "not a live denoiser");
  if (!current(d->context)) return broken(ox::kErrorInvalidValue, entry, "its CUDA context is not current");
  if (!sizes || width == 0 || height == 0) return broken(ox::kErrorInvalidValue, entry, "no size");
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  // Sizes that differ from each other and from the images', so a mix-up shows.
  *sizes = {};
  sizes->state_bytes = 4096 + pixels * 2;
  sizes->scratch_without_overlap_bytes = 8192 + pixels * 3;
  sizes->scratch_with_overlap_bytes = sizes->scratch_without_overlap_bytes * 2;
  sizes->overlap_window_pixels = 64;
  sizes->intensity_bytes = 4;
  sizes->average_colour_bytes = 12;
  d->sizes = *sizes;
  d->resources = true;
  d->max_width = width;
  d->max_height = height;
  d->set_up = false;
  return ox::kSuccess;
}

int denoiser_setup(ox::Denoiser handle, CUstream stream, unsigned width, unsigned height, CUdeviceptr state,
                   std::size_t state_bytes, CUdeviceptr scratch, std::size_t scratch_bytes) {
  constexpr const char* entry = "optixDenoiserSetup";
  WEK_FAKE_ENTER(entry);
  auto* d = reinterpret_cast<Denoiser*>(handle);
  if (!g_denoisers.count(d)) return broken(kInvalidFunctionUse, entry, "not a live denoiser");
  if (!current(d->context)) return broken(ox::kErrorInvalidValue, entry, "its CUDA context is not current");
  if (!d->resources) return broken(kInvalidFunctionUse, entry, "memory resources not computed");
  if (stream) return broken(ox::kErrorInvalidValue, entry, "not the default stream");
  if (width == 0 || height == 0 || width > d->max_width || height > d->max_height)
    return broken(ox::kErrorInvalidValue, entry, "size beyond the computed resources");
  if (!state || state_bytes < d->sizes.state_bytes) return broken(ox::kErrorInvalidValue, entry, "state too small");
  if (!scratch || scratch_bytes < d->sizes.scratch_without_overlap_bytes)
    return broken(ox::kErrorInvalidValue, entry, "scratch too small");
  std::memset(reinterpret_cast<void*>(state), 0x5a, state_bytes);
  std::memset(reinterpret_cast<void*>(scratch), 0xa5, scratch_bytes);
  d->set_up = true;
  d->width = width;
  d->height = height;
  d->state = state;
  d->state_bytes = state_bytes;
  d->scratch = scratch;
  d->scratch_bytes = scratch_bytes;
  return ox::kSuccess;
}

int denoiser_invoke(ox::Denoiser handle, CUstream stream, const ox::DenoiserParams* params, CUdeviceptr state,
                    std::size_t state_bytes, const ox::DenoiserGuideLayer* guide, const ox::DenoiserLayer* layers,
                    unsigned layer_count, unsigned offset_x, unsigned offset_y, CUdeviceptr scratch,
                    std::size_t scratch_bytes) {
  constexpr const char* entry = "optixDenoiserInvoke";
  WEK_FAKE_ENTER(entry);
  auto* d = reinterpret_cast<Denoiser*>(handle);
  if (!g_denoisers.count(d)) return broken(kInvalidFunctionUse, entry, "not a live denoiser");
  if (!current(d->context)) return broken(ox::kErrorInvalidValue, entry, "its CUDA context is not current");
  if (!d->set_up) return broken(kInvalidFunctionUse, entry, "not set up");
  if (stream) return broken(ox::kErrorInvalidValue, entry, "not the default stream");
  if (state != d->state || state_bytes != d->state_bytes)
    return broken(ox::kErrorInvalidValue, entry, "not the state given at setup");
  if (scratch != d->scratch || scratch_bytes != d->scratch_bytes)
    return broken(ox::kErrorInvalidValue, entry, "not the scratch given at setup");
  if (!params || params->alpha_mode != 0 || params->blend_factor != 0.0f || !params->hdr_intensity ||
      params->hdr_average_colour || params->temporal_use_previous_layers)
    return broken(ox::kErrorInvalidValue, entry, "parameters other than alpha copy, intensity, no blending");
  if (!guide || guide->albedo.data || guide->normal.data || guide->flow.data)
    return broken(ox::kErrorInvalidValue, entry, "guide layers given");
  if (!layers || layer_count != 1 || offset_x || offset_y)
    return broken(ox::kErrorInvalidValue, entry, "not one layer at offset 0, 0");
  const ox::DenoiserLayer& layer = layers[0];
  if (const int rc = check_image(entry, layer.input, *d, "input")) return rc;
  if (const int rc = check_image(entry, layer.output, *d, "output")) return rc;
  if (layer.previous_output.data) return broken(ox::kErrorInvalidValue, entry, "a previous output given");
  if (layer.input.data == layer.output.data) return broken(ox::kErrorInvalidValue, entry, "input is output");
  for (unsigned y = 0; y < d->height; ++y) {
    std::memcpy(reinterpret_cast<void*>(layer.output.data + std::size_t{y} * layer.output.row_stride_bytes),
                reinterpret_cast<const void*>(layer.input.data + std::size_t{y} * layer.input.row_stride_bytes),
                std::size_t{d->width} * 16);
  }
  return ox::kSuccess;
}

const char* error_name(int) { return "OPTIX_FAKE_ERROR"; }
const char* error_string(int) { return "error of the test denoiser library"; }

void put(void** table, ox::Entry entry, const char* name, void* function) {
  if (g_omitted_entry == name) return;
  table[static_cast<std::size_t>(entry)] = function;
}

}  // namespace

#define WEK_EXPORT extern "C" __attribute__((visibility("default")))

WEK_EXPORT int optixQueryFunctionTable(int abi, unsigned option_count, const int* option_keys,
                                       const void** option_values, void* table, std::size_t table_bytes) {
  constexpr const char* entry = "optixQueryFunctionTable";
  (void)option_keys;
  (void)option_values;
  WEK_FAKE_ENTER(entry);
  if (abi != ox::kAbiVersion) return broken(kUnsupportedAbi, entry, "not ABI version 84");
  if (!table || table_bytes != ox::kTableEntries * sizeof(void*))
    return broken(kTableSizeMismatch, entry, "table not of 48 entries");
  if (option_count != 0) return broken(ox::kErrorInvalidValue, entry, "options given");
  auto** entries = static_cast<void**>(table);
  if (entries[0] || entries[1]) return broken(ox::kErrorInvalidValue, entry, "first two entries not cleared");
  std::memset(table, 0, table_bytes);
  using E = ox::Entry;
  put(entries, E::error_name, "optixGetErrorName", reinterpret_cast<void*>(&error_name));
  put(entries, E::error_string, "optixGetErrorString", reinterpret_cast<void*>(&error_string));
  put(entries, E::device_context_create, "optixDeviceContextCreate", reinterpret_cast<void*>(&device_context_create));
  put(entries, E::device_context_destroy, "optixDeviceContextDestroy",
      reinterpret_cast<void*>(&device_context_destroy));
  put(entries, E::denoiser_create, "optixDenoiserCreate", reinterpret_cast<void*>(&denoiser_create));
  put(entries, E::denoiser_destroy, "optixDenoiserDestroy", reinterpret_cast<void*>(&denoiser_destroy));
  put(entries, E::denoiser_compute_memory_resources, "optixDenoiserComputeMemoryResources",
      reinterpret_cast<void*>(&compute_memory_resources));
  put(entries, E::denoiser_setup, "optixDenoiserSetup", reinterpret_cast<void*>(&denoiser_setup));
  put(entries, E::denoiser_invoke, "optixDenoiserInvoke", reinterpret_cast<void*>(&denoiser_invoke));
  return ox::kSuccess;
}

// An entry returns `result` without doing its work (result < 0: it throws); an empty name
// clears the injection.
WEK_EXPORT void wek_fake_optix_fail(const char* entry, int result) {
  std::lock_guard lock(g_mutex);
  g_failing_entry = entry;
  g_failing_result = result;
}

// The next queries leave that entry of the table empty; an empty name fills every entry.
WEK_EXPORT void wek_fake_optix_omit(const char* entry) {
  std::lock_guard lock(g_mutex);
  g_omitted_entry = entry;
}

// Calls of an entry since the last reset.
WEK_EXPORT int wek_fake_optix_calls(const char* entry) {
  std::lock_guard lock(g_mutex);
  const auto it = g_calls.find(entry);
  return it == g_calls.end() ? 0 : it->second;
}

// Device contexts and denoisers made and not yet destroyed.
WEK_EXPORT int wek_fake_optix_live() {
  std::lock_guard lock(g_mutex);
  return static_cast<int>(g_contexts.size() + g_denoisers.size());
}

// The first broken rule since the last reset ("" when none), written with bounds.
WEK_EXPORT void wek_fake_optix_violation(char* text, std::size_t size) {
  std::lock_guard lock(g_mutex);
  if (size) std::snprintf(text, size, "%s", g_violation.c_str());
}

// Clears counts, injections and the broken rule; live objects stay.
WEK_EXPORT void wek_fake_optix_reset() {
  std::lock_guard lock(g_mutex);
  g_calls.clear();
  g_failing_entry.clear();
  g_failing_result = 0;
  g_omitted_entry.clear();
  g_violation.clear();
}
