// The camera name table: a display name per camera type (row = type >> 8, column =
// (type >> 4) & 0xF), kept in the per-user settings store below "Software\WEK\TQ5 WEKCamInfo"
// as values "%d_%d" whose bytes have their two 4-bit halves exchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace wek::campanel {

inline constexpr int kNameRows = 9, kNameColumns = 7;
inline constexpr std::size_t kMaxNameLength = 29;

struct CameraNames {
  std::array<std::array<std::string, kNameColumns>, kNameRows> table;
  bool force_name = false;  // "ForceName" 1: the table name replaces the camera's own

  // The table entry of a camera type, or null for a type outside the table.
  const std::string* entry(std::uint16_t camera_type) const;
};

CameraNames default_camera_names();
// Reads the table from the store; entries missing there take their default and, unless
// "Valid" is set, are written back.
CameraNames load_camera_names();

// The stored form of a name and back: each byte with its 4-bit halves exchanged.
std::string swap_nibbles(std::string text);

}  // namespace wek::campanel
