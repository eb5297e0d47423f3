// The pixels of the two demosaics, shared by the OpenCL program (this text follows
// display_math.h in it) and the CUDA module with its host runner. Written in what OpenCL C
// and C++ both accept.
//
// Directional demosaic: the colour at the centre of the raw 2 x 2 quad at (x, y). Red and
// blue bilinear from their four nearest samples (weights 9, 3, 3, 1 of 16), green the mean of
// the quad's two greens, and a 4 x 4 sharpening kernel that sums to zero on flat colour adds
// detail back. Indices outside the image are reflected inward by two, which keeps the colour
// of the position. The CPU frame's demosaicking, pixel by pixel.
//
// Three-pass demosaic: the sites of the bordered grid (see the three-pass section below).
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

// ---- three-pass demosaic (directional filtering with a posteriori decision) ----
// The Bayer image lies inside a bordered grid of gw x gh sites whose border holds samples of
// each site's own Bayer colour. Pass 1 gives every red or blue site a green along the
// direction of least change; pass 2 gives green sites red and blue from their neighbours'
// colour differences; pass 3 gives red and blue sites the missing colour along the direction
// pass 1 chose. Every position a pass reads beyond the grid is mirrored back into it about
// the edge site: a mirror keeps the parity of both coordinates, so the sample read is always
// one of the position's own colour (a plain clamp to the edge would read another colour's
// sample and tint the image's corners). Every site is processed, the last row and column
// included, so an image whose last column is the grid's last but one still gets its colours.

// Colour of grid site (x, y): 0 red, 1 green, 2 blue.
WEK_SHARED int wek_site_colour(int code, int x, int y) {
  const int red_row = (y & 1) == wek_red_row_parity(code);
  const int red_column = (x & 1) == wek_red_column_parity(code);
  if (red_row && red_column) return 0;
  return (!red_row && !red_column) ? 2 : 1;
}

// Coordinate x mirrored into 0 .. n - 1 about the edge sites (-1 reads 1, n reads n - 2).
WEK_SHARED int wek_mirror_site(int x, int n) {
  if (n < 2) return 0;
  const int period = 2 * (n - 1);
  int m = x % period;
  if (m < 0) m += period;
  return m < n ? m : period - m;
}

// v limited to lo .. hi, truncated toward zero.
WEK_SHARED int wek_clamp_site(float v, int lo, int hi) {
  if (v < (float)lo) return lo;
  if (v > (float)hi) return hi;
  return (int)v;
}

// Pass 1 reads six lines of 11 samples around a red or blue site (x, y): lines 0 to 2 are
// the rows y - 2, y and y + 2 and lines 3 to 5 the columns x - 2, x and x + 2, each from 4
// sites before (x, y) to 6 after. Grid coordinates of sample k of line j:
WEK_SHARED void wek_line_site(int x, int y, int gw, int gh, int j, int k, int* sx, int* sy) {
  const int across = 2 * (j % 3) - 2, along = k - 4;
  *sx = wek_mirror_site(j < 3 ? x + along : x + across, gw);
  *sy = wek_mirror_site(j < 3 ? y + across : y + along, gh);
}

#define WEK_LINE_SAMPLES 11

// The green sample i of a line suggests for its site: its neighbours' mean corrected by the
// curvature of the site's own colour.
WEK_SHARED float wek_line_green(const float* line, int i) {
  return (line[i - 1] + line[i + 1]) / 2.0f + (2.0f * line[i] - line[i - 2] - line[i + 2]) / 4.0f;
}

WEK_SHARED float wek_line_difference(const float* line, int i) { return line[i] - wek_line_green(line, i); }

// Pass 1 at a red or blue site from its six lines: 1 when the vertical green wins (the
// vertical change CV is below the horizontal CH; ties take the horizontal), the chosen green
// in *green. Positions (x + a) of a line are at index 4 + a.
WEK_SHARED int wek_three_pass_green(const float* lines, float* green) {
  const float* above = lines;
  const float* row = lines + WEK_LINE_SAMPLES;
  const float* below = lines + 2 * WEK_LINE_SAMPLES;
  const float* left = lines + 3 * WEK_LINE_SAMPLES;
  const float* column = lines + 4 * WEK_LINE_SAMPLES;
  const float* right = lines + 5 * WEK_LINE_SAMPLES;
  const float ch = WEK_FABSF(wek_line_difference(row, 2) - wek_line_difference(row, 4)) +
                   WEK_FABSF(wek_line_difference(row, 4) - wek_line_difference(row, 6)) +
                   WEK_FABSF(wek_line_difference(row, 6) - wek_line_difference(row, 8)) +
                   WEK_FABSF(wek_line_difference(above, 4) - wek_line_difference(above, 6)) +
                   WEK_FABSF(wek_line_difference(below, 4) - wek_line_difference(below, 6));
  const float cv = WEK_FABSF(wek_line_difference(column, 2) - wek_line_difference(column, 4)) +
                   WEK_FABSF(wek_line_difference(column, 4) - wek_line_difference(column, 6)) +
                   WEK_FABSF(wek_line_difference(column, 6) - wek_line_difference(column, 8)) +
                   WEK_FABSF(wek_line_difference(left, 4) - wek_line_difference(left, 6)) +
                   WEK_FABSF(wek_line_difference(right, 4) - wek_line_difference(right, 6));
  const int vertical = cv < ch;
  *green = vertical ? wek_line_green(column, 4) : wek_line_green(row, 4);
  return vertical;
}

// The colour grid: three samples per site, rows `stride` samples apart, green in the middle
// and red in channel `red_at` (0 or 2), blue in the other outer one.
WEK_SHARED WEK_GLOBAL WEK_U16* wek_colour_site(WEK_GLOBAL WEK_U16* rgb, int stride, int x, int y) {
  return rgb + (size_t)y * (size_t)stride + 3 * (size_t)x;
}

WEK_SHARED int wek_channel_of(int colour, int red_at) { return colour == 1 ? 1 : (colour == 0 ? red_at : 2 - red_at); }

// Pass 2 at site (x, y), green sites only: red and blue each from the two neighbours that
// carry it (left and right when the site's row holds the colour, else above and below), as
// the site's green plus the mean of their colour differences.
WEK_SHARED void wek_three_pass_fill_green_site(WEK_GLOBAL WEK_U16* rgb, int stride, int gw, int gh, int x, int y,
                                               int code, int red_at, int lo, int hi) {
  if (wek_site_colour(code, x, y) != 1) return;
  WEK_GLOBAL WEK_U16* here = wek_colour_site(rgb, stride, x, y);
  const int green = here[1];
  for (int colour = 0; colour <= 2; colour += 2) {
    const int c = wek_channel_of(colour, red_at);
    const int in_row = wek_site_colour(code, x - 1, y) == colour;
    WEK_GLOBAL const WEK_U16* p = in_row ? wek_colour_site(rgb, stride, wek_mirror_site(x - 1, gw), y)
                                         : wek_colour_site(rgb, stride, x, wek_mirror_site(y - 1, gh));
    WEK_GLOBAL const WEK_U16* q = in_row ? wek_colour_site(rgb, stride, wek_mirror_site(x + 1, gw), y)
                                         : wek_colour_site(rgb, stride, x, wek_mirror_site(y + 1, gh));
    const int sum = ((int)p[c] - (int)p[1]) + ((int)q[c] - (int)q[1]);
    here[c] = (WEK_U16)wek_clamp_site((float)green + (float)sum / 2.0f, lo, hi);
  }
}

// Pass 3 at site (x, y), red and blue sites only: the missing colour from the two green
// neighbours along the direction pass 1 chose (above and below when `vertical`).
WEK_SHARED void wek_three_pass_fill_outer_site(WEK_GLOBAL WEK_U16* rgb, int stride, int gw, int gh, int x, int y,
                                               int code, int red_at, int vertical, int lo, int hi) {
  const int own = wek_site_colour(code, x, y);
  if (own == 1) return;
  const int k = wek_channel_of(own, red_at), m = wek_channel_of(2 - own, red_at);
  WEK_GLOBAL const WEK_U16* p = vertical ? wek_colour_site(rgb, stride, x, wek_mirror_site(y - 1, gh))
                                         : wek_colour_site(rgb, stride, wek_mirror_site(x - 1, gw), y);
  WEK_GLOBAL const WEK_U16* q = vertical ? wek_colour_site(rgb, stride, x, wek_mirror_site(y + 1, gh))
                                         : wek_colour_site(rgb, stride, wek_mirror_site(x + 1, gw), y);
  WEK_GLOBAL WEK_U16* here = wek_colour_site(rgb, stride, x, y);
  const int sum = ((int)p[m] - (int)p[k]) + ((int)q[m] - (int)q[k]);
  here[m] = (WEK_U16)wek_clamp_site((float)here[k] + (float)sum / 2.0f, lo, hi);
}

#endif
