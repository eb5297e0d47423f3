// The 8-bit channel writers of the colour pipeline: display range through the linear
// table, the display curve applied to the pixel mean and added to every channel (so the
// curve changes brightness, not hue), and the output histograms.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "colour_science.h"
#include "colour_steps.h"

namespace wek::develop {
namespace {

inline std::uint8_t to_byte(float v) {
  if (!(v > 0)) return 0;
  if (v > 254.5f) return 255;
  return static_cast<std::uint8_t>(static_cast<int>(v));
}

// Colour results side by side (red, green, blue of a pixel together) or in three planes.
struct Interleaved {
  const int* rgb;
  int operator()(int j, int c) const { return rgb[3 * static_cast<std::size_t>(j) + c]; }
};
struct Planes {
  const int* const* plane;
  int operator()(int j, int c) const { return plane[c][j]; }
};

// One pixel of 3 or 4 bytes from colour results through the byte table.
template <int kBytes, class Source>
inline void direct_pixel(std::uint8_t* row, Source src, int w, int j, const std::uint8_t* table, bool mirror,
                         int first, std::uint8_t fourth, std::int32_t (*hist)[256]) {
  const std::uint8_t r = table[src(j, 0)], g = table[src(j, 1)], b = table[src(j, 2)];
  std::uint8_t* o = row + kBytes * static_cast<std::size_t>(mirror ? w - 1 - j : j);
  if constexpr (kBytes == 4 && std::endian::native == std::endian::little) {
    // The four bytes in one store.
    const std::uint32_t pixel = static_cast<std::uint32_t>(r) << (8 * first) | static_cast<std::uint32_t>(g) << 8 |
                                static_cast<std::uint32_t>(b) << (8 * (2 - first)) |
                                static_cast<std::uint32_t>(fourth) << 24;
    std::memcpy(o, &pixel, sizeof pixel);
  } else {
    o[first] = r;
    o[1] = g;
    o[2 - first] = b;
    if constexpr (kBytes == 4) o[3] = fourth;
  }
  ++hist[0][r];
  ++hist[1][g];
  ++hist[2][b];
}

// A row of such pixels. Neighbours often give the same byte; counting every other pixel in a
// second set of histograms keeps one count from waiting for the one before.
template <int kBytes, class Source>
void write_row_direct(std::uint8_t* row, Source src, int w, const std::uint8_t* table, bool mirror, bool red_first,
                      std::uint8_t fourth, std::int32_t (*out_hist)[256], std::int32_t (*odd_hist)[256]) {
  const int first = red_first ? 0 : 2;
  int j = 0;
  for (; j + 1 < w; j += 2) {
    direct_pixel<kBytes>(row, src, w, j, table, mirror, first, fourth, out_hist);
    direct_pixel<kBytes>(row, src, w, j + 1, table, mirror, first, fourth, odd_hist);
  }
  if (j < w) direct_pixel<kBytes>(row, src, w, j, table, mirror, first, fourth, out_hist);
}

}  // namespace

void write_rgb24_row(std::uint8_t* out, const std::uint16_t* src, int w, const DisplayMapping& m, bool red_first,
                     std::int32_t (*out_hist)[256]) {
  const float* lin = m.linear;
  // Output histograms are red, green, blue; the row holds blue first unless red comes first.
  std::int32_t* h0 = out_hist[red_first ? 0 : 2];
  std::int32_t* h1 = out_hist[1];
  std::int32_t* h2 = out_hist[red_first ? 2 : 0];
  for (int j = 0; j < w; ++j) {
    const std::uint16_t* s = src + 3 * static_cast<std::size_t>(j);
    const float x0 = lin[s[0]], x1 = lin[s[1]], x2 = lin[s[2]];
    float delta = 0;
    if (!m.tone_identity) {
      const float mean = (x0 + x1 + x2) / 3.0f;
      delta = tone_curve(mean, m.contrast, m.gamma_exponent, 255.0f, m.tone_flags) - mean;
    }
    const std::uint8_t b0 = to_byte(x0 + delta), b1 = to_byte(x1 + delta), b2 = to_byte(x2 + delta);
    std::uint8_t* o = out + 3 * static_cast<std::size_t>(j);
    o[0] = b0;
    o[1] = b1;
    o[2] = b2;
    ++h0[b0];
    ++h1[b1];
    ++h2[b2];
  }
}

void display_bytes(const DisplayMapping& m, std::uint8_t* table, std::size_t count) {
  for (std::size_t v = 0; v < count && v < 65536; ++v) table[v] = to_byte(m.linear[v]);
}

void write_rgb32_row(std::uint8_t* row, const std::uint16_t* s, int w, const DisplayMapping& m, bool mirror,
                     bool red_first, std::uint8_t fourth, std::int32_t (*out_hist)[256]) {
  const float* lin = m.linear;
  const float* tone = m.tone_delta;
  for (int j = 0; j < w; ++j, s += 3) {
    const float b = lin[s[0]], g = lin[s[1]], r = lin[s[2]];
    const float mean = (b + g + r) / 3.0f;
    // The tone-delta table holds the curve in steps of 1/100 of a level; the mean is
    // looked up at whole levels.
    std::int64_t index = 0;
    if (mean > 0) index = mean >= 900.0f ? 89999 : std::min<std::int64_t>(89999, static_cast<std::int64_t>(mean) * 100);
    const float delta = tone[index];
    const std::uint8_t bb = to_byte(b + delta), gb = to_byte(g + delta), rb = to_byte(r + delta);
    std::uint8_t* o = row + 4 * static_cast<std::size_t>(mirror ? w - 1 - j : j);
    o[0] = red_first ? rb : bb;
    o[1] = gb;
    o[2] = red_first ? bb : rb;
    o[3] = fourth;
    ++out_hist[0][rb];
    ++out_hist[1][gb];
    ++out_hist[2][bb];
  }
}

void write_rgb24_row_direct(std::uint8_t* out, const int* rgb, int w, const std::uint8_t* table, bool mirror,
                            bool red_first, std::int32_t (*out_hist)[256], std::int32_t (*odd_hist)[256]) {
  write_row_direct<3>(out, Interleaved{rgb}, w, table, mirror, red_first, 0, out_hist, odd_hist);
}

void write_row_direct_planes(std::uint8_t* row, const int* const rgb[3], int w, int pixel_bytes,
                             const std::uint8_t* table, bool mirror, bool red_first, std::uint8_t fourth,
                             std::int32_t (*out_hist)[256], std::int32_t (*odd_hist)[256]) {
  if (pixel_bytes == 4)
    write_row_direct<4>(row, Planes{rgb}, w, table, mirror, red_first, fourth, out_hist, odd_hist);
  else
    write_row_direct<3>(row, Planes{rgb}, w, table, mirror, red_first, 0, out_hist, odd_hist);
}

void write_rgb32(std::uint8_t* out, const std::uint16_t* src, int w, int h, const DisplayMapping& m, bool mirror,
                 bool flip, bool red_first, std::uint8_t fourth, std::int32_t (*out_hist)[256]) {
  const std::size_t stride = 4 * static_cast<std::size_t>(w);
  for (int i = 0; i < h; ++i)
    write_rgb32_row(out + stride * static_cast<std::size_t>(flip ? h - 1 - i : i),
                    src + 3 * static_cast<std::size_t>(w) * i, w, m, mirror, red_first, fourth, out_hist);
}

}  // namespace wek::develop
