// The program cache: built program binaries in a per-user folder, one file per vendor kind,
// device and driver version, so a start with an unchanged program text only loads them.
//
// File layout (little-endian 32-bit numbers): program hash, n (binaries, one per device),
// then for the CPU and second GPU kinds the binary itself when n = 1, else n times {size,
// bytes}; for the first GPU kind n times {compressed length c, inflated length u, c bytes of
// one zlib stream}.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wek::develop {

using Binary = std::vector<unsigned char>;

struct CacheContents {
  std::uint32_t hash = 0;
  std::vector<Binary> binaries;
};

// Bounds on what a cache file may claim.
constexpr std::size_t kMaxCacheFileBytes = 256u << 20;
constexpr std::size_t kMaxBinaryBytes = 128u << 20;
constexpr std::uint32_t kMaxBinaries = 64;

// $XDG_CACHE_HOME/wek, else ~/.cache/wek.
std::filesystem::path program_cache_folder();
// The file of a vendor kind, device and driver version inside the folder.
std::filesystem::path program_cache_file(int vendor_kind, const std::string& device, const std::string& driver);

// The file's bytes in the layout of `vendor_kind`; empty when a binary cannot be compressed.
std::vector<unsigned char> encode_cache(int vendor_kind, const CacheContents& contents);
// The stored hash and count alone; nullopt when shorter than the header.
std::optional<std::pair<std::uint32_t, std::uint32_t>> cache_header(const std::vector<unsigned char>& file);
// The contents; nullopt when a size does not fit the file or the bounds, or a stream is damaged.
std::optional<CacheContents> decode_cache(int vendor_kind, const std::vector<unsigned char>& file);

// The bytes of a cache file, or nullopt when it is missing, not a regular file of this user
// with no access for others, or larger than the bound.
std::optional<std::vector<unsigned char>> read_cache_file(const std::filesystem::path& file);
// Writes the file whole or not at all (mode 0600, folder 0700); false on failure.
bool write_cache_file(const std::filesystem::path& file, const std::vector<unsigned char>& bytes);

}  // namespace wek::develop
