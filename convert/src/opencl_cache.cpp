#include "opencl_cache.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>

#include "opencl_env.h"

namespace wek::develop {
namespace {

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

// Reads little-endian numbers and byte runs, refusing to go past the end.
class Reader {
 public:
  explicit Reader(const std::vector<unsigned char>& b) : b_(b) {}
  bool u32(std::uint32_t& v) {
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
  std::size_t left() const { return b_.size() - pos_; }

 private:
  const std::vector<unsigned char>& b_;
  std::size_t pos_ = 0;
};

const char* kind_name(int kind) {
  switch (kind) {
    case kNvidiaVendor: return "NVIDIA";
    case kAmdVendor: return "AMD";
    default: return "CPU";
  }
}

std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

}  // namespace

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
  std::snprintf(name, sizeof name, "wek_convert_%s_%016llx.bin", kind_name(kind),
                static_cast<unsigned long long>(fnv1a(device + '\n' + driver)));
  return folder / name;
}

std::vector<unsigned char> encode_cache(int kind, const CacheContents& c) {
  std::vector<unsigned char> out;
  put32(out, c.hash);
  put32(out, static_cast<std::uint32_t>(c.binaries.size()));
  for (const Binary& b : c.binaries) {
    if (kind == kNvidiaVendor) {
      // Sized for the worst case the stream can take.
      uLongf packed = compressBound(static_cast<uLong>(b.size()));
      std::vector<unsigned char> z(packed);
      if (compress(z.data(), &packed, b.data(), static_cast<uLong>(b.size())) != Z_OK) return {};
      put32(out, static_cast<std::uint32_t>(packed));
      put32(out, static_cast<std::uint32_t>(b.size()));
      out.insert(out.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(packed));
    } else {
      if (c.binaries.size() >= 2) put32(out, static_cast<std::uint32_t>(b.size()));
      out.insert(out.end(), b.begin(), b.end());
    }
  }
  return out;
}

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
  if (!r.u32(c.hash) || !r.u32(n) || n == 0 || n > kMaxBinaries) return std::nullopt;
  const unsigned char* p = nullptr;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (kind == kNvidiaVendor) {
      std::uint32_t packed = 0, size = 0;
      if (!r.u32(packed) || !r.u32(size) || size == 0 || size > kMaxBinaryBytes || !r.bytes(packed, p))
        return std::nullopt;
      Binary b(size);
      uLongf got = size;
      if (uncompress(b.data(), &got, p, packed) != Z_OK || got != size) return std::nullopt;
      c.binaries.push_back(std::move(b));
    } else {
      std::uint32_t size = 0;
      if (n == 1) {
        size = static_cast<std::uint32_t>(std::min<std::size_t>(r.left(), kMaxBinaryBytes + 1));
      } else if (!r.u32(size)) {
        return std::nullopt;
      }
      if (size == 0 || size > kMaxBinaryBytes || !r.bytes(size, p)) return std::nullopt;
      c.binaries.emplace_back(p, p + size);
    }
  }
  if (r.left() != 0) return std::nullopt;
  return c;
}

std::optional<std::vector<unsigned char>> read_cache_file(const std::filesystem::path& file) {
  if (file.empty()) return std::nullopt;
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::vector<unsigned char>> result;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
      static_cast<std::uint64_t>(st.st_size) <= kMaxCacheFileBytes) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t k = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (k <= 0) break;
      got += static_cast<std::size_t>(k);
    }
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
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0) ::chmod(folder.c_str(), 0700);
  std::string tmp = (folder / (file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  std::size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t k = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (k <= 0) break;
    put += static_cast<std::size_t>(k);
  }
  const bool ok = put == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace wek::develop
