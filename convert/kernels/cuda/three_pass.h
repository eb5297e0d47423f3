// The three-pass demosaic (directional filtering with a posteriori decision) on the bordered
// grid of w' x h' sites that holds the Bayer image 2 sites in from the left and the top.
// Pass 1 reads the bordered Bayer image through a sampler (a texture on the device, nearest
// edge sample outside the grid) and gives every red or blue site a green along the
// direction of least change, recorded in the direction map; pass 2 gives green sites red
// and blue from their neighbours' colour differences; pass 3 gives red and blue sites the
// missing colour along the recorded direction. The colour image holds blue, green, red per
// site, rows `stride` samples apart. One thread per site.
#pragma once

#include <math.h>

#include "bayer.h"

namespace wek_cuda {

// clamp(v): lo below it, hi above it, else v truncated toward zero.
WEK_PIXEL int clamp_site(float v, int lo, int hi) {
  if (v < static_cast<float>(lo)) return lo;
  if (v > static_cast<float>(hi)) return hi;
  return static_cast<int>(v);
}

// Index of a colour (kRed, kGreen, kBlue) in a site's blue, green, red.
WEK_PIXEL int channel_of(int colour) { return 2 - colour; }

template <class Sampler>
struct BayerGrid {
  Sampler s;
  WEK_PIXEL float at(int x, int y) const { return static_cast<float>(s.at(x, y)); }
  WEK_PIXEL float green_h(int x, int y) const {
    return (at(x - 1, y) + at(x + 1, y)) / 2.0f + (2.0f * at(x, y) - at(x - 2, y) - at(x + 2, y)) / 4.0f;
  }
  WEK_PIXEL float green_v(int x, int y) const {
    return (at(x, y - 1) + at(x, y + 1)) / 2.0f + (2.0f * at(x, y) - at(x, y - 2) - at(x, y + 2)) / 4.0f;
  }
  WEK_PIXEL float diff_h(int x, int y) const { return at(x, y) - green_h(x, y); }
  WEK_PIXEL float diff_v(int x, int y) const { return at(x, y) - green_v(x, y); }
};

template <int Code, class Count, class Sampler>
WEK_PIXEL void dfpd_pass1(Thread t, u16* rgb, Sampler sampler, int gw, int gh, int stride, u8* map, int map_stride,
                          int lo, int hi, const RawHistograms* hist, int w) {
  int x, y;
  if (!pixel_of(t, gw, gh, x, y)) return;
  const BayerGrid<Sampler> g{sampler};
  const int v = sampler.at(x, y);
  u16* site = rgb + static_cast<unsigned long long>(y) * stride + 3 * static_cast<unsigned long long>(x);
  if (bayer_colour(Code, x, y) == kGreen) {
    site[0] = site[1] = site[2] = static_cast<u16>(v);
  } else {
    const float ch = fabsf(g.diff_h(x - 2, y) - g.diff_h(x, y)) + fabsf(g.diff_h(x, y) - g.diff_h(x + 2, y)) +
                     fabsf(g.diff_h(x + 2, y) - g.diff_h(x + 4, y)) +
                     fabsf(g.diff_h(x, y - 2) - g.diff_h(x + 2, y - 2)) +
                     fabsf(g.diff_h(x, y + 2) - g.diff_h(x + 2, y + 2));
    const float cv = fabsf(g.diff_v(x, y - 2) - g.diff_v(x, y)) + fabsf(g.diff_v(x, y) - g.diff_v(x, y + 2)) +
                     fabsf(g.diff_v(x, y + 2) - g.diff_v(x, y + 4)) +
                     fabsf(g.diff_v(x - 2, y) - g.diff_v(x - 2, y + 2)) +
                     fabsf(g.diff_v(x + 2, y) - g.diff_v(x + 2, y + 2));
    // Ties take the horizontal green.
    const bool vertical = cv < ch;
    map[static_cast<unsigned long long>(y) * map_stride + x] = vertical ? 1 : 0;
    site[0] = site[2] = static_cast<u16>(clamp_site(static_cast<float>(v), lo, hi));
    site[1] = static_cast<u16>(clamp_site(vertical ? g.green_v(x, y) : g.green_h(x, y), lo, hi));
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

WEK_PIXEL bool inner_site(const Thread& t, int gw, int gh, int& x, int& y) {
  return pixel_of(t, gw, gh, x, y) && x >= 1 && y >= 1 && x <= gw - 2 && y <= gh - 2;
}

// Pass 2: a green site's red and blue from the two neighbours that carry each (left and
// right when its row holds the colour, above and below otherwise).
template <int Code>
WEK_PIXEL void kernel_dfpd_2(Thread t, u16* rgb, int gw, int gh, int stride, int lo, int hi) {
  int x, y;
  if (!inner_site(t, gw, gh, x, y) || bayer_colour(Code, x, y) != kGreen) return;
  const auto site = [&](int sx, int sy) {
    return rgb + static_cast<unsigned long long>(sy) * stride + 3 * static_cast<unsigned long long>(sx);
  };
  u16* here = site(x, y);
  const int green = here[1];
  for (int colour = kRed; colour <= kBlue; colour += kBlue - kRed) {
    const int c = channel_of(colour);
    const bool in_row = bayer_colour(Code, x - 1, y) == colour;
    const u16* p = in_row ? site(x - 1, y) : site(x, y - 1);
    const u16* q = in_row ? site(x + 1, y) : site(x, y + 1);
    const int sum = (p[c] - p[1]) + (q[c] - q[1]);
    here[c] = static_cast<u16>(clamp_site(static_cast<float>(green) + static_cast<float>(sum) / 2.0f, lo, hi));
  }
}

// Pass 3: a red or blue site's missing colour from its two green neighbours along the
// direction pass 1 chose (above and below for 1, left and right for 0).
template <int Code>
WEK_PIXEL void kernel_dfpd_3(Thread t, u16* rgb, int gw, int gh, int stride, const u8* map, int map_stride, int lo,
                             int hi) {
  int x, y;
  if (!inner_site(t, gw, gh, x, y)) return;
  const int own = bayer_colour(Code, x, y);
  if (own == kGreen) return;
  const int k = channel_of(own), m = channel_of(2 - own);
  const auto site = [&](int sx, int sy) {
    return rgb + static_cast<unsigned long long>(sy) * stride + 3 * static_cast<unsigned long long>(sx);
  };
  const bool vertical = map[static_cast<unsigned long long>(y) * map_stride + x] != 0;
  const u16* p = vertical ? site(x, y - 1) : site(x - 1, y);
  const u16* q = vertical ? site(x, y + 1) : site(x + 1, y);
  u16* here = site(x, y);
  const int sum = (p[m] - p[k]) + (q[m] - q[k]);
  here[m] = static_cast<u16>(clamp_site(static_cast<float>(here[k]) + static_cast<float>(sum) / 2.0f, lo, hi));
}

}  // namespace wek_cuda
