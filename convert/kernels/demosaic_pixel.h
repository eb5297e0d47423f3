// One pixel of the directional demosaic, shared by the OpenCL program (this text follows
// display_math.h in it) and the CUDA module with its host runner: the colour at the centre
// of the raw 2 x 2 quad at (x, y). Red and blue bilinear from their four nearest samples
// (weights 9, 3, 3, 1 of 16), green the mean of the quad's two greens, and a 4 x 4
// sharpening kernel that sums to zero on flat colour adds detail back. Indices outside the
// image are reflected inward by two, which keeps the colour of the position. The CPU frame's
// demosaicking, pixel by pixel. Written in what OpenCL C and C++ both accept.
#ifndef WEK_DEMOSAIC_PIXEL_H
#define WEK_DEMOSAIC_PIXEL_H

#ifndef __OPENCL_C_VERSION__
#include "display_math.h"
#endif

WEK_SHARED int wek_reflect2(int x, int n) { return x < 0 ? x + 2 : (x >= n ? x - 2 : x); }

WEK_SHARED int wek_raw_at(WEK_GLOBAL const WEK_U16* src, int w, int h, int x, int y) {
  return src[(size_t)wek_reflect2(y, h) * w + wek_reflect2(x, w)];
}

WEK_SHARED WEK_U16 wek_limit16(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 65535;
  return (WEK_U16)(int)v;
}

// Row and column parity of the red samples of Bayer code 0 RGGB, 1 GRBG, 2 GBRG, 3 BGGR.
WEK_SHARED int wek_red_row_parity(int code) { return (code & 3) >> 1; }
WEK_SHARED int wek_red_column_parity(int code) { return code & 1; }

// How much the quad's neighbourhood varies relative to its brightness: smooth areas get less
// (even negative, softening) sharpening, busy ones the full amount.
WEK_SHARED float wek_edge_factor(WEK_GLOBAL const WEK_U16* src, int w, int h, int x, int y, float gain) {
  long sum_sq = 0;
  int sum_m = 0;
  for (int qr = 0; qr < 2; ++qr)
    for (int qc = 0; qc < 2; ++qc) {
      const int up = y + qr - 1, down = y + qr + 1, col = x + qc;
      const int m = (wek_raw_at(src, w, h, col - 1, up) + wek_raw_at(src, w, h, col + 1, up) +
                     wek_raw_at(src, w, h, col - 1, down) + wek_raw_at(src, w, h, col + 1, down)) >>
                    2;
      const int d = m - wek_raw_at(src, w, h, x + 1 - qc, y + 1 - qr);  // the quad sample opposite
      sum_sq += (long)d * d;
      sum_m += m;
    }
  const int s = sum_m >> 2;
#if !defined(__OPENCL_C_VERSION__) || defined(cl_khr_fp64)
  if (!((double)s > 0.0001)) return 1.0f;
  const double v = (double)sum_sq * 0.25 / s;
  const float l = (float)((sqrt(v) - 0.1) * (double)gain);
#else
  if (!((float)s > 0.0001f)) return 1.0f;
  const float v = (float)sum_sq * 0.25f / s;
  const float l = (sqrt(v) - 0.1f) * gain;
#endif
  return l < 1.0f ? l : 1.0f;
}

// Red, green, blue of the pixel at (x, y).
WEK_SHARED void wek_directional_pixel(WEK_GLOBAL const WEK_U16* src, int w, int h, int x, int y, int code, int strong,
                                      int adaptive, float gain, WEK_U16 rgb[3]) {
  const int red_row = wek_red_row_parity(code) ^ (y & 1);
  const int red_col = wek_red_column_parity(code);
  const int dc = (x & 1) == 0 ? red_col : 1 - red_col;
  // Red and blue rows near and far, among rows y - 1 .. y + 2.
  const int red_near = y + red_row, red_far = red_row == 0 ? y + 2 : y - 1;
  const int blue_near = y + 1 - red_row, blue_far = red_row == 1 ? y + 2 : y - 1;
  const int rc = x + dc, rc_far = dc == 0 ? x + 2 : x - 1;
  const int bc = x + 1 - dc, bc_far = dc == 1 ? x + 2 : x - 1;
  const int red_v = 3 * wek_raw_at(src, w, h, rc, red_near) + wek_raw_at(src, w, h, rc, red_far);
  const int red_v_far = 3 * wek_raw_at(src, w, h, rc_far, red_near) + wek_raw_at(src, w, h, rc_far, red_far);
  const int blue_v = 3 * wek_raw_at(src, w, h, bc, blue_near) + wek_raw_at(src, w, h, bc, blue_far);
  const int blue_v_far = 3 * wek_raw_at(src, w, h, bc_far, blue_near) + wek_raw_at(src, w, h, bc_far, blue_far);
  const int red = (3 * red_v + red_v_far) >> 4;
  const int blue = (3 * blue_v + blue_v_far) >> 4;
  // The two greens share the red's row and the blue's column, and the other way round.
  const int green = (wek_raw_at(src, w, h, bc, y + red_row) + wek_raw_at(src, w, h, rc, y + 1 - red_row)) >> 1;
  // Sharpening rows (-5 -23 -23 -5), (-23 51 51 -23) twice, (-5 -23 -23 -5).
  int outer[4], inner[4];
  for (int k = 0; k < 4; ++k) {
    const int col = x - 1 + k;
    outer[k] = wek_raw_at(src, w, h, col, y - 1) + wek_raw_at(src, w, h, col, y + 2);
    inner[k] = wek_raw_at(src, w, h, col, y) + wek_raw_at(src, w, h, col, y + 1);
  }
  const int sharp =
      -5 * (outer[0] + outer[3]) - 23 * (inner[0] + inner[3] + outer[1] + outer[2]) + 51 * (inner[1] + inner[2]);
  float delta = 0.0f;
  if (sharp != 0) {
    const float xk = (float)sharp / 256.0f;
    const float l = adaptive ? wek_edge_factor(src, w, h, x, y, gain) : 1.0f;
    delta = (strong ? 1.7f : 0.8f) * l * xk;
  }
  rgb[0] = wek_limit16((float)red + delta);
  rgb[1] = wek_limit16((float)green + delta);
  rgb[2] = wek_limit16((float)blue + delta);
}

#endif
