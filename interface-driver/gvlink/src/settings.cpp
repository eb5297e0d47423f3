/*
 * Gives typed reads and writes of the interface drivers' settings file. Every operation is one
 * update call whose change lambda reads and writes the document. Reads write their value back in
 * normal form, so a missing key is stored with its fallback and odd spellings are rewritten.
 */
#include "settings.h"

#include <cstdio>
#include <string>

#include "wek/ifdrv/settings_file.h"
#include "wek/ifdrv/text.h"
#include "wek/logging/logging.h"

namespace wek::gvlink {
namespace {

using wek::ifdrv::SettingsDocument;
using wek::ifdrv::SettingsFile;

constexpr std::uint32_t kLogHandle = 9;

bool isHex(const std::string& text) { return text.size() >= 2 && text[0] == '0' && text[1] == 'x'; }

std::string hexText(std::uint32_t value, bool fixedWidth) {
  char text[16];
  // 255 gives "0x000000FF" at fixed width and "0xFF" otherwise; the 16-byte buffer holds the
  // longest form, 10 characters plus terminator.
  std::snprintf(text, sizeof text, fixedWidth ? "0x%08X" : "0x%X", value);
  return text;
}

bool update(const std::filesystem::path& file, const std::function<void(SettingsDocument&)>& change) {
  // Only failure is logged; the caller gets false.
  if (SettingsFile(file).update(change)) return true;
  log_printf(0x1, kLogHandle, "Error: Load ini file from %s", file.c_str());
  return false;
}

std::uint32_t readNumber(const std::filesystem::path& file, const char* section, const char* key,
                         std::uint32_t fallback, bool fixedWidth) {
  // Preset so the fallback is the answer when the change is not applied.
  std::uint32_t value = fallback;
  update(file, [&](SettingsDocument& doc) {
    // The fallback, in decimal, is the default text, so a missing key reads as the fallback.
    const std::string text = doc.get(section, key, std::to_string(fallback).c_str());
    // Text parseLogMask rejects reads as 0, and that 0 is what is written back.
    value = wek::ifdrv::parseLogMask(text).value_or(0);
    doc.set(section, key, isHex(text) ? hexText(value, fixedWidth) : std::to_string(value));
  });
  return value;
}

}  // namespace

std::uint32_t readIniUInt(const std::filesystem::path& file, const char* section, const char* key,
                          std::uint32_t fallback) {
  return readNumber(file, section, key, fallback, /*fixedWidth=*/true);
}

std::uint32_t readIniFlags(const std::filesystem::path& file, const char* section, const char* key,
                           std::uint32_t fallback) {
  return readNumber(file, section, key, fallback, /*fixedWidth=*/false);
}

bool readIniBool(const std::filesystem::path& file, const char* section, const char* key) {
  // Preset true, and a missing key defaults to "1".
  bool value = true;
  update(file, [&](SettingsDocument& doc) {
    const std::string text = wek::ifdrv::toLower(doc.get(section, key, "1"));
    // Any other text, such as "yes" or "2", counts as true and is rewritten as "1".
    value = !(text == "0" || text == "false");
    doc.set(section, key, value ? "1" : "0");
  });
  return value;
}

bool writeIniUInt(const std::filesystem::path& file, const char* section, const char* key,
                  std::uint32_t value) {
  return update(file, [&](SettingsDocument& doc) { doc.set(section, key, std::to_string(value)); });
}

void deleteIniKey(const std::filesystem::path& file, const char* section, const char* key) {
  update(file, [&](SettingsDocument& doc) { doc.remove(section, key); });
}

}  // namespace wek::gvlink
