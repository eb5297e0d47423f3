// The three-pass demosaic (directional filtering with a posteriori decision) on the bordered
// grid of w' x h' sites that holds the Bayer image 2 sites in from the left and the top.
// Pass 1 reads the bordered Bayer image through a sampler (a texture on the device) at
// positions mirrored into the grid (demosaic_pixel.h) and gives every red or blue site a
// green along the direction of least change, recorded in the direction map; pass 2 gives
// green sites red and blue from their neighbours' colour differences; pass 3 gives red and
// blue sites the missing colour along the recorded direction. The colour image holds blue,
// green, red per site, rows `stride` samples apart. One thread per site.
#pragma once

#include "bayer.h"

namespace wek_cuda {

// The colour image holds blue, green, red: red is the third sample of a site.
constexpr int kRedAt = 2;

template <int Code, class Count, class Sampler>
WEK_PIXEL void dfpd_pass1(Thread t, u16* rgb, Sampler sampler, int gw, int gh, int stride, u8* map, int map_stride,
                          int lo, int hi, const RawHistograms* hist, int w) {
  int x, y;
  if (!pixel_of(t, gw, gh, x, y)) return;
  const int v = sampler.at(x, y);
  u16* site = wek_colour_site(rgb, stride, x, y);
  if (bayer_colour(Code, x, y) == kGreen) {
    site[0] = site[1] = site[2] = static_cast<u16>(v);
  } else {
    float lines[6 * WEK_LINE_SAMPLES];
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < WEK_LINE_SAMPLES; ++k) {
        int sx, sy;
        wek_line_site(x, y, gw, gh, j, k, &sx, &sy);
        lines[j * WEK_LINE_SAMPLES + k] = static_cast<float>(sampler.at(sx, sy));
      }
    float green;
    const int vertical = wek_three_pass_green(lines, &green);
    map[static_cast<unsigned long long>(y) * map_stride + x] = static_cast<u8>(vertical);
    site[0] = site[2] = static_cast<u16>(wek_clamp_site(static_cast<float>(v), lo, hi));
    site[1] = static_cast<u16>(wek_clamp_site(green, lo, hi));
  }
  // Image sites only: columns 2 .. w + 1, rows 2 .. h + 1 of the grid.
  if (hist && x >= 2 && x < w + 2 && y >= 2 && y < gh - 2) count_raw<Count>(hist, Code, x - 2, y - 2, v);
}

// Pass 1 without histograms.
template <int Code, class Sampler>
WEK_PIXEL void kernel_dfpd_1(Thread t, u16* rgb, Sampler sampler, int gw, int gh, int stride, u8* map,
                             int map_stride, int lo, int hi) {
  dfpd_pass1<Code, PlainCount>(t, rgb, sampler, gw, gh, stride, map, map_stride, lo, hi, nullptr, 0);
}

// Pass 1 counting every image site's raw sample; `w` is the image's width (w' is the same
// for an odd width and the even one above it, so it cannot tell where the image ends).
template <int Code, class Count, class Sampler>
WEK_PIXEL void kernel_dfpd_1_h(Thread t, u16* rgb, Sampler sampler, int gw, int gh, int stride, u8* map,
                               int map_stride, int lo, int hi, int* h1, int* h2, int* h3, int* h4, u8 leave_out,
                               int w) {
  const RawHistograms hist{{h1, h2, h3, h4}, leave_out};
  const int image_w = w < gw - 3 ? (w > 0 ? w : 0) : gw - 3;
  dfpd_pass1<Code, Count>(t, rgb, sampler, gw, gh, stride, map, map_stride, lo, hi, &hist, image_w);
}

// Pass 2: a green site's red and blue from the two neighbours that carry each (left and
// right when its row holds the colour, above and below otherwise). Every site of the grid.
template <int Code>
WEK_PIXEL void kernel_dfpd_2(Thread t, u16* rgb, int gw, int gh, int stride, int lo, int hi) {
  int x, y;
  if (pixel_of(t, gw, gh, x, y)) wek_three_pass_fill_green_site(rgb, stride, gw, gh, x, y, Code, kRedAt, lo, hi);
}

// Pass 3: a red or blue site's missing colour from its two green neighbours along the
// direction pass 1 chose (above and below for 1, left and right for 0). Every site.
template <int Code>
WEK_PIXEL void kernel_dfpd_3(Thread t, u16* rgb, int gw, int gh, int stride, const u8* map, int map_stride, int lo,
                             int hi) {
  int x, y;
  if (!pixel_of(t, gw, gh, x, y)) return;
  const int vertical = map[static_cast<unsigned long long>(y) * map_stride + x] != 0;
  wek_three_pass_fill_outer_site(rgb, stride, gw, gh, x, y, Code, kRedAt, vertical, lo, hi);
}

}  // namespace wek_cuda
