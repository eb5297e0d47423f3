// Bayer phases: the colour of each raw position and the raw histogram it is counted in.
#pragma once

#include "../demosaic_pixel.h"
#include "counting.h"

namespace wek_cuda {

enum : int { kRed = 0, kGreen = 1, kBlue = 2 };

// Colour of the position (x, y) for Bayer code 0 RGGB, 1 GRBG, 2 GBRG, 3 BGGR.
WEK_PIXEL int bayer_colour(int code, int x, int y) {
  const int layouts[4][4] = {{kRed, kGreen, kGreen, kBlue},
                             {kGreen, kRed, kBlue, kGreen},
                             {kGreen, kBlue, kRed, kGreen},
                             {kBlue, kGreen, kGreen, kRed}};
  return layouts[code & 3][(y & 1) * 2 + (x & 1)];
}

// The raw histogram of a position: 0 red, 1 green in red rows, 2 green in blue rows, 3 blue.
WEK_PIXEL int raw_histogram_of(int code, int x, int y) {
  const int c = bayer_colour(code, x, y);
  if (c == kRed) return 0;
  if (c == kBlue) return 3;
  return (y & 1) == wek_red_row_parity(code) ? 1 : 2;
}

struct RawHistograms {
  int* bins[4];
  u8 leave_out;
};

// Counts the sample v of the image's position (x, y) once, unless it lies in the left-out area.
template <class Count>
WEK_PIXEL void count_raw(const RawHistograms* hist, int code, int x, int y, int v) {
  if (!hist || left_out(x, y, hist->leave_out)) return;
  Count count;
  count(hist->bins[raw_histogram_of(code, x, y)] + v);
}

}  // namespace wek_cuda
