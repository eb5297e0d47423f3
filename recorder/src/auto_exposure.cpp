// Auto exposure: every third image handed over is sampled in up to 64 blocks of 100 x 100
// pixels, and the camera's exposure time moves so that the samples' mean approaches a target
// level, which itself moves within 13 levels when the samples are skewed, saturated or dark.
#include <algorithm>
#include <cmath>
#include <vector>

#include "cam_recorder.h"
#include "sdk.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"

namespace wek::capture {
namespace {

// Side length of each square sample block, in pixels.
constexpr int kBlock = 100;
// Caller-given points, each expanded to a 3 x 3 grid of blocks, giving at most 63 blocks.
constexpr std::uint32_t kMaxPoints = 7;

// Exposure bases are powers of 1000 apart. The limit checks below treat base 0 as nanoseconds and
// base 2 as milliseconds.
double power1000(int exponent) { return std::pow(1000.0, exponent); }

void setTimeout(HANDLE camera, std::uint32_t ms) {
  std::uint32_t timeouts[1] = {ms};
  const std::uint32_t r = sdk().SetTimeouts(camera, timeouts, sizeof timeouts);
  if (r != 0) logSdkError("CCamRecorder::setAutoExposure: error in WEK_SetTimeouts", camera, r);
}

}  // namespace

// Switching off needs no valid limits and only shortens the timeout to 200 ms. Switching on
// validates every argument before changing anything, then lengthens the timeout to 500 ms and
// stores the settings under aeSettingsMutex_, where the sampling thread reads them once per pass.
std::uint32_t CCamRecorder::setAutoExposure(bool on, std::uint16_t smoothness,
                                            std::uint32_t minimum, std::uint32_t maximum,
                                            std::uint16_t base) {
  const std::uint32_t h = log_handle(camera_);
  auto refuse = [&](const char* text) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorder::setAutoExposure: %s", text);
    return WEK_CAPTURE_ERR_RANGE;
  };
  if (!initialised_.load()) {
    log_printf(LOG_FLAG_ERROR, h,
               "CCamRecorder::setAutoExposure: Setting auto exposure not possible, not "
               "initialized");
    return WEK_CAPTURE_ERR_NOT_INIT;
  }
  if (!on) {
    setTimeout(camera_, 200);
    std::lock_guard lock(aeSettingsMutex_);
    autoExposureOn_ = false;
    return 0;
  }
  if (smoothness < 1 || smoothness > 10) return refuse("Invalid smoothness value");
  if (base > 2) return refuse("Invalid exposure base value, valid are 0,1,2");
  if (minimum >= maximum) return refuse("maxExposure must be higher than minExposure");
  // Limits in a wide type: a maximum in nanoseconds or a minimum in milliseconds overflows 32
  // bits.
  if (static_cast<double>(maximum) * power1000(base - 2) > cameraMaxExposureMs_)
    return refuse("maxExposure higher than maximum exposure time of camera");
  // With base 1 and a minimum of 10, the comparison uses 10 x 1000 = 10000 ns against the camera's
  // minimum.
  if (static_cast<double>(cameraMinExposureNs_) > static_cast<double>(minimum) * power1000(base)) {
    log_printf(LOG_FLAG_ERROR, h,
               "CCamRecorder::setAutoExposure: minExposure %d (%d) smaller than minimum exposure "
               "time %d of camera",
               static_cast<int>(minimum), base, static_cast<int>(cameraMinExposureNs_));
    return WEK_CAPTURE_ERR_RANGE;
  }
  setTimeout(camera_, 500);
  std::lock_guard lock(aeSettingsMutex_);
  autoExposureOn_ = true;
  // Smoothness 1 gives weight 1, so each new estimate is taken whole. Smoothness 10 gives 0.1, so
  // each pass moves only a tenth of the way from the smoothed value.
  smoothingWeight_ = 1.0 / smoothness;
  minExposure_ = minimum;
  maxExposure_ = maximum;
  exposureBase_ = base;
  return 0;
}

// Returns a copy, so the sampling thread walks the blocks without holding regionMutex_ while
// setAutoExpRegions rewrites them.
std::array<std::int32_t, CCamRecorder::kMaxRegions> CCamRecorder::autoExpRegions() const {
  std::lock_guard lock(regionMutex_);
  return regions_;
}

// Stores each block as the linear index row * width + column of its top-left pixel, and ends the
// list with -1. Every return goes through finish, so a refused call keeps only the blocks added
// before the refusal. A failed size check leaves none; a failing later type-4 point leaves the
// grids of the earlier points.
std::uint32_t CCamRecorder::setAutoExpRegions(std::uint16_t type, const std::uint16_t* x0,
                                              const std::uint16_t* y0, std::uint16_t count) {
  const std::uint32_t hl = log_handle(camera_);
  const int w = width_, h = height_;
  std::lock_guard lock(regionMutex_);
  int n = 0;
  auto add = [&](int column, int row) {
    if (n < kMaxRegions) regions_[n++] = row * w + column;
  };
  auto finish = [&](std::uint32_t result) {
    for (int i = n; i < kMaxRegions; ++i) regions_[i] = -1;
    return result;
  };
  auto too_small = [&](int need_h, int need_w, bool log) -> bool {
    if (h < need_h) {
      if (log)
        log_printf(LOG_FLAG_ERROR, hl,
                   "CCamRecorder::setAutoExpRegions: Image height is too small, must at least be "
                   "%d",
                   need_h);
      return true;
    }
    if (w < need_w) {
      if (log)
        log_printf(LOG_FLAG_ERROR, hl,
                   "CCamRecorder::setAutoExpRegions: Image width is too small, must at least be %d",
                   need_w);
      return true;
    }
    return false;
  };
  // Places three by three blocks at step spacing. Without centre, the middle block is skipped,
  // leaving a ring of 8.
  auto grid3 = [&](int c0, int r0, int step, bool centre) {
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i)
        if (centre || i != 1 || j != 1) add(c0 + i * step, r0 + j * step);
  };
  switch (type) {
    case 0:
      // A too-small image is logged only once the recorder is initialised, but it is refused
      // either way. The case sets 17 blocks: a centred grid spanning w/2 - 250 to w/2 + 250, and
      // eight blocks 100 pixels in from the edges.
      if (too_small(1100, 1100, initialised_.load())) return finish(WEK_CAPTURE_ERR_RANGE);
      grid3(w / 2 - 250, h / 2 - 250, 200, true);
      for (const auto& [c, r] : {std::pair{100, 100}, {w / 2 - 50, 100}, {w - 200, 100},
                                 {100, h / 2 - 50}, {w - 200, h / 2 - 50}, {100, h - 200},
                                 {w / 2 - 50, h - 200}, {w - 200, h - 200}})
        add(c, r);
      return finish(0);
    case 1:
      if (too_small(900, 900, true)) return finish(WEK_CAPTURE_ERR_RANGE);
      grid3(w / 2 - 250, h / 2 - 250, 200, true);
      // The outer ring spans w/2 - 450 to w/2 + 450, hence the 900-pixel minimum; the case sets 9
      // + 8 = 17 blocks.
      grid3(w / 2 - 450, h / 2 - 450, 400, false);
      return finish(0);
    case 2:
      if (too_small(1300, 1300, true)) return finish(WEK_CAPTURE_ERR_RANGE);
      // Four 500-pixel grids sit in the corners with a 100-pixel margin, 36 blocks in all.
      for (const int r0 : {100, h - 600})
        for (const int c0 : {100, w - 600}) grid3(c0, r0, 200, true);
      return finish(0);
    case 3: {
      // A width of 1000 gives nx = 900 / 200 = 4 and a gap of (1000 - 400) / 5 = 120, so the
      // columns start at 120, 340, 560 and 780. Below 300 pixels the count is 0 and the call
      // succeeds with no blocks.
      const int nx = std::min((w - 100) / 200, 8), ny = std::min((h - 100) / 200, 8);
      if (nx <= 0 || ny <= 0) return finish(0);
      const int gx = (w - 100 * nx) / (nx + 1), gy = (h - 100 * ny) / (ny + 1);
      for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) add(gx * (i + 1) + 100 * i, gy * (j + 1) + 100 * j);
      return finish(0);
    }
    case 4: {
      if (count == 0) {
        log_printf(LOG_FLAG_ERROR, hl, "CCamRecorder::setAutoExpRegions: Array length is 0");
        return finish(WEK_CAPTURE_ERR_RANGE);
      }
      if (count > kMaxPoints) {
        log_printf(LOG_FLAG_ERROR, hl,
                   "CCamRecorder::setAutoExpRegions: Array length too big, max is %d",
                   static_cast<int>(kMaxPoints));
        return finish(WEK_CAPTURE_ERR_RANGE);
      }
      if (x0 == nullptr || y0 == nullptr) {
        log_printf(LOG_FLAG_ERROR, hl, "CCamRecorder::setAutoExpRegions: RoiX0 array is NULL");
        return finish(WEK_CAPTURE_ERR_HANDLE);
      }
      for (std::uint16_t p = 0; p < count; ++p) {
        // Points are 1-based: a 0 would put the block before the image.
        if (x0[p] == 0 || y0[p] == 0) {
          log_printf(LOG_FLAG_ERROR, hl,
                     "CCamRecorder::setAutoExpRegions: point %d is 0, points start at 1",
                     static_cast<int>(p));
          return finish(WEK_CAPTURE_ERR_RANGE);
        }
        // Each point is the 1-based top-left corner of a 500-pixel grid: x0 = 1 puts the columns
        // at 0, 200 and 400.
        if (too_small(y0[p] + 500, x0[p] + 500, true)) return finish(WEK_CAPTURE_ERR_RANGE);
        grid3(x0[p] - 1, y0[p] - 1, 200, true);
      }
      return finish(0);
    }
    default:
      log_printf(LOG_FLAG_ERROR, hl, "setAutoExpRegions Cam %x: invalid region type", hl);
      return finish(WEK_CAPTURE_ERR_RANGE);
  }
}

// Runs until aeRun_ clears. On each sampled wake it reads the current exposure, derives a target
// level from the block statistics and writes a new exposure when the mean strays from it.
void CCamRecorder::autoExposureThread(int bits, bool upper_aligned) {
  const std::uint32_t h = log_handle(camera_);
  const SdkFunctions& f = sdk();
  std::vector<std::uint32_t> histogram(65536);
  // Upper-aligned or true 16-bit data spans 0..65535. Otherwise the full scale is 2^bits, for
  // example 4096 for 12 bits.
  const bool full16 = upper_aligned || bits == 16;
  const double F = full16 ? 65535.0 : std::ldexp(1.0, bits);
  const int k = full16 ? 8 : bits - 8;
  double levels[13];
  // Targets run from 0.20 F to 0.80 F in steps of 0.05 F. J = 6 starts at 0.50 F, which is 2048
  // for 12-bit data.
  for (int j = 0; j < 13; ++j) levels[j] = (0.20 + 0.05 * j) * F;
  int J = 6;
  const double hot_threshold = 0.9 * F, cold_threshold = 0.05 * F;
  // The mean-to-median gap that counts as skewed is 15 x 16 = 240 counts for 12 bits and 15 x 256
  // = 3840 for the full 16-bit range.
  const double skew = 15.0 * std::ldexp(1.0, k);
  int wake = 0;
  std::uint32_t previous = 0;
  double smoothed = 0.0;
  log_printf(kProgress, h, "Auto Exposure Thread Cam %x: start message loop", h);
  while (aeRun_.load()) {
    const std::uint16_t* image = nullptr;
    {
      std::unique_lock lock(aeImageMutex_);
      // newImage_ is a flag, not a count, so hand-overs during one pass merge into one wake.
      aeCondition_.wait(lock, [this] { return newImage_ || !aeRun_.load(); });
      newImage_ = false;
      image = latestImage_;
    }
    if (image == nullptr) continue;
    // Passes run on wakes 3, 6, 9 and so on. The counter resets before the settings check, so a
    // pass skipped while switched off still uses up its turn.
    if (wake < 2) {
      ++wake;
      continue;
    }
    wake = 0;
    if (!aeRun_.load()) break;
    std::uint32_t minimum = 0, maximum = 0;
    double weight = 1.0;
    std::uint16_t configured_base = 0;
    {
      std::lock_guard lock(aeSettingsMutex_);
      if (!autoExposureOn_) continue;
      minimum = minExposure_;
      maximum = maxExposure_;
      weight = smoothingWeight_;
      configured_base = exposureBase_;
    }
    log_printf(kProgress, h, "Auto Exposure Thread Cam %x: adapt", h);
    std::uint32_t delay = 0, exposure = 0;
    std::uint16_t delay_base = 0, exposure_base = 0;
    std::uint32_t r = f.GetDelayExposureTime(camera_, &delay, &exposure, &delay_base, &exposure_base);
    if (r != 0)
      logSdkError("Auto Exposure Update get expDelay: error in WEK_GetDelayExposureTime", camera_, r);
    // A failed read or a zero exposure is forced to 1, so the ratio below still yields a nonzero
    // estimate.
    if (exposure == 0) exposure = 1;
    // Converts by 1000^(camera base - configured base), so 20000 in base 1 becomes 20 in base 2.
    // The value is then written and read back, so the pass works with what the camera accepted.
    if (configured_base != exposure_base) {
      const double v = std::round(exposure * power1000(exposure_base - configured_base));
      exposure = static_cast<std::uint32_t>(std::clamp(v, 1.0, 4294967295.0));
      log_printf(kProgress, h, "Auto Exposure Thread Cam %x: update exp time base(%d, base %d)", h,
                 static_cast<int>(exposure), configured_base);
      r = f.SetDelayExposureTime(camera_, delay, exposure, delay_base, configured_base);
      if (r != 0)
        logSdkError("Auto Exposure Update exp base: error in WEK_SetDelayExposureTime", camera_, r);
      r = f.GetDelayExposureTime(camera_, &delay, &exposure, &delay_base, &exposure_base);
      if (r != 0)
        logSdkError("Auto Exposure Update exp base: error in WEK_GetDelayExposureTime", camera_, r);
      if (exposure == 0) exposure = 1;
    }
    std::fill(histogram.begin(), histogram.end(), 0u);
    std::vector<std::int32_t> blocks;
    // The largest start index whose block still ends inside the buffer. For 1000 x 1000 this is
    // 1000000 - 99100 = 900900, which is row 900, column 900.
    const std::uint64_t last_start = std::uint64_t{width_} * height_ -
                                     (std::uint64_t{kBlock - 1} * width_ + kBlock);
    for (const std::int32_t e : autoExpRegions()) {
      if (e < 0) break;
      // A block must lie inside the image (the region types keep them there).
      if (std::uint64_t(e) <= last_start) blocks.push_back(e);
    }
    if (blocks.empty()) {
      log_printf(LOG_FLAG_ERROR, h, "Auto Exposure Thread Cam %x: No image region selected", h);
      continue;
    }
    std::uint64_t sum = 0, hot = 0, cold = 0;
    const std::size_t bpp = bytesPerPixel_;
    // Every block is sampled at the same offset in turn. 8-bit data is read as bytes through the
    // 16-bit pointer.
    for (int row = 0; row < kBlock; ++row)
      for (int column = 0; column < kBlock; ++column)
        for (const std::int32_t e : blocks) {
          const std::size_t at = static_cast<std::size_t>(e) + std::size_t(row) * width_ + column;
          const std::uint32_t v = bpp == 1 ? reinterpret_cast<const std::uint8_t*>(image)[at]
                                           : image[at];
          ++histogram[v];
          sum += v;
          if (v > hot_threshold) ++hot;
          else if (v < cold_threshold) ++cold;
        }
    const std::uint64_t N = blocks.size() * std::uint64_t{kBlock * kBlock};
    // sum / N is integer division, so the mean is a whole count.
    const double mean = static_cast<double>(sum / N);
    // Finds the median by summing counts from both ends of the histogram, advancing the side with
    // the smaller sum (both sides on a tie) until the cursors meet.
    std::size_t l = 0, u = 65535;
    std::uint64_t a = histogram[0], b = histogram[65535];
    while (l < u) {
      if (a < b) {
        ++l;
        a += histogram[l];
      } else {
        --u;
        if (a == b && l < u) {
          ++l;
          a += histogram[l];
        }
        b += histogram[u];
      }
    }
    const double median = l == u ? static_cast<double>(l) : (l + u) / 2.0;
    const double d = mean - median;
    // A mean well above the median with no hot samples raises the target one level; a mean well
    // below it with no cold samples lowers it.
    if (d > skew && hot == 0 && J < 12) ++J;
    else if (d < -skew && cold == 0 && J > 0) --J;
    // Only near the target (within 1500 counts at any bit depth) do saturation and darkness move
    // it. Over 5 % hot samples lowers it; over 5 % cold with under 1 % hot raises it.
    if (std::fabs(mean - levels[J]) <= 1500) {
      if (hot > 0.05 * N && J > 0) --J;
      else if (cold > 0.05 * N && J < 12 && hot < 0.01 * N) ++J;
    }
    const double T = levels[J];
    log_printf(kProgress, h,
               "Auto Exposure Cam %x: ExpSet: %d MeanCur: %.0f; MeanSet: %.0f, Median: %.1f, "
               "HotPixCnt: %d, ColdPixCnt: %d",
               h, static_cast<int>(exposure), mean, T, median, static_cast<int>(hot),
               static_cast<int>(cold));
    if (std::fabs(mean - T) <= 500) continue;
    // A black frame gives no ratio to steer by: it counts as a mean of one count, and the
    // smoothed value stays within the limits, so later frames bring the exposure back.
    const double ratio = T / std::max(mean, 1.0);
    // Example: an exposure of 1000, a target of 2048 and a mean of 1024 give a ratio of 2. The
    // first pass takes 2000 whole; a later pass with weight 0.5 and a smoothed value of 1500 gives
    // 1750.
    const double s = previous == 0 ? exposure * ratio
                                   : exposure * weight * ratio + (1.0 - weight) * smoothed;
    smoothed = std::clamp(s, static_cast<double>(minimum), static_cast<double>(maximum));
    const std::uint32_t E = s <= minimum   ? minimum
                            : s >= maximum ? maximum
                                           : static_cast<std::uint32_t>(std::round(s));
    previous = E;
    // The camera is written only on a change, in the base just read from it.
    if (E != exposure) {
      r = f.SetDelayExposureTime(camera_, delay, E, delay_base, exposure_base);
      if (r != 0)
        logSdkError("Auto Exposure set new expTime: error in WEK_SetDelayExposureTime", camera_, r);
      log_printf(kProgress, h, "Auto Exposure Cam %x: New exposure: %d, Base %d", h,
                 static_cast<int>(E), exposure_base);
    }
  }
  log_printf(kProgress, h, "Auto Exposure Cam %x: quit message loop", h);
}

}  // namespace wek::capture
