// The driver's settings file "tq5_gvlink_param.ini": one section per network adapter
// (named by its adapter key) and two of the driver's own. Each operation is one locked
// read-modify-write of the whole file through the interface drivers' settings file, which
// the IP set-up program shares: a file that could not be read is never overwritten (the
// operation then answers with its default), a missing file is created with the keys used.
#pragma once

#include <cstdint>
#include <filesystem>

#include "wek/gvlink/settings_keys.h"

namespace wek::gvlink {

// A value that begins with "0x" is hexadecimal (written back as "0x" and eight upper-case
// digits), any other decimal; text that is no number reads as 0.
std::uint32_t readIniUInt(const std::filesystem::path& file, const char* section, const char* key,
                          std::uint32_t fallback);
// Like readIniUInt, but hexadecimal is written back without leading zeros.
std::uint32_t readIniFlags(const std::filesystem::path& file, const char* section, const char* key,
                           std::uint32_t fallback);
// "0"/"1", else "true"/"false" (any case), else true; written back as "0" or "1".
bool readIniBool(const std::filesystem::path& file, const char* section, const char* key);
// Writes the value in decimal; false when the file could not be read or saved.
bool writeIniUInt(const std::filesystem::path& file, const char* section, const char* key,
                  std::uint32_t value);
// Deletes the key (and the section when it is left empty) and saves the file.
void deleteIniKey(const std::filesystem::path& file, const char* section, const char* key);

}  // namespace wek::gvlink
