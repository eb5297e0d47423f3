/*
 * Reads and writes typed values in the driver's settings file, each access going through
 * SettingsFile::update on file_. The numeric reads share readNumber, which accepts "0x"
 * hexadecimal or decimal text, clamps it to 32 bits and writes the normalised text back, so every
 * key read ends up present in a canonical form; readBool does the same with "1"/"0". Writes store
 * decimal text or "1"/"0" and return update's result.
 */
#include "driver_settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "wek/platform/paths.h"

namespace wek::ipsetup {
namespace {

// Upper-case digits after a lower-case prefix: 255 becomes "0xFF", the form readNumber stores
// back.
std::string upperHex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// The leading numeric part; 0 when there is none, clamped to the 32-bit range.
std::uint32_t parseDecimal(const std::string& text, bool isSigned) {
  errno = 0;
  if (isSigned) {
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    // e.g. "-5" gives -5, returned as 0xFFFFFFFB for readInt to cast back; "99999999999" gives
    // 2147483647; text without digits gives 0.
    v = std::clamp<long long>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
  }
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  // strtoull would accept a minus sign and negate the value, so unsigned text starting with '-'
  // reads as 0 instead; "-1" is 0, not 4294967295.
  if (*p == '-') return 0;
  const unsigned long long v = std::strtoull(p, nullptr, 10);
  return static_cast<std::uint32_t>(std::min<unsigned long long>(v, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t parseHex(const std::string& digits) {
  // Parsing stops at the first non-hex character, so "0xzz" reads 0; "0x1FFFFFFFF" clamps to
  // 0xFFFFFFFF.
  const unsigned long long v = std::strtoull(digits.c_str(), nullptr, 16);
  return static_cast<std::uint32_t>(std::min<unsigned long long>(v, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::filesystem::path driverSettingsPath() {
  // The folder is made when missing and the file is created empty, so later updates always find a
  // file.
  const auto path = platform::wek_folder(/*create=*/true) / gvlink::kSettingsFileName;
  ifdrv::SettingsFile(path).createIfMissing();
  return path;
}

std::uint32_t DriverSettings::readNumber(const std::string& section, const char* key, const std::string& fallback,
                                         bool isSigned) const {
  // The fallback is parsed up front, so it is the result should the update callback not run.
  std::uint32_t value = parseDecimal(fallback, isSigned);
  file_.update([&](ifdrv::SettingsDocument& doc) {
    const std::string text = doc.get(section.c_str(), key, fallback.c_str());
    // Only a lower-case "0x" prefix marks hex; "0X10" falls to the decimal branch and reads 0.
    if (text.size() >= 2 && text.compare(0, 2, "0x") == 0) {
      value = parseHex(text.substr(2));
      doc.set(section.c_str(), key, upperHex(value));
    } else {
      value = parseDecimal(text, isSigned);
      // Stores the value as parsed: "12abc" becomes "12", and readFlags turns "-3" into "0".
      doc.set(section.c_str(), key,
              isSigned ? std::to_string(static_cast<std::int32_t>(value)) : std::to_string(value));
    }
  });
  return value;
}

std::int32_t DriverSettings::readInt(const std::string& section, const char* key, std::int32_t fallback) const {
  return static_cast<std::int32_t>(readNumber(section, key, std::to_string(fallback), true));
}

std::uint32_t DriverSettings::readFlags(const std::string& section, const char* key, std::uint32_t fallback) const {
  return readNumber(section, key, std::to_string(fallback), false);
}

bool DriverSettings::readBool(const std::string& section, const char* key, bool fallback) const {
  bool value = fallback;
  file_.update([&](ifdrv::SettingsDocument& doc) {
    const std::string text = doc.get(section.c_str(), key, fallback ? "1" : "0");
    if (text == "0" || text == "1") {
      value = text == "1";
    } else if (text == "true" || text == "false") {
      value = text == "true";
    }
    // Unrecognised text such as "yes" keeps the fallback and is overwritten by it; "true" is
    // stored back as "1".
    doc.set(section.c_str(), key, value ? "1" : "0");
  });
  return value;
}

bool DriverSettings::write(const std::string& section, const char* key, const std::string& value) const {
  return file_.update([&](ifdrv::SettingsDocument& doc) { doc.set(section.c_str(), key, value); });
}

bool DriverSettings::writeULong(const std::string& section, const char* key, std::uint32_t value) const {
  return write(section, key, std::to_string(value));
}
bool DriverSettings::writeInt(const std::string& section, const char* key, std::int32_t value) const {
  return write(section, key, std::to_string(value));
}
bool DriverSettings::writeBool(const std::string& section, const char* key, bool value) const {
  return write(section, key, value ? "1" : "0");
}

}  // namespace wek::ipsetup
