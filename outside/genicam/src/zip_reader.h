// Extraction of the description file from a zip archive (in memory or on disk).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GenApi::detail {

// Returns the first ".xml" member of the archive (or its first member when none ends in
// ".xml"). Throws RuntimeException when the archive cannot be read or the member unpacks to
// more than kMaxDescriptionBytes.
std::string unzipDescription(const uint8_t* data, size_t size);

bool looksLikeZip(const uint8_t* data, size_t size);

}  // namespace GenApi::detail
