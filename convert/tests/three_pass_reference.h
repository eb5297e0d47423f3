// A plain host version of the three-pass demosaic (directional filtering with a posteriori
// decision), written from its equations, to check the device's kernels against.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace wek::develop::test {

// Output of three_pass_reference: rgb holds three 16-bit samples per pixel in row order, 3 * w * h
// values. Each of the four histograms has 65536 counts indexed by the raw sample value, not by the
// demosaicked one.
struct ThreePassResult {
  std::vector<std::uint16_t> rgb;                  // w x h pixels of red, green, blue
  std::array<std::vector<std::int32_t>, 4> hist;   // raw counts: red, green by red, green by blue, blue
};

// Builds a padded copy of the mosaic, then runs three passes over every grid site. The first puts
// green at red and blue sites from the smoother direction, the second puts red and blue at green
// sites, and the third adds the missing colour at red and blue sites. The image part of the grid
// is then copied out and the raw samples are counted. code & 3 picks the layout; layout 0 has red
// at the top-left site.
inline ThreePassResult three_pass_reference(const std::vector<std::uint16_t>& raw, int w, int h, int code) {
  static const int kLayouts[4][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
  auto colour = [&](int x, int y) { return kLayouts[code & 3][(y & 1) * 2 + (x & 1)]; };
  // gw rounds w + 4 down to an even count, so an odd width gets two border columns on the left and
  // one on the right: w = 7 gives gw = 10, and grid column 9 repeats raw column 5.
  const int gw = (w + 4) & ~1, gh = h + 4;
  // The grid: image 2 sites in, border rows and columns repeating those of the same colour.
  auto source = [](int g, int n) { return g < 2 ? g : (g >= n + 2 ? g - 4 : g - 2); };
  std::vector<float> s(static_cast<std::size_t>(gw) * gh);
  for (int y = 0; y < gh; ++y)
    for (int x = 0; x < gw; ++x) s[y * gw + x] = raw[source(y, h) * w + source(x, w)];
  // Beyond the grid, positions mirror about its edge sites, which keeps their Bayer colour.
  auto mirror = [](int v, int n) {
    // Reflection with period 2 * (n - 1): for n = 10, v = -1 maps to 1 and v = 11 to 7. Both keep
    // the parity of v, so the site keeps its colour.
    const int period = 2 * (n - 1);
    int m = v % period;
    if (m < 0) m += period;
    return m < n ? m : period - m;
  };
  auto S = [&](int x, int y) { return s[mirror(y, gh) * gw + mirror(x, gw)]; };
  // Green is estimated from the left and right neighbours plus a quarter of the centre colour's
  // second difference; gv_ is the same along the column, and dh and dv give the centre value minus
  // these estimates.
  auto gh_ = [&](int x, int y) { return (S(x - 1, y) + S(x + 1, y)) / 2.0f + (2.0f * S(x, y) - S(x - 2, y) - S(x + 2, y)) / 4.0f; };
  auto gv_ = [&](int x, int y) { return (S(x, y - 1) + S(x, y + 1)) / 2.0f + (2.0f * S(x, y) - S(x, y - 2) - S(x, y + 2)) / 4.0f; };
  auto dh = [&](int x, int y) { return S(x, y) - gh_(x, y); };
  auto dv = [&](int x, int y) { return S(x, y) - gv_(x, y); };
  auto clamp16 = [](float v) { return v < 0 ? 0 : v > 65535 ? 65535 : static_cast<int>(v); };

  std::vector<std::array<int, 3>> c(static_cast<std::size_t>(gw) * gh);
  std::vector<int> map(c.size());
  for (int y = 0; y < gh; ++y)
    for (int x = 0; x < gw; ++x) {
      const int v = static_cast<int>(S(x, y));
      auto& px = c[y * gw + x];
      if (colour(x, y) == 1) {
        px = {v, v, v};
        continue;
      }
      // ch sums the changes of the horizontal colour difference along this row from x - 2 to x +
      // 4, and between x and x + 2 on the rows two above and two below; cv is its vertical
      // counterpart.
      const float ch = std::fabs(dh(x - 2, y) - dh(x, y)) + std::fabs(dh(x, y) - dh(x + 2, y)) +
                       std::fabs(dh(x + 2, y) - dh(x + 4, y)) + std::fabs(dh(x, y - 2) - dh(x + 2, y - 2)) +
                       std::fabs(dh(x, y + 2) - dh(x + 2, y + 2));
      const float cv = std::fabs(dv(x, y - 2) - dv(x, y)) + std::fabs(dv(x, y) - dv(x, y + 2)) +
                       std::fabs(dv(x, y + 2) - dv(x, y + 4)) + std::fabs(dv(x - 2, y) - dv(x - 2, y + 2)) +
                       std::fabs(dv(x + 2, y) - dv(x + 2, y + 2));
      // The map records the direction taken, 1 for vertical, so pass 3 can reuse it; on a tie the
      // horizontal estimate wins.
      map[y * gw + x] = cv < ch;
      // Both outer slots get the site's own value; pass 3 overwrites the slot of the colour the
      // site lacks.
      px = {v, clamp16(cv < ch ? gv_(x, y) : gh_(x, y)), v};
    }
  auto at = [&](int x, int y) -> std::array<int, 3>& { return c[mirror(y, gh) * gw + mirror(x, gw)]; };
  // Passes 2 and 3 on every site of the grid.
  for (int y = 0; y < gh; ++y)
    for (int x = 0; x < gw; ++x) {
      // Pass 2 reads only the pass-1 entries of red and blue sites, so it may write the green
      // sites in any order.
      if (colour(x, y) != 1) continue;
      const int g = at(x, y)[1];
      for (int k : {0, 2}) {
        // Red or blue comes from whichever pair of neighbours has that colour, left and right or
        // above and below, as green plus their mean colour difference.
        const bool in_row = colour(x - 1, y) == k;
        auto& p = in_row ? at(x - 1, y) : at(x, y - 1);
        auto& q = in_row ? at(x + 1, y) : at(x, y + 1);
        // For example, g = 100 with differences summing to -3 gives 98.5, truncated to 98.
        at(x, y)[k] = clamp16(static_cast<float>(g) + static_cast<float>((p[k] - p[1]) + (q[k] - q[1])) / 2.0f);
      }
    }
  for (int y = 0; y < gh; ++y)
    for (int x = 0; x < gw; ++x) {
      const int k = colour(x, y);
      if (k == 1) continue;
      // m is the missing colour, red for a blue site and blue for a red one. The neighbours are
      // green sites whose three slots pass 2 has filled, so this pass must come after it.
      const int m = 2 - k;
      const bool vertical = map[y * gw + x] != 0;
      auto& p = vertical ? at(x, y - 1) : at(x - 1, y);
      auto& q = vertical ? at(x, y + 1) : at(x + 1, y);
      at(x, y)[m] = clamp16(static_cast<float>(at(x, y)[k]) + static_cast<float>((p[m] - p[k]) + (q[m] - q[k])) / 2.0f);
    }

  ThreePassResult r;
  r.rgb.resize(static_cast<std::size_t>(w) * h * 3);
  for (auto& hist : r.hist) hist.assign(65536, 0);
  int red_pos = 0;
  while (kLayouts[code & 3][red_pos] != 0) ++red_pos;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < 3; ++k) r.rgb[3 * (static_cast<std::size_t>(y) * w + x) + k] = static_cast<std::uint16_t>(at(x + 2, y + 2)[k]);
      const int col = colour(x, y);
      // red_pos >> 1 is the row parity of red: green sites in red's rows count in histogram 1, and
      // those in blue's rows count in histogram 2.
      const int which = col == 0 ? 0 : col == 2 ? 3 : ((y & 1) == (red_pos >> 1) ? 1 : 2);
      ++r.hist[which][raw[static_cast<std::size_t>(y) * w + x]];
    }
  return r;
}

}  // namespace wek::develop::test
