/*
 * Maps driver result codes to a name and a sentence through a small fixed table, and wraps device
 * allocation and freeing so each failure is logged with the device's free and total memory.
 * device_alloc and device_free keep the caller's pointer variable in step with what the driver
 * holds.
 */
#include "cuda/device_memory.h"

#include "develop_log.h"

namespace wek::develop::cuda {
namespace {

struct ErrorText {
  CUresult code;
  const char* name;
  const char* text;
};

constexpr ErrorText kErrors[] = {
    {0, "CUDA_SUCCESS", "no error"},
    {1, "CUDA_ERROR_INVALID_VALUE", "invalid argument"},
    {2, "CUDA_ERROR_OUT_OF_MEMORY", "out of memory"},
    {3, "CUDA_ERROR_NOT_INITIALIZED", "initialization error"},
    {100, "CUDA_ERROR_NO_DEVICE", "no CUDA-capable device is detected"},
    {200, "CUDA_ERROR_INVALID_IMAGE", "device kernel image is invalid"},
    {201, "CUDA_ERROR_INVALID_CONTEXT", "invalid device context"},
    {400, "CUDA_ERROR_INVALID_HANDLE", "invalid resource handle"},
    {500, "CUDA_ERROR_NOT_FOUND", "named symbol not found"},
    {700, "CUDA_ERROR_ILLEGAL_ADDRESS", "an illegal memory access was encountered"},
    {701, "CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES", "too many resources requested for launch"},
    {801, "CUDA_ERROR_NOT_SUPPORTED", "operation not supported"},
};

// Linear search; a code missing from kErrors yields null, which the two lookups turn into the
// unknown texts.
const ErrorText* find(CUresult code) {
  for (const ErrorText& e : kErrors)
    if (e.code == code) return &e;
  return nullptr;
}

void log_memory_error(const nvcuda_fun& fun, CUresult code) {
  std::size_t free_bytes = 0, total_bytes = 0;
  // Without this entry both counts stay 0 in the log line.
  if (fun.mcuMemGetInfo) fun.mcuMemGetInfo(&free_bytes, &total_bytes);
  log_info("CUDA Error %s (%s) free %zu, max %zu", error_text(code), error_name(code), free_bytes, total_bytes);
}

}  // namespace

const char* error_name(CUresult code) {
  const ErrorText* e = find(code);
  return e ? e->name : "CUDA_ERROR_UNKNOWN";
}

const char* error_text(CUresult code) {
  const ErrorText* e = find(code);
  return e ? e->text : "unknown error";
}

CUresult device_alloc(const nvcuda_fun& fun, CUdeviceptr& pointer, std::size_t bytes) {
  const CUresult rc = fun.mcuMemAlloc(&pointer, bytes);
  if (rc != kSuccess) {
    // A failed allocation leaves the caller a null pointer, so a later device_free of it does
    // nothing.
    pointer = 0;
    log_memory_error(fun, rc);
  }
  return rc;
}

CUresult device_free(const nvcuda_fun& fun, CUdeviceptr& pointer) {
  if (!pointer) return kSuccess;
  const CUresult rc = fun.mcuMemFree(pointer);
  // On failure the pointer is kept, so the caller still holds the address.
  if (rc != kSuccess) {
    log_memory_error(fun, rc);
    return rc;
  }
  pointer = 0;
  return kSuccess;
}

}  // namespace wek::develop::cuda
