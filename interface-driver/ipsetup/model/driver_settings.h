// The GigE driver's settings file as the set-up program edits it: each read stores the
// value it used (its default when the key was missing) and each write replaces one key, all
// through the driver's locked read-modify-write, so a driver opening a camera at the same
// time never sees half a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "wek/gvlink/settings_keys.h"
#include "wek/ifdrv/settings_file.h"

namespace wek::ipsetup {

using gvlink::kKeyFlags;
using gvlink::kKeyMultiCameraSync;
using gvlink::kKeyPacketDelay;
using gvlink::kKeyResendPercent;
using gvlink::kSectionCamSync;
inline constexpr const char* kKeyHeartbeat = gvlink::kKeyHeartbeatTimeout;
inline constexpr std::uint32_t kFlagSynchronised = 0x10;
inline constexpr std::int32_t kDefaultPacketDelay = 4000;
inline constexpr std::int32_t kDefaultResendPercent = 30;
inline constexpr std::int32_t kDefaultHeartbeatMs = 12000;

// The driver's settings file in the "wek" folder; the folder and an empty file are made
// when missing.
std::filesystem::path driverSettingsPath();

class DriverSettings {
 public:
  explicit DriverSettings(std::filesystem::path path) : file_(std::move(path)) {}
  const std::filesystem::path& path() const { return file_.path(); }

  // A value beginning "0x" is hexadecimal and is stored back as "0x" and upper-case
  // digits; any other is decimal (its leading numeric part, 0 when none).
  std::int32_t readInt(const std::string& section, const char* key, std::int32_t fallback) const;
  std::uint32_t readFlags(const std::string& section, const char* key, std::uint32_t fallback) const;
  // "1"/"0", or the words true/false; anything else is the default. Stored as "1" or "0".
  bool readBool(const std::string& section, const char* key, bool fallback) const;

  bool writeULong(const std::string& section, const char* key, std::uint32_t value) const;
  bool writeInt(const std::string& section, const char* key, std::int32_t value) const;
  bool writeBool(const std::string& section, const char* key, bool value) const;

 private:
  std::uint32_t readNumber(const std::string& section, const char* key, const std::string& fallback,
                           bool isSigned) const;
  bool write(const std::string& section, const char* key, const std::string& value) const;

  ifdrv::SettingsFile file_;
};

}  // namespace wek::ipsetup
