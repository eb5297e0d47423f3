// The program cache: built program binaries in a per-user folder, one file per vendor kind,
// device and driver version, so a start with an unchanged program text only loads them.
//
// File layout (little-endian 32-bit numbers): program hash, n (binaries, one per device), the
// origin (a CRC-32 of the device, driver and program text the binaries were built for), then n
// times {stored length s, binary length u, CRC-32 of the binary's u bytes, s stored bytes}. The
// first GPU kind stores each binary as one zlib stream, the other kinds store it raw (s = u).
// The runtime takes a binary on trust, and a damaged one can crash it: every length is checked
// against the file and every binary against its checksum before it is handed over.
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
  std::uint32_t origin = 0;
  std::vector<Binary> binaries;
};

// The origin of binaries built from `text` for a device and driver.
std::uint32_t cache_origin(const std::string& device, const std::string& driver, const std::string& text);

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
// The contents; nullopt when a size does not fit the file or the bounds, a stream is damaged or
// a binary does not match its checksum.
std::optional<CacheContents> decode_cache(int vendor_kind, const std::vector<unsigned char>& file);

// The bytes of a cache file, or nullopt when it is missing, not a regular file of this user
// with no access for others, or larger than the bound. Whatever is in the file's place is
// looked at before it is opened, and opened without waiting, so a FIFO there cannot block.
std::optional<std::vector<unsigned char>> read_cache_file(const std::filesystem::path& file);
// Writes the file whole or not at all (mode 0600, folder 0700); false on failure.
bool write_cache_file(const std::filesystem::path& file, const std::vector<unsigned char>& bytes);

// Binaries this process built but could not store: used in place of the file for the rest of
// the process, so a file that could not be replaced is never read again.
void keep_in_memory(const std::filesystem::path& file, const CacheContents& contents);
void forget_in_memory(const std::filesystem::path& file);
std::optional<CacheContents> kept_in_memory(const std::filesystem::path& file);

// Whether a miss of this file is logged now: true once per file and process.
bool first_miss_of(const std::filesystem::path& file);

}  // namespace wek::develop
