// The grey noise filter of a GPU back end against the CPU back end: the frame filters the raw
// image before the display values, so the CPU's filter step on the raw image followed by the
// CPU's grey conversion gives the same bytes (and, with the automatic range, the same raw
// histogram).
#pragma once

#include <algorithm>
#include <ostream>
#include <vector>

#include "colour_steps.h"
#include "cuda_conversions.h"

namespace wek::develop::test {

struct FilterCase {
  const char* name;
  int bits;
  std::uint32_t sensor_flags;  // 2: aligned to the most significant bit
  Out out;
  int flags;                   // of the call
  int noise_level;             // of the sensor record: strength = level * 5 / 100
  int w, h;
};

inline void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

inline void set_filter_and_mode(Object& o, bool filter, int gpu_mode, int max) {
  WEK_Filter f{};
  f.wsize = sizeof f;
  f.dwFilterFlags = filter ? 1 : 0;
  ASSERT_EQ(api().WEK_ConvertSetFilter(o.get(), &f), 0u);
  WEK_Convert c = o.record();
  c.iGpuMode = gpu_mode;
  ASSERT_EQ(api().WEK_ConvertSet(o.get(), &c), 0u);
  o.set_range(max / 20, max - max / 8, 80, 10);
}

// The CPU's noise filter on the samples the frame filters (shifted down when aligned), put
// back in the form the caller passes.
inline std::vector<std::uint16_t> filtered_on_the_cpu(const std::vector<std::uint16_t>& samples, const FilterCase& c) {
  const int shift = (c.sensor_flags & 2) && c.bits > 8 ? 16 - c.bits : 0;
  std::vector<std::uint16_t> in(samples.size()), out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) in[i] = static_cast<std::uint16_t>(samples[i] >> shift);
  denoise_filter(out.data(), in.data(), c.w, c.h, 0, static_cast<float>(c.noise_level) * 5.0f / 100.0f, 33.0f, 2.4f);
  for (auto& v : out) v = static_cast<std::uint16_t>(v << shift);
  return as_passed(out, c.bits);
}

// A gentle slope with noise of about 1/64 of the range (at most 60): what the filter smooths.
inline std::vector<std::uint16_t> noisy_slope(const FilterCase& c) {
  const int max = (1 << c.bits) - 1, noise = std::clamp(max / 64, 2, 60);
  std::vector<std::uint16_t> v(static_cast<std::size_t>(c.w) * c.h);
  unsigned r = 12345;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      r = r * 1664525u + 1013904223u;
      const int n = static_cast<int>((r >> 8) % static_cast<unsigned>(2 * noise + 1)) - noise;
      const int s = std::clamp(max / 4 + (x + y) * max / (4 * (c.w + c.h)) + n, 0, max);
      v[static_cast<std::size_t>(y) * c.w + x] = static_cast<std::uint16_t>(s << ((c.sensor_flags & 2) ? 16 - c.bits : 0));
    }
  return v;
}

// Converts case `c` on the back end `gpu_mode` with the filter and on the CPU from the
// CPU-filtered raw image without it.
inline void check_grey_noise_filter(const FilterCase& c, int gpu_mode) {
  WEK_SensorInfo s = sensor(c.bits, c.sensor_flags);
  s.iNoiseLevel = c.noise_level;
  Object o(WEK_BW_CONVERT, &s);
  ASSERT_EQ(o.create_result(), 0u);
  const int max = (1 << c.bits) - 1;
  const auto samples = noisy_slope(c);
  const auto raw = as_passed(samples, c.bits);

  set_filter_and_mode(o, true, gpu_mode, max);
  std::vector<std::uint8_t> gpu, cpu, unfiltered;
  ASSERT_EQ(convert(o, c.out, c.flags, c.w, c.h, raw, gpu), 0u);
  EXPECT_EQ(o.record().iGpuMode, gpu_mode) << "the conversion fell back to the CPU";
  const std::vector<std::int32_t> gpu_hist(o.histogram()->iRaw[0], o.histogram()->iRaw[0] + 65536);

  set_filter_and_mode(o, false, WEK_GPU_MODE_CPU, max);
  ASSERT_EQ(convert(o, c.out, c.flags, c.w, c.h, filtered_on_the_cpu(samples, c), cpu), 0u);
  EXPECT_EQ(gpu, cpu);
  if (c.flags & WEK_CONVERT_AUTO_MINMAX) {
    const std::vector<std::int32_t> cpu_hist(o.histogram()->iRaw[0], o.histogram()->iRaw[0] + 65536);
    EXPECT_EQ(gpu_hist, cpu_hist);
  }
  // The filter changed the image, so the comparison above shows it ran.
  set_filter_and_mode(o, false, WEK_GPU_MODE_CPU, max);
  ASSERT_EQ(convert(o, c.out, c.flags, c.w, c.h, raw, unfiltered), 0u);
  EXPECT_NE(unfiltered, cpu);
}

}  // namespace wek::develop::test
