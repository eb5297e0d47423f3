/*
 * Keeps compiled OpenCL program binaries on disk, one file per device kind, device and driver, and
 * keeps decoded copies in a process-wide map. A file holds a header (hash, binary count, origin
 * CRC) and then, for each binary, its stored length, size, CRC and bytes. Only the NVIDIA kind is
 * zlib-compressed. decode_cache checks every length and CRC and rejects trailing bytes.
 * read_cache_file accepts only a regular file owned by the effective user with no group or other
 * permissions. write_cache_file writes a temporary file and renames it into place.
 */
#include "opencl_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "opencl_env.h"

namespace wek::develop {
namespace {

// Appends low byte first, e.g. 0x01020304 becomes 04 03 02 01.
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

// Reads little-endian numbers and byte runs, refusing to go past the end.
class Reader {
 public:
  explicit Reader(const std::vector<unsigned char>& b) : b_(b) {}
  bool u32(std::uint32_t& v) {
    // pos_ only advances after this check passes, so the subtraction cannot wrap.
    if (b_.size() - pos_ < 4) return false;
    const unsigned char* p = b_.data() + pos_;
    v = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
    pos_ += 4;
    return true;
  }
  bool bytes(std::size_t n, const unsigned char*& p) {
    if (b_.size() - pos_ < n) return false;
    p = b_.data() + pos_;
    pos_ += n;
    return true;
  }
  // decode_cache uses this to reject a file with bytes after the last binary.
  std::size_t left() const { return b_.size() - pos_; }

 private:
  const std::vector<unsigned char>& b_;
  std::size_t pos_ = 0;
};

const char* kind_name(int kind) {
  switch (kind) {
    case kNvidiaVendor: return "NVIDIA";
    case kAmdVendor: return "AMD";
    // Every kind other than the NVIDIA and AMD ones is named CPU in the file name.
    default: return "CPU";
  }
}

// 64-bit FNV-1a over the bytes, used only to name the cache file.
std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

std::uint32_t crc_of(const unsigned char* p, std::size_t n) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (n > 0) {
    // zlib's crc32 takes a uInt length, so large buffers are fed in parts of at most 2^30 bytes;
    // the chained result equals a single pass.
    const uInt part = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    crc = crc32(crc, p, part);
    p += part;
    n -= part;
  }
  return static_cast<std::uint32_t>(crc);
}

std::uint32_t crc_of(const std::string& s) { return crc_of(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

// One mutex guards both the kept contents and the set of missed files.
std::mutex g_memory_mutex;
std::map<std::string, CacheContents> g_kept;
std::set<std::string> g_missed;

}  // namespace

std::uint32_t cache_origin(const std::string& device, const std::string& driver, const std::string& text) {
  // The lengths go in too, so no shift of text between the parts gives the same origin.
  return crc_of(std::to_string(device.size()) + '\n' + device + '\n' + std::to_string(driver.size()) + '\n' + driver +
                '\n' + text);
}

// Tries XDG_CACHE_HOME (only if absolute), then HOME, then the effective user's passwd entry. An
// empty path means there is no cache, and the name, read and write steps all give up on it.
std::filesystem::path program_cache_folder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / "wek";
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    const passwd* pw = getpwuid(geteuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || home[0] != '/') return {};
  return std::filesystem::path(home) / ".cache" / "wek";
}

std::filesystem::path program_cache_file(int kind, const std::string& device, const std::string& driver) {
  const auto folder = program_cache_folder();
  if (folder.empty()) return {};
  char name[64];
  // E.g. "wek_convert_AMD_" plus 16 hex digits and ".bin"; the longest kind name still fits in 64
  // bytes.
  std::snprintf(name, sizeof name, "wek_convert_%s_%016llx.bin", kind_name(kind),
                static_cast<unsigned long long>(fnv1a(device + '\n' + driver)));
  return folder / name;
}

std::vector<unsigned char> encode_cache(int kind, const CacheContents& c) {
  std::vector<unsigned char> out;
  put32(out, c.hash);
  put32(out, static_cast<std::uint32_t>(c.binaries.size()));
  put32(out, c.origin);
  for (const Binary& b : c.binaries) {
    // An empty result makes write_cache_file refuse to write, so a binary that is too large or
    // fails to compress leaves the file untouched.
    if (b.size() > kMaxBinaryBytes) return {};
    const std::uint32_t crc = crc_of(b.data(), b.size());
    if (kind == kNvidiaVendor) {
      // Sized for the worst case the stream can take.
      uLongf packed = compressBound(static_cast<uLong>(b.size()));
      std::vector<unsigned char> z(packed);
      if (compress(z.data(), &packed, b.data(), static_cast<uLong>(b.size())) != Z_OK) return {};
      // The stored length is the compressed length, so the decoder can skip the right number of
      // bytes before it inflates them.
      put32(out, static_cast<std::uint32_t>(packed));
      put32(out, static_cast<std::uint32_t>(b.size()));
      put32(out, crc);
      out.insert(out.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(packed));
    } else {
      // Raw binaries repeat the size as the stored length, and decode_cache requires the two to
      // match.
      put32(out, static_cast<std::uint32_t>(b.size()));
      put32(out, static_cast<std::uint32_t>(b.size()));
      put32(out, crc);
      out.insert(out.end(), b.begin(), b.end());
    }
  }
  return out;
}

// Reads only the hash and the count, without checking anything after them.
std::optional<std::pair<std::uint32_t, std::uint32_t>> cache_header(const std::vector<unsigned char>& file) {
  Reader r(file);
  std::uint32_t hash = 0, n = 0;
  if (!r.u32(hash) || !r.u32(n)) return std::nullopt;
  return std::make_pair(hash, n);
}

std::optional<CacheContents> decode_cache(int kind, const std::vector<unsigned char>& file) {
  Reader r(file);
  CacheContents c;
  std::uint32_t n = 0;
  // The count must be from 1 to kMaxBinaries; the origin must follow.
  if (!r.u32(c.hash) || !r.u32(n) || n == 0 || n > kMaxBinaries || !r.u32(c.origin)) return std::nullopt;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t stored = 0, size = 0, crc = 0;
    const unsigned char* p = nullptr;
    if (!r.u32(stored) || !r.u32(size) || !r.u32(crc) || size == 0 || size > kMaxBinaryBytes ||
        !r.bytes(stored, p))
      return std::nullopt;
    Binary b;
    if (kind == kNvidiaVendor) {
      b.resize(size);
      uLongf got = size;
      // Inflation must give exactly the recorded size.
      if (uncompress(b.data(), &got, p, stored) != Z_OK || got != size) return std::nullopt;
    } else {
      if (stored != size) return std::nullopt;
      b.assign(p, p + size);
    }
    // The CRC covers the decoded bytes, so it catches damage in both the compressed and the raw
    // form.
    if (crc_of(b.data(), b.size()) != crc) return std::nullopt;
    c.binaries.push_back(std::move(b));
  }
  if (r.left() != 0) return std::nullopt;
  return c;
}

std::optional<std::vector<unsigned char>> read_cache_file(const std::filesystem::path& file) {
  if (file.empty()) return std::nullopt;
  // The file must be regular, owned by the effective user, with no group or other permission bits,
  // and at most kMaxCacheFileBytes long.
  auto acceptable = [](const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
           static_cast<std::uint64_t>(st.st_size) <= kMaxCacheFileBytes;
  };
  // Looked at first and opened without waiting: opening a FIFO for reading would block until a
  // writer came. The open file must still be the one looked at.
  struct stat before {};
  if (::lstat(file.c_str(), &before) != 0 || !acceptable(before)) return std::nullopt;
  // O_NOFOLLOW refuses a symbolic link put in place after the lstat.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::vector<unsigned char>> result;
  // Matching device and inode show that the opened file is the one lstat checked.
  if (::fstat(fd, &st) == 0 && acceptable(st) && st.st_dev == before.st_dev && st.st_ino == before.st_ino) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t k = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;
      got += static_cast<std::size_t>(k);
    }
    // A short read (e.g. the file shrank) gives no result.
    if (got == bytes.size()) result = std::move(bytes);
  }
  ::close(fd);
  return result;
}

bool write_cache_file(const std::filesystem::path& file, const std::vector<unsigned char>& bytes) {
  if (file.empty() || bytes.empty()) return false;
  const auto folder = file.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  struct stat st {};
  // The folder must be a real directory owned by the effective user; group and other permissions
  // are then removed.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0) ::chmod(folder.c_str(), 0700);
  std::string tmp = (folder / (file.filename().string() + ".XXXXXX")).string();
  // mkostemp replaces the X's with a unique name and creates the file exclusively.
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  std::size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t k = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (k <= 0) break;
    put += static_cast<std::size_t>(k);
  }
  // fsync runs before the rename so the name never points at unwritten data; on any failure the
  // temporary file is removed.
  const bool ok = put == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

void keep_in_memory(const std::filesystem::path& file, const CacheContents& contents) {
  const std::lock_guard lock(g_memory_mutex);
  // Replaces any earlier contents kept for the same path.
  g_kept[file.string()] = contents;
}

void forget_in_memory(const std::filesystem::path& file) {
  const std::lock_guard lock(g_memory_mutex);
  g_kept.erase(file.string());
}

std::optional<CacheContents> kept_in_memory(const std::filesystem::path& file) {
  const std::lock_guard lock(g_memory_mutex);
  const auto it = g_kept.find(file.string());
  if (it == g_kept.end()) return std::nullopt;
  // Returns a copy, so the caller uses it without holding the lock.
  return it->second;
}

bool first_miss_of(const std::filesystem::path& file) {
  const std::lock_guard lock(g_memory_mutex);
  // True only the first time a path is reported in this process.
  return g_missed.insert(file.string()).second;
}

}  // namespace wek::develop
