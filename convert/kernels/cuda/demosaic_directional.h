// The directional demosaic: the colour at the centre of every raw 2 x 2 quad. Red and blue
// bilinear from their four nearest samples (weights 9, 3, 3, 1 of 16), green the mean of the
// quad's two greens, and a 4 x 4 sharpening kernel that sums to zero on flat colour adds
// detail back. Indices outside the image are reflected inward by two, which keeps the colour
// of the position. The CPU frame's demosaicking, pixel by pixel; out blue, green, red.
#pragma once

#include <math.h>

#include "bayer.h"

namespace wek_cuda {

constexpr int kDirectionalTileW = 16;
constexpr int kDirectionalTileH = 28;

WEK_PIXEL int reflect2(int x, int n) { return x < 0 ? x + 2 : (x >= n ? x - 2 : x); }

struct RawImage {
  const u16* s;
  int w, h;
  WEK_PIXEL int at(int x, int y) const { return s[offset(reflect2(x, w), reflect2(y, h), w)]; }
};

WEK_PIXEL u16 limit16(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 65535;
  return static_cast<u16>(static_cast<int>(v));
}

// How much the quad's neighbourhood varies relative to its brightness: smooth areas get less
// (even negative, softening) sharpening, busy ones the full amount.
WEK_PIXEL float edge_factor(const RawImage& img, int x, int y, float gain) {
  long long sum_sq = 0;
  int sum_m = 0;
  for (int qr = 0; qr < 2; ++qr)
    for (int qc = 0; qc < 2; ++qc) {
      const int up = y + qr - 1, down = y + qr + 1, col = x + qc;
      const int m = (img.at(col - 1, up) + img.at(col + 1, up) + img.at(col - 1, down) + img.at(col + 1, down)) >> 2;
      const int d = m - img.at(x + 1 - qc, y + 1 - qr);  // the quad sample opposite
      sum_sq += static_cast<long long>(d) * d;
      sum_m += m;
    }
  const int s = sum_m >> 2;
  if (!(s > 0.0001)) return 1.0f;
  const double v = static_cast<double>(sum_sq) * 0.25 / s;
  const float l = static_cast<float>((sqrt(v) - 0.1) * static_cast<double>(gain));
  return l < 1.0f ? l : 1.0f;
}

template <class Count>
WEK_PIXEL void directional_pixel(const RawImage& img, u16* dst, int x, int y, int code, int strong, int adaptive,
                                 float gain, const RawHistograms* hist) {
  const int red_row = red_row_parity(code) ^ (y & 1);
  const int red_col = red_column_parity(code);
  const int dc = (x & 1) == 0 ? red_col : 1 - red_col;
  // Red and blue rows near and far, among rows y - 1 .. y + 2.
  const int red_near = y + red_row, red_far = red_row == 0 ? y + 2 : y - 1;
  const int blue_near = y + 1 - red_row, blue_far = red_row == 1 ? y + 2 : y - 1;
  const int rc = x + dc, rc_far = dc == 0 ? x + 2 : x - 1;
  const int bc = x + 1 - dc, bc_far = dc == 1 ? x + 2 : x - 1;
  const auto red_v = [&](int c) { return 3 * img.at(c, red_near) + img.at(c, red_far); };
  const auto blue_v = [&](int c) { return 3 * img.at(c, blue_near) + img.at(c, blue_far); };
  const int red = (3 * red_v(rc) + red_v(rc_far)) >> 4;
  const int blue = (3 * blue_v(bc) + blue_v(bc_far)) >> 4;
  // The two greens share the red's row and the blue's column, and the other way round.
  const int green = (img.at(bc, y + red_row) + img.at(rc, y + 1 - red_row)) >> 1;
  // Sharpening rows (-5 -23 -23 -5), (-23 51 51 -23) twice, (-5 -23 -23 -5).
  int outer[4], inner[4];
  for (int k = 0; k < 4; ++k) {
    const int col = x - 1 + k;
    outer[k] = img.at(col, y - 1) + img.at(col, y + 2);
    inner[k] = img.at(col, y) + img.at(col, y + 1);
  }
  const int sharp = -5 * (outer[0] + outer[3]) - 23 * (inner[0] + inner[3] + outer[1] + outer[2]) +
                    51 * (inner[1] + inner[2]);
  float delta = 0.0f;
  if (sharp != 0) {
    const float xk = static_cast<float>(sharp) / 256.0f;
    const float l = adaptive ? edge_factor(img, x, y, gain) : 1.0f;
    delta = (strong ? 1.7f : 0.8f) * l * xk;
  }
  u16* d = dst + 3 * offset(x, y, img.w);
  d[0] = limit16(static_cast<float>(blue) + delta);
  d[1] = limit16(static_cast<float>(green) + delta);
  d[2] = limit16(static_cast<float>(red) + delta);
  count_raw<Count>(hist, code, x, y, img.s[offset(x, y, img.w)]);
}

template <class Count>
WEK_PIXEL void directional_tile(Thread t, u16* dst, const u16* src, int w, int h, int code, int strong, int adaptive,
                                float gain, const RawHistograms* hist) {
  const RawImage img{src, w, h};
  for_tile<kDirectionalTileW, kDirectionalTileH>(t, w, h, [&](int x, int y) {
    directional_pixel<Count>(img, dst, x, y, code, strong, adaptive, gain, hist);
  });
}

// The first float is reserved (0.0); the second is the edge gain (0.4).
WEK_PIXEL void wekvegosmooth(Thread t, u16* dst, const u16* src, int w, int h, int code, int strong, int adaptive,
                             float /*reserved*/, float gain) {
  directional_tile<PlainCount>(t, dst, src, w, h, code, strong, adaptive, gain, nullptr);
}

template <class Count>
WEK_PIXEL void wekvegosmooth_hist(Thread t, u16* dst, const u16* src, int w, int h, int code, int strong,
                                  int adaptive, float reserved, float gain, int* h1, int* h2, int* h3, int* h4,
                                  u8 leave_out) {
  (void)reserved;
  const RawHistograms hist{{h1, h2, h3, h4}, leave_out};
  directional_tile<Count>(t, dst, src, w, h, code, strong, adaptive, gain, &hist);
}

}  // namespace wek_cuda
