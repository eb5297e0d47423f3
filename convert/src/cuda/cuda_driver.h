// The CUDA driver interface as this library calls it: the handle types, the few records it
// passes, and one function pointer per driver function it binds at run time. The driver is
// loaded with dlopen, so nothing here links against it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wek::develop::cuda {

using CUresult = int;
using CUdevice = int;
using CUdeviceptr = std::uint64_t;
using CUtexObject = std::uint64_t;
struct CuContextOpaque;
struct CuModuleOpaque;
struct CuFunctionOpaque;
struct CuStreamOpaque;
using CUcontext = CuContextOpaque*;
using CUmodule = CuModuleOpaque*;
using CUfunction = CuFunctionOpaque*;
using CUstream = CuStreamOpaque*;

constexpr CUresult kSuccess = 0;
constexpr CUresult kErrorOutOfMemory = 2;
constexpr CUresult kErrorNotInitialized = 3;
constexpr CUresult kErrorNoDevice = 100;
constexpr CUresult kErrorInvalidImage = 200;
constexpr CUresult kErrorNotFound = 500;
constexpr CUresult kErrorUnknown = 999;

// Device attribute numbers the library reads.
constexpr int kAttributeTexturePitchAlignment = 51;

// The device's launch limits as the driver reports them.
struct DeviceProperties {
  int maxThreadsPerBlock;
  int maxThreadsDim[3];
  int maxGridSize[3];
  int sharedMemPerBlock;
  int totalConstantMemory;
  int SIMDWidth;
  int memPitch;
  int regsPerBlock;
  int clockRate;
  int textureAlign;
};

// A function the library binds to prove the driver complete but never calls.
using Unused = void (*)();

// The bound driver: the library handle and one pointer per driver function.
struct nvcuda_fun {
  void* library = nullptr;
  bool initialised = false;
  std::int32_t pitch_alignment = 0;

  CUresult (*mcuInit)(unsigned flags) = nullptr;
  CUresult (*mcuDeviceGetCount)(int* count) = nullptr;
  CUresult (*mcuCtxCreate)(CUcontext* context, unsigned flags, CUdevice device) = nullptr;
  CUresult (*mcuCtxDetach)(CUcontext context) = nullptr;
  CUresult (*mcuCtxPopCurrent)(CUcontext* context) = nullptr;
  CUresult (*mcuCtxGetCurrent)(CUcontext* context) = nullptr;
  CUresult (*mcuCtxPushCurrent)(CUcontext context) = nullptr;
  CUresult (*mcuCtxSynchronize)() = nullptr;
  CUresult (*mcuDeviceGet)(CUdevice* device, int ordinal) = nullptr;
  CUresult (*mcuDeviceGetAttribute)(int* value, int attribute, CUdevice device) = nullptr;
  CUresult (*mcuDeviceGetProperties)(DeviceProperties* properties, CUdevice device) = nullptr;
  Unused mcuFuncSetBlockShape = nullptr;
  Unused mcuFuncSetSharedSize = nullptr;
  Unused mcuLaunchGrid = nullptr;
  CUresult (*mcuLaunchKernel)(CUfunction function, unsigned grid_x, unsigned grid_y, unsigned grid_z,
                              unsigned block_x, unsigned block_y, unsigned block_z, unsigned shared_bytes,
                              CUstream stream, void** parameters, void** extra) = nullptr;
  CUresult (*mcuMemAlloc)(CUdeviceptr* pointer, std::size_t bytes) = nullptr;
  CUresult (*mcuMemFree)(CUdeviceptr pointer) = nullptr;
  CUresult (*mcuMemcpyDtoD)(CUdeviceptr target, CUdeviceptr source, std::size_t bytes) = nullptr;
  CUresult (*mcuMemcpyHtoD)(CUdeviceptr target, const void* source, std::size_t bytes) = nullptr;
  CUresult (*mcuMemcpyDtoH)(void* target, CUdeviceptr source, std::size_t bytes) = nullptr;
  CUresult (*mcuMemsetD32)(CUdeviceptr target, unsigned value, std::size_t count) = nullptr;
  CUresult (*mcuMemsetD2D8)(CUdeviceptr target, std::size_t pitch, unsigned char value, std::size_t width,
                            std::size_t height) = nullptr;
  CUresult (*mcuMemAllocPitch)(CUdeviceptr* pointer, std::size_t* pitch, std::size_t width_bytes,
                               std::size_t height, unsigned element_bytes) = nullptr;
  Unused mcuMemcpy2DUnaligned = nullptr;
  Unused mcuMemAllocPitch2 = nullptr;
  Unused mcuTexRefSetAddress2D = nullptr;
  Unused mcuTexObjectCreate = nullptr;
  CUresult (*mcuTexObjectDestroy)(CUtexObject texture) = nullptr;
  CUresult (*mcuModuleGetFunction)(CUfunction* function, CUmodule module, const char* name) = nullptr;
  Unused mcuModuleLoad = nullptr;
  CUresult (*mcuModuleLoadData)(CUmodule* module, const void* image) = nullptr;
  Unused mcuModuleLoadDataEx = nullptr;
  CUresult (*mcuModuleUnload)(CUmodule module) = nullptr;
  Unused mcuParamSetSize = nullptr;
  Unused mcuParamSeti = nullptr;
  Unused mcuParamSetf = nullptr;
  Unused mcuParamSetv = nullptr;
  CUresult (*mcuDeviceTotalMem)(std::size_t* bytes, CUdevice device) = nullptr;
  CUresult (*mcuMemGetInfo)(std::size_t* free_bytes, std::size_t* total_bytes) = nullptr;
  CUresult (*mcuDeviceGetName)(char* name, int length, CUdevice device) = nullptr;
  CUresult (*mcuDriverGetVersion)(int* version) = nullptr;
  Unused mcuModuleGetTexRef = nullptr;
  Unused mcuTexRefSetAddressMode = nullptr;
  Unused mcuArrayCreate = nullptr;
  Unused mcuTexRefSetArray = nullptr;
  Unused mcuTexRefSetFilterMode = nullptr;
  Unused mcuTexRefSetFlags = nullptr;
  Unused mcuTexRefSetFormat = nullptr;
  Unused mcuParamSetTexRef = nullptr;
  Unused mcuTexRefGetArray = nullptr;
  CUresult (*mcuDeviceComputeCapability)(int* major, int* minor, CUdevice device) = nullptr;
};

// Binds every driver function from an open driver library, in the driver's documented order.
// 0 when all were found; 1 at the first missing function that has its own log line ("Error
// cuda load <name>\r\n"); 999 at the first missing one of the rest (a line on the standard
// output).
int bind_driver(nvcuda_fun& fun, void* library);

}  // namespace wek::develop::cuda
