/*
 * Builds the camera name table from built-in defaults overlaid with the per-user settings store,
 * writing missing entries back in their stored nibble-swapped form.
 */
#include "camera_names.h"

#include <cstdio>
#include <vector>

#include "wek/platform/registry.h"

namespace wek::campanel {
namespace {

constexpr const char* kKey = "Software\\WEK\\TQ5 WEKCamInfo";
constexpr std::size_t kMaxStoredBytes = 100;

}  // namespace

const std::string* CameraNames::entry(std::uint16_t camera_type) const {
  // Bits 8 and up give the row and bits 4 to 7 the column; the low 4 bits are ignored. For
  // example, type 0x0220 is row 2, column 2.
  const int row = camera_type >> 8, column = (camera_type >> 4) & 0xF;
  if (row >= kNameRows || column >= kNameColumns) return nullptr;
  return &table[row][column];
}

CameraNames default_camera_names() {
  CameraNames names;
  for (auto& row : names.table) row.fill("camera");
  names.table[1][0] = "T584 vr";
  names.table[2][0] = "K926";
  names.table[2][2] = "M742";
  names.table[2][4] = "N591";
  names.table[2][6] = "P268";
  names.table[8][0] = "QZD";
  return names;
}

// Applying it twice restores the text, so the same function stores and reads names; for example,
// byte 0x41 is stored as 0x14.
std::string swap_nibbles(std::string text) {
  for (char& c : text) {
    const auto b = static_cast<unsigned char>(c);
    c = static_cast<char>(((b & 0x0F) << 4) | (b >> 4));
  }
  return text;
}

CameraNames load_camera_names() {
  CameraNames names = default_camera_names();
  platform::RegistryKey key(kKey);
  const std::optional<std::uint32_t> valid = key.get_number("Valid");
  // Missing entries are written back only while "Valid" is missing or 0.
  const bool write_back = !(valid && *valid != 0);
  names.force_name = key.get_number("ForceName").value_or(0) == 1;
  for (int row = 0; row < kNameRows; ++row) {
    for (int column = 0; column < kNameColumns; ++column) {
      char value[16];
      std::snprintf(value, sizeof value, "%d_%d", row, column);
      std::string& name = names.table[row][column];
      if (const auto stored = key.get_bytes(value)) {
        // At most 100 stored bytes are used; after the swap the name ends at the first zero byte,
        // and it is then cut to kMaxNameLength characters below.
        const std::size_t n = std::min(stored->size(), kMaxStoredBytes);
        std::string text = swap_nibbles(std::string(stored->begin(), stored->begin() + static_cast<std::ptrdiff_t>(n)));
        name = text.substr(0, text.find('\0'));
      } else if (write_back) {
        const std::string swapped = swap_nibbles(name);
        key.set_bytes(value, std::vector<std::uint8_t>(swapped.begin(), swapped.end()));
      }
      if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
    }
  }
  return names;
}

}  // namespace wek::campanel
