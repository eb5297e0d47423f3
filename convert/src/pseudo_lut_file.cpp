#include "pseudo_lut_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "wek/convert/wek_develop.h"

namespace wek::develop {
namespace {

constexpr std::size_t kTableBytes = 768;

bool is_separator(char c) { return c == ',' || c == ' ' || c == '\'' || c == '\n' || c == '\r'; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads up to size bytes from the start of the file; returns how many arrived (short at end of
// file or on a read error).
std::size_t read_prefix(int fd, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, buffer + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace

int parse_pseudo_lut_text(std::string_view text, std::uint8_t (&values)[768]) {
  int count = 0;
  std::string token;
  std::size_t i = 0;
  while (i < text.size() && count < 768) {
    const char c = text[i];
    if (c == ';') {  // comment to the end of the line
      while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
      continue;
    }
    if (is_separator(c)) {
      ++i;
      continue;
    }
    token.clear();
    while (i < text.size() && !is_separator(text[i]) && text[i] != ';') token.push_back(text[i++]);
    values[count++] = static_cast<std::uint8_t>(std::atoi(token.c_str()) & 0xFF);
  }
  return count;
}

std::uint32_t read_pseudo_lut_file(const char* file_name, int format, std::uint8_t (&table)[768]) {
  if (!file_name) return WEK_CONVERT_ERR_LUT_FILE;
  const bool text = format == kLutTextEntries || format == kLutTextPlanes;
  // The byte formats open the file for writing too, as they always did (a read-only table file
  // is refused there). Not blocking: a FIFO or device in the table's place must not hang the
  // caller before it is refused as not a regular file.
  Fd fd(::open(file_name, (text ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return WEK_CONVERT_ERR_LUT_FILE;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return WEK_CONVERT_ERR_LUT_FILE;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size < kTableBytes) return WEK_CONVERT_ERR_LUT_FILE;

  switch (format) {
    case kLutBytesEntries:
    case kLutBytesPlanes: {
      // Only the first 768 bytes are the table; whatever follows is not read.
      char data[kTableBytes];
      if (read_prefix(fd.get(), data, kTableBytes) < kTableBytes) return WEK_CONVERT_ERR_LUT_FILE;
      if (format == kLutBytesEntries) {
        std::memcpy(table, data, kTableBytes);
      } else {
        for (int i = 0; i < 256; ++i)
          for (int c = 0; c < 3; ++c) table[3 * i + c] = static_cast<std::uint8_t>(data[256 * c + i]);
      }
      return 0;
    }
    case kLutTextEntries:
    case kLutTextPlanes: {
      if (size > kMaxPseudoLutTextBytes) return WEK_CONVERT_ERR_LUT_FILE;
      std::string data;
      try {
        data.resize(static_cast<std::size_t>(size));
      } catch (const std::bad_alloc&) {
        return WEK_CONVERT_ERR_MEMORY;
      }
      const std::size_t got = read_prefix(fd.get(), data.data(), data.size());
      if (got == 0) return WEK_CONVERT_ERR_LUT_FILE;
      data.resize(got);
      std::uint8_t values[768];
      if (parse_pseudo_lut_text(data, values) < 768) return WEK_CONVERT_ERR_ARGUMENT;
      if (format == kLutTextEntries) {
        std::memcpy(table, values, kTableBytes);
      } else {
        for (int i = 0; i < 256; ++i)
          for (int c = 0; c < 3; ++c) table[3 * i + c] = values[256 * c + i];
      }
      return 0;
    }
    default:
      return WEK_CONVERT_ERR_ARGUMENT;
  }
}

}  // namespace wek::develop
