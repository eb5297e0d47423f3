/*
 * Routes one conversion call to the CUDA, OpenCL or CPU frame of the object's frame set, makes
 * that frame match the requested geometry, then runs the grey or colour pipeline on it. When any
 * bit of 0xF0 is set in the mode flags, a successful run is followed by histogram analysis. That
 * analysis fills the limits and mean, may set the display range, and the CPU frame then rebuilds
 * its tables. gpu_startup must have run before cuda_takes can pick CUDA, because it sets the
 * usable flag and the device count. choose_gpu_mode benchmarks OpenCL vendors once for each new
 * object.
 */
#include "dispatcher.h"

#include <algorithm>
#include <cstring>

#include "develop_log.h"
#include "develop_state.h"
#include "gpu_backends.h"
#include "proces_frame_cpu.h"

namespace wek::develop {
namespace {

// CUDA is chosen only when start-up found it usable with at least one device, the object is in
// CUDA mode, it has a CUDA frame, and both sides exceed 64 pixels. A 64 x 100 frame therefore goes
// to OpenCL or the CPU.
bool cuda_takes(const WEK_Convert* r, const Proces_frame_set* set, int w, int h) {
  const DevelopState& st = state();
  return st.cuda_usable && r->iGpuMode == WEK_GPU_MODE_CUDA && st.cuda_device_count > 0 && w > 64 && h > 64 &&
         set->cuda != nullptr;
}

bool is_grey_type(int type) { return type == WEK_BW_CONVERT || type == WEK_PSEUDO_CONVERT; }
bool is_colour_type(int type) { return type == WEK_COLOR_CONVERT || type == WEK_COLOR16_CONVERT; }

template <typename Frame>
int run_pipeline(Frame* frame, WEK_Convert* r) {
  // Grey and pseudo-colour types take the grey pipeline and both colour types take the colour one.
  // Any other type returns the argument error without running the frame.
  if (is_grey_type(r->iConvertType)) return frame->proces_bw_frame(r);
  if (is_colour_type(r->iConvertType)) return frame->proces_color_frame(r);
  return static_cast<int>(WEK_CONVERT_ERR_ARGUMENT);
}

template <typename Out>
void give_pointers(Proces_frame* f, const std::uint16_t* raw, Out* out) {
  f->set_input(raw);
  // A one-byte output element (convert_frame) selects the 8-bit output setter; the 16-bit element
  // of convert_frame16 selects the 16-bit one.
  if constexpr (sizeof(Out) == 1)
    f->set_output8(out);
  else
    f->set_output16(out);
}

// The grey pipeline counts raw values as they are read; for data aligned to the most
// significant bit the counts move down to the native values (entry k takes entry k x m).
void compact_histograms(WEK_Histogram* h, int bits) {
  // For 12-bit data m = 16: entry 5 takes the count of entry 80, and every entry from 4096 up
  // becomes 0 because k x 16 reaches 65536. Each read index k x m is at or above the written index
  // k, so the ascending loop never reads an entry it already overwrote. For 16 bits m = 1 and the
  // table is unchanged.
  const std::int64_t m = std::int64_t{1} << (16 - bits);
  for (auto& hist : h->iRaw)
    for (std::int64_t k = 0; k < 65536; ++k) hist[k] = k * m < 65536 ? hist[k * m] : 0;
}

template <typename Out>
std::uint32_t dispatch(WEK_Convert* r, int w, int h, int b, const std::uint16_t* raw, Out* out) {
  Proces_frame_set* set = find_frame_set(r);
  // Without a frame set the call returns 0 and nothing is converted.
  if (!set) return 0;
  // The record is marked WEK_CONVERT_AUTO_ANALYSE too, and the mark stays after the call.
  const bool auto_range = (r->dwModeFlags & 0xF0) != 0;
  if (auto_range) r->dwModeFlags |= WEK_CONVERT_AUTO_ANALYSE;

  const DevelopState& st = state();
  const bool on_cuda = cuda_takes(r, set, w, h);
  int result;
  if (on_cuda) {
    Proces_frame_GPU_CUDA* f = set->cuda;
    // The CUDA frame is re-initialised on a geometry change or when the GPU-stale bit is set.
    // Denoiser-ready follows the new frame, and stale is cleared even when Init fails; in that
    // case Init's code is returned.
    if (!f->same_geometry(w, h, b) || (r->dwStatus & WEK_STATUS_GPU_STALE)) {
      log_info("\r\n  CUDA convert object 0x%s called init\r\n", pointer_text(r).text);
      result = f->Init(w, h, b);
      if (f->denoiser_ready())
        r->dwStatus |= WEK_STATUS_DENOISER_READY;
      else
        r->dwStatus &= ~WEK_STATUS_DENOISER_READY;
      r->dwStatus &= ~WEK_STATUS_GPU_STALE;
      if (result != 0) return static_cast<std::uint32_t>(result);
    }
    give_pointers(f, raw, out);
    result = run_pipeline(f, r);
  } else if (st.opencl_usable && r->iGpuMode == WEK_GPU_MODE_OPENCL && set->opencl) {
    Proces_frame_OpenCL* f = set->opencl;
    // OpenCL only checks the frame size on a geometry change or stale bit. Its runs always clear
    // denoiser-ready and set GPU-stale, so the next call that CUDA takes re-initialises.
    if (!f->same_geometry(w, h, b) || (r->dwStatus & WEK_STATUS_GPU_STALE)) {
      log_info("\r\n  OpenCL convert object 0x%s called init\r\n", pointer_text(r).text);
      result = f->check_frame_size(w, h, b);
      if (result != 0) return static_cast<std::uint32_t>(result);
    }
    r->dwStatus &= ~WEK_STATUS_DENOISER_READY;
    r->dwStatus |= WEK_STATUS_GPU_STALE;
    give_pointers(f, raw, out);
    result = run_pipeline(f, r);
  } else {
    Proces_frame_CPU* f = set->cpu;
    if (!f) return WEK_CONVERT_ERR_MEMORY;
    // A geometry change sets GPU-stale so a later CUDA call re-initialises. resize_frame then runs
    // on every call and its result is checked before the pointers are given.
    if (!f->same_geometry(w, h, b)) {
      f->resize_frame(w, h, b);
      r->dwStatus &= ~WEK_STATUS_DENOISER_READY;
      r->dwStatus |= WEK_STATUS_GPU_STALE;
      r->strFilter.dwFilterFlags &= ~2u;  // the AI denoiser must be asked for again
    }
    result = f->resize_frame(w, h, b);
    if (result != 0) return static_cast<std::uint32_t>(result);
    give_pointers(f, raw, out);
    result = run_pipeline(f, r);
    const int bits = r->strSensorInfo.iDataBits;
    // Compaction applies only to grey types with 9 to 16 data bits and sensor flag value 2 set,
    // after the pipeline has filled the counts.
    if (bits > 8 && bits <= 16 && (r->strSensorInfo.dwSensorFlags & 2) && is_grey_type(r->iConvertType))
      compact_histograms(r->strDisplay.pHistogram, bits);
  }

  // Failed runs and calls without automatic range return here. Otherwise analysis reads the
  // histograms the pipeline just filled, and the CPU tables are rebuilt from the new range unless
  // CUDA ran.
  if (result != 0 || !auto_range) return static_cast<std::uint32_t>(result);
  analyse_histograms(r, w, h);
  if (!on_cuda && set->cpu) set->cpu->make_luts(r);
  return static_cast<std::uint32_t>(result);
}

}  // namespace

std::uint32_t convert_frame(WEK_Convert* r, int w, int h, int b, const std::uint16_t* raw, std::uint8_t* out) {
  return dispatch(r, w, h, b, raw, out);
}

std::uint32_t convert_frame16(WEK_Convert* r, int w, int h, int b, const std::uint16_t* raw, std::uint16_t* out) {
  return dispatch(r, w, h, b, raw, out);
}

void analyse_histograms(WEK_Convert* r, std::int64_t w, std::int64_t h) {
  WEK_Histogram* H = r->strDisplay.pHistogram;
  if (!H) return;
  // All thresholds in 64 bits: N x percentage / 100 overflows 32 bits for large images.
  const std::int64_t N = w * h;
  // For 1000 x 1000, N = 1,000,000, t10 = 100,000 and t_out = max(300, 1000) = 1000. With 2
  // percent at each end, t_low = t_high = 20,000. The percent thresholds never fall below the
  // outer one.
  const std::int64_t t10 = N / 10;
  const std::int64_t t_out = std::max<std::int64_t>(300, N / 1000);
  const std::int64_t t_low = std::max<std::int64_t>(t_out, std::int64_t{r->strDisplay.wAutoLowPercent} * N / 100);
  const std::int64_t t_high = std::max<std::int64_t>(t_out, std::int64_t{r->strDisplay.wAutoHighPercent} * N / 100);
  const bool all_four = is_colour_type(r->iConvertType);
  // Grey objects count histogram 0 only; colour types add histograms 1 to 3 for each value.
  auto count = [&](int v) -> std::int64_t {
    std::int64_t c = H->iRaw[0][v];
    if (all_four) c += std::int64_t{H->iRaw[1][v]} + H->iRaw[2][v] + H->iRaw[3][v];
    return c;
  };

  std::int64_t c = 0, s = 0;
  bool out_found = false, pct_found = false, ten_found = false;
  // Each low limit is the first value where the running count reaches its threshold. The pass
  // covers all 65536 values so the sum for the mean is complete. A threshold never reached leaves
  // its field unchanged.
  for (int v = 0; v < 65536; ++v) {
    const std::int64_t n = count(v);
    c += n;
    s += static_cast<std::int64_t>(v) * n;
    if (!out_found && c >= t_out) H->iOuterLow = v, out_found = true;
    if (!pct_found && c >= t_low) H->iPercentLow = v, pct_found = true;
    if (!ten_found && c >= t10) H->i10PercentLow = v, ten_found = true;
  }
  c = 0;
  out_found = pct_found = ten_found = false;
  // The downward pass stops as soon as all three high limits are found.
  for (int v = 65535; v >= 0 && !(out_found && pct_found && ten_found); --v) {
    c += count(v);
    if (!out_found && c >= t_out) H->iOuterHigh = v, out_found = true;
    if (!pct_found && c >= t_high) H->iPercentHigh = v, pct_found = true;
    if (!ten_found && c >= t10) H->i10PercentHigh = v, ten_found = true;
  }

  // Equal limits are pulled apart by one so no range has zero width: (0, 0) becomes (0, 1) and
  // (300, 300) becomes (299, 300).
  auto fix_equal = [](std::int32_t& low, std::int32_t& high) {
    if (low != high) return;
    if (low == 0)
      high = 1;
    else
      low = high - 1;
  };
  fix_equal(H->iOuterLow, H->iOuterHigh);
  fix_equal(H->i10PercentLow, H->i10PercentHigh);
  // The percent pair is also corrected when low exceeds high: (500, 400) becomes (399, 400).
  if (H->iPercentLow >= H->iPercentHigh) {
    if (H->iPercentHigh == 0) {
      H->iPercentLow = 0;
      H->iPercentHigh = 1;
    } else {
      H->iPercentLow = H->iPercentHigh - 1;
    }
  }

  const std::uint32_t flags = r->dwModeFlags;
  // Only one pair is applied, checked in the order min-max, 10 percent, percent; with none of
  // these flags the display range is left as it was.
  if (flags & WEK_CONVERT_AUTO_MINMAX) {
    r->strDisplay.iScaleMin = H->iOuterLow;
    r->strDisplay.iScaleMax = H->iOuterHigh;
  } else if (flags & WEK_CONVERT_AUTO_10PERCENT) {
    r->strDisplay.iScaleMin = H->i10PercentLow;
    r->strDisplay.iScaleMax = H->i10PercentHigh;
  } else if (flags & WEK_CONVERT_AUTO_PERCENT) {
    r->strDisplay.iScaleMin = H->iPercentLow;
    r->strDisplay.iScaleMax = H->iPercentHigh;
  }

  if (w == 0 || h == 0) {
    H->iMean = 0;
  } else {
    // With both conditions, 2208 pixels are left out of the divisor. The + 0.5 rounds to the
    // nearest integer, and N no larger than e gives a mean of 0.
    const std::int64_t e = ((flags & WEK_CONVERT_NO_REGION_STATS) && r->iGpuMode == WEK_GPU_MODE_CUDA) ? 2208 : 0;
    H->iMean = N > e ? static_cast<std::int32_t>(static_cast<double>(s) / static_cast<double>(N - e) + 0.5) : 0;
  }
}

void gpu_startup() {
  DevelopState& st = state();
  // The binding is created on the first call only; later calls reuse it and only log when it is
  // incomplete.
  if (!st.cuda) {
    st.cuda = cuda_binding_create();
    if (!st.cuda->loaded) log_info("Error loading cuda lib %d\r\n", st.cuda->load_error);
    if (!st.cuda->complete) {
      st.cuda_usable = false;
      log_info("Error getting cuda functions\r\n");
    }
  } else if (!st.cuda->complete) {
    log_info("Error in cuda getinit\r\n");
  }
  // Initialisation and device counting run once per process. cuda_started is set even when init
  // fails, so a failure is not retried and the device count stays 0.
  if (st.cuda_started) return;
  if (!st.cuda->complete || cuda_init(st.cuda) != 0) {
    log_info("Error in cuda mcuInit\n");
    log_info("---WEK_ConvertCreate Cuda Init crashed. App maybe unstable.\r\n");
  } else {
    int count = 0;
    if (cuda_device_count(st.cuda, &count) != 0) {
      log_info("Error in cuda mcuDeviceGetCount\r\n");
      count = 0;
    }
    st.cuda_device_count = count;
    log_info("Device cuda count: %d\r\n", count);
  }
  st.cuda_started = true;
  // Usable is recomputed on every call from the device count alone.
  st.cuda_usable = st.cuda_device_count >= 1;
}

void choose_gpu_mode(WEK_Convert* r, Proces_frame_set* set) {
  DevelopState& st = state();
  // Each benchmark builds a throwaway frame, which scores 0 unless it got the vendor it asked for.
  auto score_of = [&](OpenClVendor vendor) {
    Proces_frame_OpenCL* f = new_opencl_frame(r, vendor);
    int score = 0;
    if (f && f->selected_vendor() == f->requested_vendor()) score = f->benchmark_score();
    delete f;
    return score;
  };
  const int nvidia = score_of(OpenClVendor::nvidia);
  const int amd = score_of(OpenClVendor::amd);

  // AMD is kept when it scored higher than NVIDIA, otherwise NVIDIA when it scored at least 1; a
  // tie above 0 goes to NVIDIA. Intel is tried when both scored 0 or the chosen frame could not be
  // made.
  Proces_frame_OpenCL* keep = nullptr;
  if (amd > nvidia)
    keep = new_opencl_frame(r, OpenClVendor::amd);
  else if (nvidia >= 1)
    keep = new_opencl_frame(r, OpenClVendor::nvidia);
  if (!keep) keep = new_opencl_frame(r, OpenClVendor::intel);

  // The kept frame is used only if its vendor matches the request. The object then switches to
  // OpenCL if the stored preference is OpenCL or the object was on the CPU, so a CUDA object stays
  // on CUDA otherwise.
  if (keep && keep->selected_vendor() == keep->requested_vendor()) {
    keep->take_params(r);
    keep->set_pseudo_lut(nullptr, 3);
    r->dwStatus |= WEK_STATUS_OPENCL_FRAME;
    set->opencl = keep;
    if (st.gpu_preference == WEK_GPU_MODE_OPENCL || r->iGpuMode == WEK_GPU_MODE_CPU) r->iGpuMode = WEK_GPU_MODE_OPENCL;
    st.opencl_usable = true;
  } else {
    // A mismatched frame is freed and opencl_usable keeps its previous value.
    delete keep;
  }
}

}  // namespace wek::develop
