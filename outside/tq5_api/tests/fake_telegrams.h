// Answers of the fake driver's camera, built by the fake driver and by the tests that replace
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace tq5test::fake {

using Fields = std::initializer_list<std::pair<std::size_t, std::uint16_t>>;

// An answer to `code`, `size` bytes, with 16-bit fields at their offsets; `seal` false leaves
// the checksum 0.
inline std::vector<std::uint8_t> answer(std::uint16_t code, std::uint16_t size, Fields fields, bool seal = true) {
  std::vector<std::uint8_t> t(size, 0);
  auto put = [&](std::size_t o, std::uint16_t v) {
    t[o] = static_cast<std::uint8_t>(v);
    t[o + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put(0, static_cast<std::uint16_t>(code | 0x80));
  put(2, size);
  for (auto [o, v] : fields) put(o, v);
  if (seal) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) sum = static_cast<std::uint8_t>(sum + t[i]);
    t.back() = sum;
  }
  return t;
}

// The description of the fake camera (64 x 32, 16 bits, 1 us .. 1 s exposure), with some
// fields replaced.
inline std::vector<std::uint8_t> description(Fields changed = {}) {
  std::vector<std::pair<std::size_t, std::uint16_t>> fields = {{8, 64}, {10, 32}, {12, 64}, {14, 32}, {16, 16},
                                                               {26, 1}, {28, 1},  {70, 1000}, {74, 1000}};
  fields.insert(fields.end(), changed.begin(), changed.end());
  std::vector<std::uint8_t> t = answer(0x0111, 153, {}, false);
  for (auto [o, v] : fields) {
    t[o] = static_cast<std::uint8_t>(v);
    t[o + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < t.size(); ++i) sum = static_cast<std::uint8_t>(sum + t[i]);
  t.back() = sum;
  return t;
}

}  // namespace tq5test::fake
