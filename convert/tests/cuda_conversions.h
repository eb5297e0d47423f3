// Conversions through the exports for the CUDA tests: every output kind by one call, and the
// same object's result on the CPU frame to compare with.
#pragma once

#include <cstring>
#include <vector>

#include "gpu_compare.h"

namespace wek::develop::test {

enum class Out { grey8, grey24, grey32, pseudo32, rgb24, rgb32, rgb48 };

inline bool colour_output(Out k) { return k == Out::rgb24 || k == Out::rgb32 || k == Out::rgb48; }

// Converts into `out` (the bytes of the output, 16-bit samples included); the result code.
inline std::uint32_t convert(WEK_HANDLE o, Out kind, int flags, int w, int h, const std::vector<std::uint16_t>& raw,
                             std::vector<std::uint8_t>& out) {
  const bool wide = kind == Out::grey32 || kind == Out::pseudo32 || kind == Out::rgb32;
  const int bytes = kind == Out::grey8 ? 1 : wide ? 4 : 3;
  out.assign(output_size(w, h, bytes) * (kind == Out::rgb48 ? 2 : 1), 0xCD);
  const int f = flags | (wide ? static_cast<int>(WEK_CONVERT_OUTPUT32) : 0);
  switch (kind) {
    case Out::grey8: return api().WEK_Convert16TO8(o, f, 0, w, h, raw.data(), out.data());
    case Out::grey24:
    case Out::grey32: return api().WEK_Convert16TO24(o, f, 0, w, h, raw.data(), out.data());
    case Out::pseudo32: return api().WEK_Convert16TOPSEUDO(o, f, 0, w, h, raw.data(), out.data());
    case Out::rgb24:
    case Out::rgb32: return api().WEK_Convert16TOCOL(o, f, 0, w, h, raw.data(), out.data());
    case Out::rgb48: {
      std::vector<std::uint16_t> words(out.size() / 2, 0xCDCD);
      const std::uint32_t rc = api().WEK_Convert16TOCOL16(o, f, 0, w, h, raw.data(), words.data());
      std::memcpy(out.data(), words.data(), out.size());
      return rc;
    }
  }
  return 0;
}

inline std::uint32_t convert(const Object& o, Out kind, int flags, int w, int h, const std::vector<std::uint16_t>& raw,
                             std::vector<std::uint8_t>& out) {
  return convert(o.get(), kind, flags, w, h, raw, out);
}

// A colour sensor with a non-trivial colour matrix.
inline WEK_SensorInfo colour_sensor(int bits, std::uint32_t flags = 0) {
  WEK_SensorInfo s = sensor(bits, flags | 1);
  const double m[9] = {0.9543, 0.0608, -0.0149, -0.2081, 1.3253, -0.105, 0.0592, -0.3834, 1.3459};
  std::memcpy(s.dColorMatrix, m, sizeof m);
  return s;
}

// The object type an output kind is converted by.
inline int object_type(Out k) {
  if (k == Out::rgb48) return WEK_COLOR16_CONVERT;
  return colour_output(k) ? WEK_COLOR_CONVERT : WEK_BW_CONVERT;
}

}  // namespace wek::develop::test
