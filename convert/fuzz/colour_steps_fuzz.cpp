// Colour steps on images of any size from 2 x 2 up, any pattern, flags and sample values:
// every step must stay inside its images and rings. The first bytes choose the size and the
// options; the rest are the raw samples, repeated to fill the image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../src/colour_steps.h"

using namespace wek::develop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  // Width is 2 to 48 and height 2 to 42, e.g. data[0] = 50 gives 50 % 47 = 3, so w = 5.
  const int w = 2 + data[0] % 47, h = 2 + data[1] % 41;
  const std::uint8_t options = data[2];
  // Bits range over 8 to 16, so max_value runs from 255 to 65535.
  const int bits = 8 + data[3] % 9;
  const int max_value = (1 << bits) - 1;
  const int x0 = data[4] % w, y0 = data[5] % h;
  // x1 always lies in x0 + 1 .. w, so the region is never empty and never leaves the image, e.g. w
  // = 5, x0 = 3 gives x1 = 4 or 5.
  const int x1 = x0 + 1 + data[6] % (w - x0), y1 = y0 + 1 + data[7] % (h - y0);
  data += 8;
  size -= 8;

  const std::size_t n = static_cast<std::size_t>(w) * h;
  std::vector<std::uint16_t> raw(n), a(3 * n), b(3 * n);
  for (std::size_t k = 0; k < n; ++k) {
    // Samples are read as little-endian byte pairs, wrapping around the remaining input; if no
    // bytes remain, every sample is 0.
    const std::size_t at = size ? (2 * k) % size : 0;
    const unsigned v = size ? data[at] | (at + 1 < size ? data[at + 1] << 8 : 0) : 0;
    raw[k] = static_cast<std::uint16_t>(std::min<unsigned>(v, 65535));
  }
  // Four rows of w + 3 samples each, laid end to end.
  std::vector<std::uint16_t> ring_store(4 * (static_cast<std::size_t>(w) + 3));
  std::uint16_t* const ring[4] = {ring_store.data(), ring_store.data() + w + 3, ring_store.data() + 2 * (w + 3),
                                  ring_store.data() + 3 * (w + 3)};
  // Three rows of 3w values each, for the two filter steps.
  std::vector<std::int32_t> ring32(9 * static_cast<std::size_t>(w));
  std::int32_t* const rings[3] = {ring32.data(), ring32.data() + 3 * w, ring32.data() + 6 * w};
  static std::vector<std::int32_t> hist(4 * 65536);  // cleared by the demosaicking
  std::vector<int> scratch(3 * static_cast<std::size_t>(w));

  const std::uint16_t* src = raw.data();
  // Bit 0 turns on the noise filter, with a strength of 1 plus the top four bits (1 to 16).
  if (options & 1) {
    denoise_filter(a.data(), raw.data(), w, h, 0, 1.0f + (options >> 4), 33.0f, 2.4f);
    src = a.data();
  }
  DemosaicOptions opt;
  // The Bayer code takes bits 1 and up, so bits 3 and 4 also select the strong and adaptive
  // options.
  opt.bayer_code = options >> 1;
  opt.strong = options & 8;
  opt.adaptive = options & 16;
  demosaicking(b.data(), src, w, h, opt, reinterpret_cast<std::int32_t(*)[65536]>(hist.data()), ring);
  color_lowpass_filter3x3(a.data(), b.data(), w, h, rings);
  blurr_cr_cb(b.data(), a.data(), w, h, rings);

  ColourCorrection c{};
  const float m[9] = {0.9543f, 0.0608f, -0.0149f, -0.2081f, 1.3253f, -0.105f, 0.0592f, -0.3834f, 1.3459f};
  std::copy(m, m + 9, c.matrix);
  c.dark = 100;
  c.white[0] = c.white[1] = c.white[2] = static_cast<float>(max_value - 100);
  c.factor[0] = 1.3f;
  c.factor[1] = 1.0f;
  c.factor[2] = 0.7f;
  c.saturation = c.chroma_saturation = 1.2f;
  c.max_value = static_cast<float>(max_value);
  c.tone = options & 32;
  c.tone_identity = !(options & 64);
  c.contrast = 1.5f;
  c.gamma_exponent = 0.6f;
  // Each row goes through the colour step into scratch, and any value outside 0 .. max_value stops
  // the run.
  for (int i = 0; i < h; ++i) {
    color_row(c, b.data() + 3 * static_cast<std::size_t>(w) * i, w, scratch.data());
    for (int v : scratch)
      if (v < 0 || v > max_value) __builtin_trap();
  }
  apply_color_matrix(a.data(), b.data(), n, c.matrix, 100, max_value);
  find_white(a.data(), w, x0, y0, x1, y1, max_value);
  return 0;
}
