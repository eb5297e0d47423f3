// Chroma filters on three-channel images: 3 x 3 means of colour differences, kept as
// three-row rings of horizontal sums so each pixel costs three additions per quantity.
// Neighbours outside the image repeat the border row or column.
#include <algorithm>

#include "colour_steps.h"

namespace wek::develop {
namespace {

inline std::uint16_t clamp16(std::int32_t v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 65535)); }

// Keeps, for `count` quantities, the horizontal 3-sums of the rows around the current one.
template <int count, typename Quantity>
class RowSums {
 public:
  RowSums(std::int32_t* const* ring, const std::uint16_t* src, int w, int h, Quantity q)
      : ring_(ring), src_(src), w_(w), h_(h), q_(q) {}

  // Makes sure the sums of rows i - 1 .. i + 1 (clamped) are in the rings.
  void advance(int i) {
    if (i == 0) {
      fill(0);
      if (h_ > 1) fill(1);
    } else if (i + 1 < h_) {
      fill(i + 1);
    }
  }
  // The 3 x 3 sum of quantity k around (i, j).
  std::int32_t sum(int k, int i, int j) const {
    const int up = std::max(i - 1, 0), down = std::min(i + 1, h_ - 1);
    return row(k, up)[j] + row(k, i)[j] + row(k, down)[j];
  }

 private:
  std::int32_t* row(int k, int y) const { return ring_[k] + static_cast<std::size_t>(y % 3) * w_; }
  void fill(int y) {
    const std::uint16_t* s = src_ + 3 * static_cast<std::size_t>(y) * w_;
    for (int k = 0; k < count; ++k) {
      std::int32_t* r = row(k, y);
      auto at = [&](int x) { return q_(s + 3 * static_cast<std::size_t>(std::clamp(x, 0, w_ - 1)), k); };
      for (int x = 0; x < w_; ++x) r[x] = at(x - 1) + at(x) + at(x + 1);
    }
  }

  std::int32_t* const* ring_;
  const std::uint16_t* src_;
  int w_, h_;
  Quantity q_;
};

}  // namespace

void color_lowpass_filter3x3(std::uint16_t* dst, const std::uint16_t* src, int w, int h, std::int32_t* const ring[2]) {
  // Differences of the outer channels to green (red and blue, or blue and red).
  auto difference = [](const std::uint16_t* p, int k) {
    return static_cast<std::int32_t>(p[k == 0 ? 0 : 2]) - p[1];
  };
  RowSums<2, decltype(difference)> sums(ring, src, w, h, difference);
  for (int i = 0; i < h; ++i) {
    sums.advance(i);
    for (int j = 0; j < w; ++j) {
      const std::size_t at = 3 * (static_cast<std::size_t>(i) * w + j);
      const std::int32_t c0 = src[at], c1 = src[at + 1], c2 = src[at + 2];
      const std::int32_t s1 = sums.sum(0, i, j) / 9, s2 = sums.sum(1, i, j) / 9;
      dst[at] = clamp16(c1 + s1);
      dst[at + 1] = clamp16((c0 + c2 - s1 - s2) / 2);
      dst[at + 2] = clamp16(c1 + s2);
    }
  }
}

void blurr_cr_cb(std::uint16_t* dst, const std::uint16_t* src, int w, int h, std::int32_t* const ring[3]) {
  // Chroma of each channel: half its distance from the pixel mean, around 128.
  auto chroma = [](const std::uint16_t* p, int k) {
    const std::int32_t t = (static_cast<std::int32_t>(p[0]) + p[1] + p[2]) / 3;
    return (static_cast<std::int32_t>(p[k]) - t) / 2 + 128;
  };
  RowSums<3, decltype(chroma)> sums(ring, src, w, h, chroma);
  for (int i = 0; i < h; ++i) {
    sums.advance(i);
    for (int j = 0; j < w; ++j) {
      const std::size_t at = 3 * (static_cast<std::size_t>(i) * w + j);
      const std::int32_t t = (static_cast<std::int32_t>(src[at]) + src[at + 1] + src[at + 2]) / 3;
      for (int k = 0; k < 3; ++k) dst[at + k] = clamp16(t + 2 * (sums.sum(k, i, j) / 9) - 256);
    }
  }
}

}  // namespace wek::develop
