// The exported functions: a thin layer that checks arguments, finds the object by handle and
// hands the work to the dispatcher, the frames and the colour science. Nothing is thrown
// across this boundary.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "colour_science.h"
#include "develop_log.h"
#include "develop_state.h"
#include "dispatcher.h"
#include "gpu_backends.h"
#include "gpu_settings.h"
#include "proces_frame_cpu.h"
#include "pseudo_lut_file.h"
#include "wek/convert/wek_develop.h"

using namespace wek::develop;

extern "C" {
// extern "C" keeps the symbol's name unmangled, so it is exported under exactly this name with the
// value 1.
const uint32_t NvOptimusEnablementCuda = 1;
}

namespace {

// These are the flag bits merge_flags takes from the caller when WEK_CONVERT_STORE_FLAGS is
// absent; the colour mask adds 0x200.
constexpr std::uint32_t kMergeMask = 0x800073;
constexpr std::uint32_t kMergeMaskColour = 0x800273;

// Extent of the fields each call reads or writes; a record whose wsize is below it is
// refused rather than read or written past its end.
constexpr std::uint16_t kConvertGetExtent = offsetof(WEK_Convert, szDeviceMemory) + 60;
// Each extent, like the Get extent above, is the end offset of the last field its call reads or
// writes. The sensor extent ends after the nine doubles of the colour matrix.
constexpr std::uint16_t kConvertSetExtent = offsetof(WEK_Convert, iGpuMode) + 4;
constexpr std::uint16_t kDisplayExtent = offsetof(WEK_Display, wAutoHighPercent) + 2;
constexpr std::uint16_t kBayerExtent = offsetof(WEK_Bayer, dwCarried) + 4;
constexpr std::uint16_t kFilterExtent = offsetof(WEK_Filter, dwCarried12) + 4;
constexpr std::uint16_t kSensorExtent = offsetof(WEK_SensorInfo, dColorMatrix) + 9 * sizeof(double);

// Nine doubles copied into the default sensor info when WEK_ConvertCreate gets no sensor.
const double kDefaultMatrix[9] = {0.9543, 0.0608, -0.0149, -0.2081, 1.3253, -0.105, 0.0592, -0.3834, 1.3459};

// Logs "CheckHandle" under the call's name; used whenever a handle is not a registered record.
std::uint32_t handle_error(const char* function) {
  log_failure(WEK_CONVERT_ERR_HANDLE, function, "CheckHandle");
  return WEK_CONVERT_ERR_HANDLE;
}

template <typename Record>
std::uint32_t check_record(const char* function, const char* name, const Record* rec, std::uint16_t extent) {
  // A null record or wsize 0 gives the pointer error. Otherwise wsize must lie between the call's
  // extent and the full structure size, so a shorter record passes if it covers every touched
  // field, while a larger one is refused.
  if (!rec || rec->wsize == 0) {
    char problem[64];
    std::snprintf(problem, sizeof problem, "Check %s", name);
    log_failure(WEK_CONVERT_ERR_POINTER, function, problem);
    return WEK_CONVERT_ERR_POINTER;
  }
  if (rec->wsize > sizeof(Record) || rec->wsize < extent) {
    log_failure(WEK_CONVERT_ERR_WSIZE, function, "Check wsize parameter");
    return WEK_CONVERT_ERR_WSIZE;
  }
  return 0;
}

bool valid_bits(int bits) { return bits >= 8 && bits <= 16; }

// The bit depth is clamped to 8..16 first: 12 bits give 4095, 20 bits give 65535, 4 bits give 255.
std::int64_t max_value(int bits) { return (std::int64_t{1} << std::clamp(bits, 8, 16)) - 1; }

// Re-takes the parameters into every frame after a setter.
void rebuild(WEK_Convert* r) {
  // Objects without a frame set are skipped. Otherwise the CPU tables are rebuilt and both GPU
  // frames re-take the parameters; their results are not checked.
  Proces_frame_set* set = find_frame_set(r);
  if (!set) return;
  if (set->cpu) set->cpu->make_luts(r);
  if (set->cuda) set->cuda->take_params(r);
  if (set->opencl) set->opencl->take_params(r);
}

void merge_flags(WEK_Convert* r, int flags, std::uint32_t mask) {
  const auto f = static_cast<std::uint32_t>(flags);
  // With WEK_CONVERT_STORE_FLAGS the caller's flags replace dwModeFlags whole. Otherwise the
  // stored upper 16 bits are kept and the caller's bits under the mask are added. Example: stored
  // 0x00010000 with caller 0x0F and mask 0x73 gives 0x00010003.
  if (f & WEK_CONVERT_STORE_FLAGS)
    r->dwModeFlags = f;
  else
    r->dwModeFlags = (r->dwModeFlags & 0xFFFF0000u) | (f & mask);
}

// Only CUDA and OpenCL are saved, as "1" and "2"; any other mode writes nothing.
void write_gpu_mode(int mode) {
  if (mode == WEK_GPU_MODE_CUDA) write_gpu_setting("GPU_Processing", "1");
  if (mode == WEK_GPU_MODE_OPENCL) write_gpu_setting("GPU_Processing", "2");
}

// Any mode other than CUDA or OpenCL gets the CPU name and memory texts read at library load.
void device_texts_for(int mode, const char*& name, const char*& memory) {
  const DevelopState& st = state();
  if (mode == WEK_GPU_MODE_CUDA) {
    name = cuda_device_name_text();
    memory = cuda_device_memory_text();
  } else if (mode == WEK_GPU_MODE_OPENCL) {
    name = opencl_device_name_text();
    memory = opencl_device_memory_text();
  } else {
    name = st.cpu_name;
    memory = st.memory_text;
  }
}

// The pointers are nulled so the set can be refilled or deleted afterwards without freeing a frame
// twice.
void free_frames(Proces_frame_set* set) {
  delete set->cpu;
  delete set->cuda;
  delete set->opencl;
  set->cpu = nullptr;
  set->cuda = nullptr;
  set->opencl = nullptr;
}

WEK_Convert* new_record(int type) {
  // calloc zeroes both blocks, so every field not set below starts at 0. If the histogram block
  // fails, the record is freed and null is returned.
  auto* r = static_cast<WEK_Convert*>(std::calloc(1, sizeof(WEK_Convert)));
  if (!r) return nullptr;
  auto* h = static_cast<WEK_Histogram*>(std::calloc(1, sizeof(WEK_Histogram)));
  if (!h) {
    std::free(r);
    return nullptr;
  }
  r->wsize = sizeof(WEK_Convert);
  r->strDisplay.wsize = sizeof(WEK_Display);
  r->strBayer.wsize = sizeof(WEK_Bayer);
  r->strFilter.wsize = sizeof(WEK_Filter);
  r->strSensorInfo.wsize = sizeof(WEK_SensorInfo);
  h->wsize = 3144;
  h->wConvertType = static_cast<std::uint16_t>(type);
  r->strDisplay.pHistogram = h;
  // Automatic percent limits start at 2 percent at each end.
  r->strDisplay.wAutoLowPercent = 2;
  r->strDisplay.wAutoHighPercent = 2;
  r->iConvertType = type;
  return r;
}

void free_record(WEK_Convert* r) {
  std::free(r->strDisplay.pHistogram);
  std::free(r);
}

// Builds the frames of an object into `set`; false when a frame or its tables cannot be
// allocated (what was built is released).
bool build_frames(WEK_Convert* r, Proces_frame_set* set) {
  set->record = r;
  // The CPU frame is required: if it, its tables or its default pseudo table cannot be made, all
  // frames are released. The CUDA frame is optional and configured only when made, and
  // choose_gpu_mode may add an OpenCL frame.
  set->cpu = new (std::nothrow) Proces_frame_CPU(r);
  if (!set->cpu || set->cpu->make_luts(r) != 0 || set->cpu->set_pseudo_lut(nullptr, 3) != 0) {
    log_info("Alloc mem for proces_frame error\r\n");
    free_frames(set);
    return false;
  }
  set->cuda = new_cuda_frame(r);
  if (set->cuda) {
    set->cuda->take_params(r);
    set->cuda->set_pseudo_lut(nullptr, 3);
  }
  choose_gpu_mode(r, set);
  return true;
}

// The output kind decides pixel bytes, output bits, the flag mask and the convert type written to
// the record.
enum class Kind { to8, to24, colour, pseudo, colour16 };

std::uint32_t convert_export(const char* function, Kind kind, WEK_HANDLE handle, int flags, int colour_mode, int w,
                             int h, const std::uint16_t* raw, void* out) {
  WEK_Convert* r = find_record(handle);
  if (!r) return handle_error(function);

  const int bits = r->strSensorInfo.iDataBits;
  // Width, height and the sensor's bit depth are checked and logged first. Null buffers then give
  // the memory error without a log line.
  if (w <= 0 || h <= 0) {
    log_failure(WEK_CONVERT_ERR_ARGUMENT, function, "Check width and height");
    return WEK_CONVERT_ERR_ARGUMENT;
  }
  if (!valid_bits(bits)) {
    log_failure(WEK_CONVERT_ERR_ARGUMENT, function, "Check iDataBits");
    return WEK_CONVERT_ERR_ARGUMENT;
  }
  if (!raw || !out) return WEK_CONVERT_ERR_MEMORY;

  // Only the 24-bit grey, colour and pseudo kinds widen to 4 bytes with WEK_CONVERT_OUTPUT32. to8
  // stays at 1 byte, and colour16 stays at 3 samples of 16 bits, giving 48 output bits.
  const bool wide = kind != Kind::to8 && kind != Kind::colour16 && (static_cast<std::uint32_t>(flags) & WEK_CONVERT_OUTPUT32);
  const int pixel_bytes = kind == Kind::to8 ? 1 : (wide ? 4 : 3);
  const std::uint32_t output_bits = kind == Kind::to8 ? 8 : kind == Kind::colour16 ? 48 : (wide ? 32 : 24);

  // Sizes in 64 bits; the caller's buffers must be addressable over them.
  const std::uint64_t uw = static_cast<std::uint64_t>(w), uh = static_cast<std::uint64_t>(h);
  // Samples take whole bytes, so a 12-bit sample counts as 2 bytes.
  const std::uint64_t raw_bytes = uw * uh * static_cast<std::uint64_t>((bits + 7) / 8);
  const std::uint64_t row = static_cast<std::uint64_t>(pixel_bytes) * uw;
  // Rows of 1 or 3 bytes per pixel are padded to a multiple of 4, and colour16 doubles the size.
  // Example: w = 101 at 3 bytes is 303, padded to 304, times h, times 2 for colour16.
  const std::uint64_t out_bytes = (pixel_bytes == 4 ? row : (row + 3) / 4 * 4) * uh * (kind == Kind::colour16 ? 2 : 1);
  // Sizes beyond PTRDIFF_MAX are refused before any pointer reaches the dispatcher.
  if (raw_bytes > PTRDIFF_MAX || out_bytes > PTRDIFF_MAX) return WEK_CONVERT_ERR_MEMORY;

  const bool colour = kind == Kind::colour || kind == Kind::colour16;
  // Flags and output bits are stored before the type check below, so even a refused colour call
  // leaves them changed on the record.
  merge_flags(r, flags, colour ? kMergeMaskColour : kMergeMask);
  r->dwOutputBits = output_bits;
  // Colour kinds keep the low byte of the caller's mode; pseudo sets every bit of dwColorMode.
  if (colour) r->strBayer.dwColorMode = static_cast<std::uint32_t>(colour_mode) & 0xFF;
  if (kind == Kind::pseudo) r->strBayer.dwColorMode = 0xFFFFFFFFu;

  // The 8-bit colour export needs an object created as WEK_COLOR_CONVERT. The other kinds retype
  // the object, and the new type stays for later calls.
  if (kind == Kind::colour) {
    if (r->iConvertType != WEK_COLOR_CONVERT) {
      log_failure(WEK_CONVERT_ERR_ARGUMENT, function,
                  "Wrong convert type. Create convert object with WEK_COLOR_CONVERT type!!");
      return WEK_CONVERT_ERR_ARGUMENT;
    }
  } else {
    r->iConvertType = kind == Kind::pseudo ? WEK_PSEUDO_CONVERT : kind == Kind::colour16 ? WEK_COLOR16_CONVERT : WEK_BW_CONVERT;
  }

  auto run = [&] {
    if (kind == Kind::colour16) return convert_frame16(r, w, h, pixel_bytes, raw, static_cast<std::uint16_t*>(out));
    return convert_frame(r, w, h, pixel_bytes, raw, static_cast<std::uint8_t*>(out));
  };
  std::uint32_t result = run();
  // A CUDA failure switches the object to CPU mode, which stays after this call, and converts once
  // more. If a colour conversion fails again, it reports the argument error instead of the CPU
  // result.
  if (result != 0 && r->iGpuMode == WEK_GPU_MODE_CUDA) {
    // A failed CUDA conversion moves the object to the CPU and converts again.
    r->iGpuMode = WEK_GPU_MODE_CPU;
    result = run();
    if (result != 0 && kind == Kind::colour) result = WEK_CONVERT_ERR_ARGUMENT;
  }
  return result;
}

// Every export runs here: under the conversion lock, exceptions turned into a result.
template <typename F>
std::uint32_t guarded(F&& f) {
  try {
    // The mutex is recursive, so measure can call WEK_ConvertGetDisplay while this lock is held;
    // the guard releases it as an exception leaves the block.
    std::lock_guard<std::recursive_mutex> lock(state().conversion_lock);
    return f();
  } catch (const std::bad_alloc&) {
    return WEK_CONVERT_ERR_MEMORY;
  } catch (...) {
    return WEK_CONVERT_ERR_MEMORY;
  }
}

// wWhiteBalanceLow is copied only by WEK_ConvertSetDisplay. Get and Set copy iReserved themselves,
// and only Get hands out pHistogram.
void take_display(WEK_Display& d, const WEK_Display& s, bool with_wb_low) {
  if (with_wb_low) d.wWhiteBalanceLow = s.wWhiteBalanceLow;
  d.iWhiteBalanceHigh = s.iWhiteBalanceHigh;
  d.iScaleMin = s.iScaleMin;
  d.iScaleMax = s.iScaleMax;
  d.iColorTemp = s.iColorTemp;
  d.iTint = s.iTint;
  d.iSaturation = s.iSaturation;
  d.iChromaSaturation = s.iChromaSaturation;
  d.iContrast = s.iContrast;
  d.iGamma = s.iGamma;
  d.iToneCurveFlags = s.iToneCurveFlags;
  d.wAutoLowPercent = s.wAutoLowPercent;
  d.wAutoHighPercent = s.wAutoHighPercent;
}

// wsize and the carried fields are left to the callers, so a caller's wsize never overwrites the
// record's.
void take_sensor(WEK_SensorInfo& d, const WEK_SensorInfo& s) {
  d.iNoiseLevel = s.iNoiseLevel;
  d.iDataBits = s.iDataBits;
  d.dwSensorFlags = s.dwSensorFlags;
  d.iDarkOffset = s.iDarkOffset;
  std::memcpy(d.dColorMatrix, s.dColorMatrix, sizeof d.dColorMatrix);
}

// Both white-balance calls: checks, flag merge and the measurement on the CPU frame.
std::uint32_t measure(WEK_Convert*& r, WEK_HANDLE handle, int flags, int w, int h, const std::uint16_t* raw, int x0,
                      int y0, int x1, int y1, WEK_Display* display, int* temperature, int* tint);

}  // namespace

namespace {

// r receives the record so the caller can read its bit depth afterwards. The region must lie
// inside the frame with positive size: x0 = 0 with x1 = w is allowed, but x0 = x1 is not.
std::uint32_t measure(WEK_Convert*& r, WEK_HANDLE handle, int flags, int w, int h, const std::uint16_t* raw, int x0,
                      int y0, int x1, int y1, WEK_Display* display, int* temperature, int* tint) {
  constexpr const char* kName = "WEK_GetWhiteBalance";
  r = find_record(handle);
  if (!r) return handle_error(kName);
  if (x0 < 0 || y0 < 0 || x1 > w || y1 > h || x0 >= x1 || y0 >= y1) {
    log_failure(WEK_CONVERT_ERR_ARGUMENT, kName, "Check ROI values");
    return WEK_CONVERT_ERR_ARGUMENT;
  }
  if (!valid_bits(r->strSensorInfo.iDataBits)) {
    log_failure(WEK_CONVERT_ERR_ARGUMENT, kName, "Check iDataBits");
    return WEK_CONVERT_ERR_ARGUMENT;
  }
  if (!raw) return WEK_CONVERT_ERR_MEMORY;
  // Output is forced to 24 bits, and the record's display is copied out to `display` when one is
  // given, before measuring.
  merge_flags(r, flags, kMergeMask);
  r->dwOutputBits = 24;
  if (display) {
    const std::uint32_t rc = WEK_ConvertGetDisplay(handle, display);
    if (rc != 0) return rc;
  }
  Proces_frame_set* set = find_frame_set(r);
  // Measuring needs the CPU frame. Its tables are rebuilt from the merged flags and the raw
  // pointer is set before measure_white_balance reads the region.
  if (!set || !set->cpu) return WEK_CONVERT_ERR_WHITEBALANCE;
  if (set->cpu->make_luts(r) != 0) return WEK_CONVERT_ERR_MEMORY;
  set->cpu->set_input(raw);
  if (set->cpu->measure_white_balance(temperature, tint, w, h, x0, y0, x1, y1) != 0) return WEK_CONVERT_ERR_WHITEBALANCE;
  return 0;
}

}  // namespace

WEK_API uint32_t WEK_ConvertCreate(WEK_HANDLE* ph, WEK_SensorInfo* sensor, int type) {
  return guarded([&]() -> std::uint32_t {
    constexpr const char* kName = "WEK_ConvertCreate";
    if (!ph) {
      log_failure(WEK_CONVERT_ERR_POINTER, kName, "HANDLE* invalid. Check pointer");
      return WEK_CONVERT_ERR_POINTER;
    }
    if (type < WEK_BW_CONVERT || type > WEK_COLOR16_CONVERT) {
      log_failure(WEK_CONVERT_ERR_ARGUMENT, kName, "invalid convert type");
      return WEK_CONVERT_ERR_ARGUMENT;
    }
    log_info("Create CUDA convert object\nTry to init cuda functions\r\n");
    // Start-up runs first so its usable flag and device count decide the object's first mode.
    gpu_startup();
    DevelopState& st = state();

    WEK_Convert* r = nullptr;
    bool fresh = false;
    // A non-null *ph re-creates a registered object, which keeps its record and gets new frames. A
    // null *ph allocates a fresh record, which is freed again on any later failure.
    if (*ph) {
      r = find_record(*ph);
      if (!r) return handle_error(kName);
    } else {
      r = new_record(type);
      if (!r) {
        log_failure(WEK_CONVERT_ERR_MEMORY, kName, "failed to allocate memory for LUT'S");
        return WEK_CONVERT_ERR_MEMORY;
      }
      fresh = true;
    }
    log_info("\r\n  CUDA convert object 0x08%s created\r\n", pointer_text(r).text);

    WEK_SensorInfo defaults{};
    if (sensor) {
      const char* problem = nullptr;
      // A caller's sensor info must have exactly the full size. wCleared and the reserved bytes
      // are zeroed in the caller's own structure before the bit depth is checked.
      if (sensor->wsize != sizeof(WEK_SensorInfo)) {
        problem = "WEK_SensorInfo: wrong size";
      } else {
        sensor->wCleared = 0;
        std::memset(sensor->bReserved112, 0, sizeof sensor->bReserved112);
        if (!valid_bits(sensor->iDataBits)) problem = "WEK_SensorInfo: wrong iDataBits";
      }
      if (problem) {
        if (fresh) free_record(r);
        log_failure(WEK_CONVERT_ERR_ARGUMENT, kName, problem);
        return WEK_CONVERT_ERR_ARGUMENT;
      }
    } else {
      defaults.wsize = sizeof(WEK_SensorInfo);
      defaults.iNoiseLevel = 400;
      defaults.iDataBits = 12;
      defaults.iDarkOffset = 100;
      std::memcpy(defaults.dColorMatrix, kDefaultMatrix, sizeof kDefaultMatrix);
      sensor = &defaults;
    }
    std::memcpy(&r->strSensorInfo, sensor, sizeof(WEK_SensorInfo));
    WEK_Display& d = r->strDisplay;
    // The display range starts full. For 12 bits it is 0 to 4095, the high white balance is 4095
    // and the temperature is 6500.
    const auto maximum = static_cast<std::int32_t>(max_value(r->strSensorInfo.iDataBits));
    d.iScaleMin = 0;
    d.iScaleMax = maximum;
    d.iWhiteBalanceHigh = maximum;
    d.iColorTemp = 6500;
    d.iTint = d.iSaturation = d.iChromaSaturation = d.iContrast = d.iGamma = d.iReserved = d.iToneCurveFlags = 0;

    r->iGpuMode = WEK_GPU_MODE_CPU;
    // CUDA mode and its device texts are set only when start-up found a device; build_frames may
    // still switch the object to OpenCL.
    if (st.cuda_usable && st.cuda_device_count >= 1) {
      r->iGpuMode = WEK_GPU_MODE_CUDA;
      copy_text(r->szDeviceName, cuda_device_name_text());
      copy_text(r->szDeviceMemory, cuda_device_memory_text());
      r->dwStatus |= WEK_STATUS_CUDA_USABLE;
    } else {
      copy_text(r->szDeviceName, "No GPU found.");
      copy_text(r->szDeviceMemory, "Not available");
    }

    // A re-created object gets new frames in its listed frame set.
    Proces_frame_set* set = fresh ? nullptr : find_frame_set(r);
    // Frames are built into a local set first, so a failure leaves a re-created object's existing
    // frames untouched.
    Proces_frame_set built{};
    if (!build_frames(r, &built)) {
      if (fresh) free_record(r);
      log_failure(WEK_CONVERT_ERR_MEMORY, kName, "failed to allocate memory for LUT'S");
      return WEK_CONVERT_ERR_MEMORY;
    }
    // For a re-created object, the old frames are freed and the listed set takes the new ones; the
    // record stays in the conversion list.
    if (set) {
      free_frames(set);
      *set = built;
      return 0;
    }
    // Fresh records are listed in conversions, then the new set is listed in frame_sets. Each
    // failure unwinds what was already added, so the two lists stay paired.
    set = new (std::nothrow) Proces_frame_set(built);
    if (!set || (fresh && !st.conversions.AddHead(r))) {
      free_frames(&built);
      delete set;
      if (fresh) free_record(r);
      log_failure(WEK_CONVERT_ERR_MEMORY, kName, "failed to allocate memory for LUT'S");
      return WEK_CONVERT_ERR_MEMORY;
    }
    if (!st.frame_sets.AddHead(set)) {
      if (fresh) st.conversions.Remove(st.conversions.Find(r));
      free_frames(set);
      delete set;
      if (fresh) free_record(r);
      return WEK_CONVERT_ERR_MEMORY;
    }
    *ph = r;
    return 0;
  });
}

WEK_API uint32_t WEK_ConvertDelete(WEK_HANDLE handle) {
  return guarded([&]() -> std::uint32_t {
    DevelopState& st = state();
    WEK_Convert* r = find_record(handle);
    if (!r) return handle_error("WEK_ConvertDelete");
    if (Proces_frame_set* set = find_frame_set(r)) {
      // The object's mode is saved as the GPU setting before its frames go. A record without a set
      // is still unlisted and freed.
      write_gpu_mode(r->iGpuMode);
      st.frame_sets.Remove(st.frame_sets.Find(set));
      free_frames(set);
      delete set;
    }
    st.conversions.Remove(st.conversions.Find(r));
    free_record(r);
    return 0;
  });
}

WEK_API uint32_t WEK_ConvertGet(WEK_HANDLE handle, WEK_Convert* c) {
  return guarded([&]() -> std::uint32_t {
    constexpr const char* kName = "WEK_ConvertGet";
    WEK_Convert* r = find_record(handle);
    if (!r) return handle_error(kName);
    if (const auto rc = check_record(kName, "pstrConvert", c, kConvertGetExtent)) return rc;
    // Only these fields are written, since the caller's record may be as short as
    // kConvertGetExtent. The device texts follow the current mode rather than the texts stored on
    // the record.
    c->dwModeFlags = r->dwModeFlags;
    c->dwOutputBits = r->dwOutputBits;
    c->iGpuMode = r->iGpuMode;
    c->dwStatus = r->dwStatus;
    c->strBayer.wFourthByte = r->strBayer.wFourthByte;
    c->strBayer.dwColorMode = r->strBayer.dwColorMode;
    c->strBayer.dwCarried = r->strBayer.dwCarried;
    take_display(c->strDisplay, r->strDisplay, false);
    c->strDisplay.iReserved = r->strDisplay.iReserved;
    c->strDisplay.pHistogram = r->strDisplay.pHistogram;
    c->strFilter.dwFilterFlags = r->strFilter.dwFilterFlags;
    c->strFilter.dwCarried8 = r->strFilter.dwCarried8;
    c->strFilter.dwCarried12 = r->strFilter.dwCarried12;
    take_sensor(c->strSensorInfo, r->strSensorInfo);
    c->strSensorInfo.dwCarried96 = r->strSensorInfo.dwCarried96;
    c->strSensorInfo.qwCarried104 = r->strSensorInfo.qwCarried104;
    const char* name;
    const char* memory;
    device_texts_for(r->iGpuMode, name, memory);
    copy_text(c->szDeviceName, name);
    copy_text(c->szDeviceMemory, memory);
    return 0;
  });
}

WEK_API uint32_t WEK_ConvertSet(WEK_HANDLE handle, WEK_Convert* c) {
  return guarded([&]() -> std::uint32_t {
    constexpr const char* kName = "WEK_ConvertSet";
    WEK_Convert* r = find_record(handle);
    if (!r) return handle_error(kName);
    if (const auto rc = check_record(kName, "pstrConvert", c, kConvertSetExtent)) return rc;
    r->dwModeFlags = c->dwModeFlags;
    r->dwOutputBits = c->dwOutputBits;
    r->strBayer.wFourthByte = c->strBayer.wFourthByte;
    r->strBayer.dwColorMode = c->strBayer.dwColorMode;
    r->strBayer.dwCarried = c->strBayer.dwCarried;
    take_display(r->strDisplay, c->strDisplay, false);
    r->strDisplay.iReserved = c->strDisplay.iReserved;
    r->strFilter.dwFilterFlags = c->strFilter.dwFilterFlags;
    r->strFilter.dwCarried8 = c->strFilter.dwCarried8;
    r->strFilter.dwCarried12 = c->strFilter.dwCarried12;
    take_sensor(r->strSensorInfo, c->strSensorInfo);
    r->strSensorInfo.dwCarried96 = c->strSensorInfo.dwCarried96;
    r->strSensorInfo.qwCarried104 = c->strSensorInfo.qwCarried104;
    // A mode change refreshes the device texts and saves the mode both as the setting and as the
    // process preference; every frame then re-takes the parameters.
    if (c->iGpuMode != r->iGpuMode) {
      r->iGpuMode = c->iGpuMode;
      const char* name;
      const char* memory;
      device_texts_for(r->iGpuMode, name, memory);
      copy_text(r->szDeviceName, name);
      copy_text(r->szDeviceMemory, memory);
      write_gpu_mode(r->iGpuMode);
      state().gpu_preference = r->iGpuMode;
    }
    rebuild(r);
    return 0;
  });
}

WEK_API uint32_t WEK_ConvertSetDisplay(WEK_HANDLE handle, WEK_Display* d) {
  return guarded([&]() -> std::uint32_t {
    constexpr const char* kName = "WEK_ConvertSetDisplay";
    WEK_Convert* r = find_record(handle);
    if (!r) return handle_error(kName);
    if (const auto rc = check_record(kName, "pstrDisplay", d, kDisplayExtent)) return rc;
    // Only this setter also takes wWhiteBalanceLow; rebuilding makes the next conversion use the
    // new range.
    take_display(r->strDisplay, *d, true);
    rebuild(r);
    return 0;
  });
}

WEK_API uint32_t WEK_ConvertGetDisplay(WEK_HANDLE handle, WEK_Display* d) {
  return guarded([&]() -> std::uint32_t {
    constexpr const char* kName = "WEK_ConvertGetDisplay";
    WEK_Convert* r = find_record(handle);
    if (!r) return handle_error(kName);
    if (const auto rc = check_record(kName, "pstrDisplay", d, kDisplayExtent)) return rc;
    take_display(*d, r->strDisplay, false);
    return 0;
  });
}

WEK_API uint32_t WEK_ConvertSetBayer(WEK_HANDLE handle, WEK_Bayer* b) {
  return guarded([&]() -> std::uint32_t {
    constexpr const char* kName = "WEK_ConvertSetBayer";
    WEK_Convert* r = find_record(handle);
    if (!r) return handle_error(kName);
    if (const auto rc = check_record(kName, "pstrBayer", b, kBayerExtent)) return rc;
    // The Bayer and filter setters store their fields without rebuilding any frame.
    r->strBayer.wFourthByte = b->wFourthByte;
    r->strBayer.dwColorMode = b->dwColorMode;
    r->strBayer.dwCarried = b->dwCarried;
    return 0;
  });
}

WEK_API uint32_t WEK_ConvertSetFilter(WEK_HANDLE handle, WEK_Filter* f) {
  return guarded([&]() -> std::uint32_t {
    constexpr const char* kName = "WEK_ConvertSetFilter";
    WEK_Convert* r = find_record(handle);
    if (!r) return handle_error(kName);
    if (const auto rc = check_record(kName, "pstrFilter", f, kFilterExtent)) return rc;
    r->strFilter.dwFilterFlags = f->dwFilterFlags;
    r->strFilter.dwCarried8 = f->dwCarried8;
    r->strFilter.dwCarried12 = f->dwCarried12;
    return 0;
  });
}

WEK_API uint32_t WEK_ConvertSetSensorInfo(WEK_HANDLE handle, WEK_SensorInfo* s) {
  return guarded([&]() -> std::uint32_t {
    constexpr const char* kName = "WEK_ConvertSetSensorInfo";
    WEK_Convert* r = find_record(handle);
    if (!r) return handle_error(kName);
    if (const auto rc = check_record(kName, "pstrSensorInfo", s, kSensorExtent)) return rc;
    take_sensor(r->strSensorInfo, *s);
    rebuild(r);
    return 0;
  });
}

namespace {

// Only a missing frame set fails, and the frames' own results are not checked. Each frame re-takes
// the record's parameters before the table; null with 3 bytes per entry is the default table given
// at creation.
std::uint32_t apply_pseudo_lut(WEK_Convert* r, const std::uint8_t* table, int bytes_per_entry) {
  Proces_frame_set* set = find_frame_set(r);
  if (!set) return WEK_CONVERT_ERR_HANDLE;
  if (set->cpu) {
    set->cpu->make_luts(r);
    set->cpu->set_pseudo_lut(table, bytes_per_entry);
  }
  if (set->cuda) {
    set->cuda->take_params(r);
    set->cuda->set_pseudo_lut(table, bytes_per_entry);
  }
  if (set->opencl) {
    set->opencl->take_params(r);
    set->opencl->set_pseudo_lut(table, bytes_per_entry);
  }
  return 0;
}

}  // namespace

WEK_API uint32_t WEK_SetPseudoLut(WEK_HANDLE handle, const uint8_t* table, int bytes_per_entry) {
  return guarded([&]() -> std::uint32_t {
    WEK_Convert* r = find_record(handle);
    if (!r) return handle_error("WEK_SetPseudoLut");
    return apply_pseudo_lut(r, table, bytes_per_entry);
  });
}

WEK_API uint32_t WEK_LoadPseudoLut(WEK_HANDLE handle, int format, const char* file_name) {
  return guarded([&]() -> std::uint32_t {
    WEK_Convert* r = find_record(handle);
    if (!r) return handle_error("WEK_LoadPseudoLut");
    // The reader fills 768 bytes of 3-byte entries, and its error code is returned as is.
    std::uint8_t table[768];
    if (const auto rc = read_pseudo_lut_file(file_name, format, table)) return rc;
    return apply_pseudo_lut(r, table, 3);
  });
}

WEK_API uint32_t WEK_Convert16TO8(WEK_HANDLE h, int flags, int, int w, int ht, const uint16_t* raw, uint8_t* out) {
  return guarded([&] { return convert_export("WEK_Convert16TO8", Kind::to8, h, flags, 0, w, ht, raw, out); });
}

WEK_API uint32_t WEK_Convert16TO24(WEK_HANDLE h, int flags, int, int w, int ht, const uint16_t* raw, uint8_t* out) {
  return guarded([&] { return convert_export("WEK_Convert16TO24", Kind::to24, h, flags, 0, w, ht, raw, out); });
}

WEK_API uint32_t WEK_Convert16TOCOL(WEK_HANDLE h, int flags, int mode, int w, int ht, const uint16_t* raw,
                                    uint8_t* out) {
  return guarded([&] { return convert_export("WEK_Convert16TOCOL", Kind::colour, h, flags, mode, w, ht, raw, out); });
}

WEK_API uint32_t WEK_Convert16TOPSEUDO(WEK_HANDLE h, int flags, int, int w, int ht, const uint16_t* raw,
                                       uint8_t* out) {
  return guarded([&] { return convert_export("WEK_Convert16TOPSEUDO", Kind::pseudo, h, flags, 0, w, ht, raw, out); });
}

WEK_API uint32_t WEK_Convert16TOCOL16(WEK_HANDLE h, int flags, int mode, int w, int ht, const uint16_t* raw,
                                      uint16_t* out) {
  return guarded(
      [&] { return convert_export("WEK_Convert16TOCOL16", Kind::colour16, h, flags, mode, w, ht, raw, out); });
}

WEK_API uint32_t WEK_GetMaxLimit(float* r, float* g, float* b, float temperature, float tint, int) {
  return guarded([&]() -> std::uint32_t {
    if (!r || !g || !b) return WEK_CONVERT_ERR_POINTER;
    // Positive tint gives tint / 50 + 1 and negative tint gives tint / 200 + 1, so tint 50 gives 2
    // and tint -100 gives 0.5.
    const float factor = tint >= 0 ? tint / 50.0f + 1.0f : tint / 200.0f + 1.0f;
    const ChannelFactors f = planck_factors(temperature, factor);
    *r = f.r;
    *g = f.g;
    *b = f.b;
    return 0;
  });
}

WEK_API uint32_t WEK_GetColorValues(float* temperature, float* tint, int r, int g, int b) {
  return guarded([&]() -> std::uint32_t {
    if (!temperature || !tint) return WEK_CONVERT_ERR_POINTER;
    // The channel mean is computed in double, and each channel is divided by it: (200, 100, 0) has
    // mean 100 and becomes (2, 1, 0).
    const float m = static_cast<float>((static_cast<double>(r) + g + b) / 3.0);
    // A black white has no colour: it reads as neutral instead of dividing by zero.
    const ColourTemperature c = m == 0 ? color_temp_from_rgb(1, 1, 1) : color_temp_from_rgb(r / m, g / m, b / m);
    *temperature = c.temperature;
    *tint = c.tint_factor;
    return 0;
  });
}

WEK_API uint32_t WEK_GetWhiteBalance(WEK_HANDLE handle, int* temperature, int* tint, int flags, int w, int h,
                                     const uint16_t* raw, int x0, int y0, int x1, int y1) {
  return guarded([&]() -> std::uint32_t {
    // With a null output the handle is still checked first, so a bad handle reports the handle
    // error rather than the pointer error.
    if (!temperature || !tint) {
      if (!find_record(handle)) return handle_error("WEK_GetWhiteBalance");
      return WEK_CONVERT_ERR_POINTER;
    }
    WEK_Convert* r = nullptr;
    int t = 0, ti = 0;
    // Results go to locals and reach the caller only when the measurement succeeds.
    if (const auto rc = measure(r, handle, flags, w, h, raw, x0, y0, x1, y1, nullptr, &t, &ti)) return rc;
    *temperature = t;
    *tint = ti;
    return 0;
  });
}

WEK_API uint32_t WEK_WhiteBalanceToDisplayStruct(WEK_HANDLE handle, WEK_Display* d, int flags, int w, int h,
                                                 const uint16_t* raw, int x0, int y0, int x1, int y1) {
  return guarded([&]() -> std::uint32_t {
    WEK_Convert* r = nullptr;
    int t = 0, ti = 0;
    // Logs under WEK_GetWhiteBalance's name. The display is checked before measure copies the
    // record's display into it.
    if (!find_record(handle)) return handle_error("WEK_GetWhiteBalance");
    if (const auto rc = check_record("WEK_GetWhiteBalance", "pstrDisplay", d, kDisplayExtent)) return rc;
    if (const auto rc = measure(r, handle, flags, w, h, raw, x0, y0, x1, y1, d, &t, &ti)) return rc;
    d->iColorTemp = t;
    d->iTint = ti;
    // Display limits that keep every channel below the sensor maximum after white balance.
    const ChannelFactors f = planck_factors(t, tint_factor_of(ti));
    const double M = static_cast<double>(max_value(r->strSensorInfo.iDataBits));
    const double hi = std::max({f.r, f.g, f.b}), lo = std::min({f.r, f.g, f.b});
    const auto high = static_cast<std::int32_t>(M / hi);
    const auto low = static_cast<std::int32_t>(M * lo / hi);
    // The scale limits can only shrink. Min and max are capped by low and high, the minimum is
    // raised to at least 1, the maximum is capped by M, and an inverted pair becomes max - 1 and
    // max.
    std::int32_t mn = std::min(d->iScaleMin, low), mx = std::min(d->iScaleMax, high);
    if (mn < 1) mn = 1;
    if (mx > M) mx = static_cast<std::int32_t>(M);
    if (mn > mx) mn = mx - 1;
    d->iScaleMin = mn;
    d->iScaleMax = mx;
    d->iWhiteBalanceHigh = high;
    d->wWhiteBalanceLow = static_cast<std::uint16_t>(low);
    return 0;
  });
}
