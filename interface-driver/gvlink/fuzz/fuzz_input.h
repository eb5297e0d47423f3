// Reads a fuzz input front to back: single bytes, little-endian words and length-prefixed
// chunks (a 16-bit length, then that many bytes or what is left). Reading past the end gives
// zeros and empty chunks, so every input is a valid script.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace wek::gvlink::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data, size) {}
  bool empty() const { return at_ >= data_.size(); }
  std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  std::uint32_t u32() { return u16() | (std::uint32_t{u16()} << 16); }
  std::span<const std::uint8_t> chunk() {
    const std::size_t want = u16();
    const std::size_t take = std::min(want, data_.size() - std::min(at_, data_.size()));
    const auto c = data_.subspan(std::min(at_, data_.size()), take);
    at_ += take;
    return c;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
};

}  // namespace wek::gvlink::fuzz
