/*
 * Wraps the denoiser library in a class the frame owns. The constructor loads the function table
 * and makes a device context and denoiser; Setup allocates float input, output, scratch, state and
 * intensity buffers for one size; Denoise copies the image into the float input with a module
 * kernel, runs the denoiser into the output and copies it back. Each driver or library step runs
 * under ContextGuard, and failures are kept in error_, which Setup and Denoise return when called
 * before creation or sizing succeeded.
 */
#include "cuda/optix_denoiser.h"

#include <sys/types.h>

#include <climits>
#include <cstdint>

#include "develop_log.h"

namespace wek::develop::cuda {
namespace {

using optix::Entry;

// Makes the frame's context current for one operation: pushed only when another one is
// current, popped at the end also when an exception passes.
class ContextGuard {
 public:
  ContextGuard(const nvcuda_fun& fun, CUcontext context) : fun_(fun) {
    CUcontext current = nullptr;
    // A failed query counts as no current context, so a push is tried.
    if (fun_.mcuCtxGetCurrent(&current) != kSuccess) current = nullptr;
    // Already current: nothing is pushed and the destructor pops nothing.
    if (current == context) return;
    result_ = fun_.mcuCtxPushCurrent(context);
    // Only a successful push is undone, so a failed push never pops another context.
    pushed_ = result_ == kSuccess;
  }
  ~ContextGuard() {
    if (!pushed_) return;
    try {
      CUcontext popped = nullptr;
      fun_.mcuCtxPopCurrent(&popped);
    } catch (...) {
      // Nothing may leave a destructor; the push stays as the driver left it.
    }
  }
  ContextGuard(const ContextGuard&) = delete;
  ContextGuard& operator=(const ContextGuard&) = delete;

  CUresult result() const { return result_; }

 private:
  const nvcuda_fun& fun_;
  CUresult result_ = kSuccess;
  bool pushed_ = false;
};

constexpr std::size_t kFloatPixelBytes = 16;  // four 32-bit floats
constexpr unsigned kTile = 16;

// The table entries the denoiser calls; a library that leaves one empty is not used.
constexpr Entry kUsedEntries[] = {
    Entry::device_context_create, Entry::device_context_destroy, Entry::denoiser_create,
    Entry::denoiser_destroy,      Entry::denoiser_compute_memory_resources, Entry::denoiser_setup,
    Entry::denoiser_invoke,
};

// Bytes one pixel of an image takes for a denoise unit; 0 for an unknown unit.
int pixel_bytes_of_unit(int unit) {
  switch (unit) {
    case 1:
      return 1;
    case 2:
      return 6;  // three 16-bit samples
    case 3:
    case 4:
      return unit;
    default:
      return 0;
  }
}

}  // namespace

bool denoiser_fits(int w, int h) {
  // The product is taken in long long so large sides cannot overflow; 2560 x 2560 is exactly
  // 6,553,600 and still fits.
  return w > 0 && h > 0 && static_cast<long long>(w) * h <= kMaxDenoisePixels;
}

CudaDenoiser::CudaDenoiser(const ModuleRecord& module, const nvcuda_fun& fun, int device_count)
    : module_(module), fun_(fun), synchronise_(fun.mcuCtxSynchronize) {
  // create reports ordinary failures through error_ and returns; only a thrown exception reaches
  // the handler, which releases what was made and rethrows.
  try {
    create(device_count);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws: undo here.
    try {
      teardown();
    } catch (...) {
    }
    throw;
  }
}

CudaDenoiser::~CudaDenoiser() {
  try {
    teardown();
  } catch (...) {
    // A driver fault while releasing must not end the process.
  }
}

// Stores the code for error() and for the early returns of Setup and Denoise, and returns it so
// callers can return fail(...) directly.
int CudaDenoiser::fail(int error, const char* what) {
  error_ = error;
  log_info("CUDA denoiser: %s, err %x\r\n", what, static_cast<unsigned>(error));
  return error;
}

void CudaDenoiser::create(int device_count) {
  log_info("CUDA denoiser device create\r\n");
  if (device_count <= 0) {
    log_info("CUDA denoiser: Numdevices is 0. Denoiser not possible\r\n");
    // No context is touched and created_ stays false, so Setup later returns this error.
    error_ = kErrorNoDevice;
    return;
  }
  ContextGuard guard(fun_, module_.context);
  if (guard.result() != kSuccess) {
    fail(guard.result(), "Init failed");
    return;
  }
  int rc = optix::load_function_table(table_);
  for (Entry e : kUsedEntries) {
    // rc keeps the first failure: a table that loads but lacks any used entry counts as a missing
    // entry symbol.
    if (rc == optix::kSuccess && !table_.get<void*>(e)) rc = optix::kErrorEntrySymbolNotFound;
  }
  if (rc != optix::kSuccess) {
    fail(rc, "Init failed");
    return;
  }
  const optix::DeviceContextOptions context_options{};
  rc = table_.get<optix::DeviceContextCreate>(Entry::device_context_create)(module_.context, &context_options,
                                                                            &device_context_);
  if (rc != optix::kSuccess) {
    device_context_ = nullptr;
    fail(rc, "Create context failed");
    return;
  }
  const optix::DenoiserOptions options{};  // no albedo guide, no normal guide
  rc = table_.get<optix::DenoiserCreate>(Entry::denoiser_create)(device_context_, optix::kModelKindLdr, &options,
                                                                 &denoiser_);
  if (rc != optix::kSuccess) {
    denoiser_ = nullptr;
    fail(rc, "Create denoiser failed");
    return;
  }
  created_ = true;
  error_ = 0;
  log_info("CUDA denoiser is fine. Please call Init()\r\n");
}

void CudaDenoiser::teardown() {
  const bool buffers = state_.pointer || scratch_.pointer || intensity_.pointer || input_.pointer || output_.pointer;
  // Nothing was made, so no context is pushed; this is the path when create stopped early.
  if (!buffers && !denoiser_ && !device_context_) return;
  ContextGuard guard(fun_, module_.context);
  // Buffers go first, then the denoiser, then the device context it was made on.
  release_buffers();
  created_ = false;
  if (denoiser_) {
    const optix::Denoiser denoiser = denoiser_;
    // Handles are cleared before their destroy call, so a repeated teardown never destroys the
    // same handle twice.
    denoiser_ = nullptr;
    const int rc = table_.get<optix::DenoiserDestroy>(Entry::denoiser_destroy)(denoiser);
    if (rc != optix::kSuccess) {
      // A device context whose denoiser could not go is left as it is.
      device_context_ = nullptr;
      fail(rc, "Destroy denoiser failed");
      return;
    }
  }
  if (device_context_) {
    const optix::DeviceContext context = device_context_;
    device_context_ = nullptr;
    const int rc = table_.get<optix::DeviceContextDestroy>(Entry::device_context_destroy)(context);
    if (rc != optix::kSuccess) fail(rc, "Destroy device context");
  }
}

int CudaDenoiser::allocate(Buffer& buffer, std::size_t bytes, const char* what) {
  // Any earlier buffer in the slot is freed first; on failure the slot stays empty and the
  // driver's code becomes error_.
  release(buffer);
  CUdeviceptr pointer = 0;
  const CUresult rc = fun_.mcuMemAlloc(&pointer, bytes);
  if (rc != kSuccess) return fail(rc, what);
  buffer = {pointer, bytes};
  return 0;
}

void CudaDenoiser::release(Buffer& buffer) {
  const CUdeviceptr pointer = buffer.pointer;
  // The slot is emptied before the free and a failed free is ignored, so the buffer is never freed
  // twice.
  buffer = {};
  if (pointer) fun_.mcuMemFree(pointer);
}

void CudaDenoiser::release_buffers() {
  sized_ = false;
  release(input_);
  release(output_);
  release(scratch_);
  release(state_);
  release(intensity_);
}

int CudaDenoiser::Setup(int w, int h, int pixel_bytes) {
  (void)pixel_bytes;  // the float buffers are the same for every pixel kind
  // Without a denoiser the kept error is returned; if none was kept, an invalid-value error is
  // set.
  if (!created_) return error_ ? error_ : (error_ = optix::kErrorInvalidValue);
  // The row stride is a 32-bit field and two images of w x h float pixels must be addressable.
  if (w <= 0 || h <= 0 || static_cast<std::uint64_t>(w) * kFloatPixelBytes > UINT32_MAX ||
      static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > SIZE_MAX / kFloatPixelBytes / 2) {
    return error_ = optix::kErrorInvalidValue;
  }
  // Same size already set up: the buffers and denoiser state are reused.
  if (sized_ && w == width_ && h == height_) return 0;
  ContextGuard guard(fun_, module_.context);
  if (guard.result() != kSuccess) return error_ = guard.result();
  release_buffers();
  const int rc = size_for(w, h);
  if (rc != 0) {
    // A partly sized denoiser is released entirely so sized_ stays false and no half-set buffers
    // remain; error_ already holds the failure.
    release_buffers();
    return rc;
  }
  sized_ = true;
  error_ = 0;
  return 0;
}

int CudaDenoiser::size_for(int w, int h) {
  width_ = w;
  height_ = h;
  std::size_t free_before = 0, total = 0;
  fun_.mcuMemGetInfo(&free_before, &total);

  // A 1920 x 1080 frame needs 1920 x 1080 x 16 = 33,177,600 bytes for each of the input and
  // output.
  const std::size_t image_bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * kFloatPixelBytes;
  if (allocate(input_, image_bytes, "Denoiser image resize failed") ||
      allocate(output_, image_bytes, "Denoiser image resize failed")) {
    return error_;
  }

  optix::DenoiserSizes sizes{};
  int rc = table_.get<optix::DenoiserComputeMemoryResources>(Entry::denoiser_compute_memory_resources)(
      denoiser_, static_cast<unsigned>(w), static_cast<unsigned>(h), &sizes);
  if (rc != optix::kSuccess) return fail(rc, "Compute memory resources failed");

  // Scratch and state take the sizes the library computed for w x h; the intensity buffer holds
  // one float, handed to the invoke through params_.
  if (allocate(scratch_, sizes.scratch_without_overlap_bytes,
               "Denoiser scratch resize failed") ||
      allocate(intensity_, sizeof(float), "Denoiser intensity resize failed") ||
      allocate(state_, sizes.state_bytes, "Denoiser state resize failed")) {
    return error_;
  }

  rc = table_.get<optix::DenoiserSetup>(Entry::denoiser_setup)(denoiser_, nullptr, static_cast<unsigned>(w),
                                                               static_cast<unsigned>(h), state_.pointer, state_.bytes,
                                                               scratch_.pointer, scratch_.bytes);
  if (rc != optix::kSuccess) return fail(rc, "Denoiser setup failed");

  params_ = {};
  params_.alpha_mode = 0;
  params_.hdr_intensity = intensity_.pointer;
  params_.blend_factor = 0.0f;
  const unsigned row_stride = static_cast<unsigned>(w) * kFloatPixelBytes;
  input_image_ = {input_.pointer, static_cast<unsigned>(w), static_cast<unsigned>(h), row_stride, kFloatPixelBytes,
                  optix::kPixelFormatFloat4};
  output_image_ = input_image_;
  output_image_.data = output_.pointer;

  std::size_t free_after = 0;
  fun_.mcuMemGetInfo(&free_after, &total);
  log_info("Free memory Denoise init before %zd after %zd (used %zd). Max. %zd\r\n", static_cast<ssize_t>(free_before),
           static_cast<ssize_t>(free_after), static_cast<ssize_t>(free_before - free_after),
           static_cast<ssize_t>(total));
  log_info("CUDA Denoise initialized\r\n");
  return 0;
}

int CudaDenoiser::launch_copy(Kernel kernel, CUdeviceptr dst, CUdeviceptr src, int unit, int pitch) {
  // Every copy covers the whole sized frame, not a size of the caller's image; Denoise only checks
  // the pitch against width_.
  const LaunchShape shape = tiles(width_, height_, kTile, kTile);
  const CUfunction f = module_.function(kernel);
  switch (unit) {
    case 1:
      return launch(fun_, f, shape, dst, src, width_, height_, pitch);
    case 2:
      // A 16-bit image passes 3 samples per pixel rather than its unit, while units 3 and 4 pass
      // their byte count.
      return launch(fun_, f, shape, dst, src, width_, height_, 3, pitch);  // three samples per pixel
    default:
      return launch(fun_, f, shape, dst, src, width_, height_, unit, pitch);
  }
}

int CudaDenoiser::Denoise(CUdeviceptr image, int unit, std::size_t row_pitch_bytes) {
  if (!sized_) return error_ ? error_ : (error_ = optix::kErrorInvalidValue);
  const int bytes = pixel_bytes_of_unit(unit);
  // The kernels take the pitch as an int, read every row up to its last pixel and 16-bit
  // samples at even addresses.
  const bool misaligned = unit == 2 && (image % 2 != 0 || row_pitch_bytes % 2 != 0);
  // Example: unit 3 at width 1000 needs a pitch of at least 3000 bytes; anything above INT_MAX
  // cannot be passed to the kernels.
  if (bytes == 0 || image == 0 || misaligned || row_pitch_bytes > INT_MAX ||
      row_pitch_bytes < static_cast<std::size_t>(width_) * static_cast<std::size_t>(bytes)) {
    return error_ = optix::kErrorInvalidValue;
  }
  const int pitch = static_cast<int>(row_pitch_bytes);
  Kernel to = Kernel::copy_1_byte_to_floatbuf, from = Kernel::copy_1_byte_from_floatbuf;
  if (unit == 2) {
    to = Kernel::copy_1_word_to_floatbuf;
    from = Kernel::copy_1_word_from_floatbuf;
  } else if (unit != 1) {
    to = Kernel::copy_3_byte_to_floatbuf;
    from = Kernel::copy_3_byte_from_floatbuf;
  }

  ContextGuard guard(fun_, module_.context);
  if (guard.result() != kSuccess) return error_ = guard.result();
  int rc = launch_copy(to, input_.pointer, image, unit, pitch);
  if (rc != kSuccess) return fail(rc, "Image upload failed");

  // The upload must finish before the denoiser reads the input; a null synchronise function skips
  // the wait.
  rc = synchronise_ ? synchronise_() : kSuccess;
  if (rc != kSuccess) return fail(rc, "Denoiser failed");
  optix::DenoiserLayer layer{};
  layer.input = input_image_;
  layer.output = output_image_;
  const optix::DenoiserGuideLayer guide{};
  // One layer, no guides, no offsets; the float input is denoised into the float output with the
  // state and scratch from Setup.
  rc = table_.get<optix::DenoiserInvoke>(Entry::denoiser_invoke)(denoiser_, nullptr, &params_, state_.pointer,
                                                                 state_.bytes, &guide, &layer, 1, 0, 0,
                                                                 scratch_.pointer, scratch_.bytes);
  if (rc != optix::kSuccess) return fail(rc, "Denoiser failed");

  // The result goes back into the caller's image in place, in the same unit and pitch.
  rc = launch_copy(from, image, output_.pointer, unit, pitch);
  if (rc != kSuccess) return fail(rc, "Image download failed");
  error_ = 0;
  return 0;
}

}  // namespace wek::develop::cuda
