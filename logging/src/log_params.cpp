// Reading the log parameters from a component's settings file.
//
// The scan is a plain text search, so it finds the keys in any text file the components use
// (ini files written without blanks around "="): comments start with "//" and run to the end
// of their line, keys match case-insensitively as substrings, and a hexadecimal value
// ("KEY=0x...") wins over a decimal one wherever it stands.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "log_internal.h"
#include "wek/logging/logging.h"

namespace {

bool read_whole_file(const char* path, std::string& content, bool& open_failed) {
  open_failed = false;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    open_failed = true;
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  content.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::read(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == content.size();
}

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// Reads the number that follows `key` at its first occurrence: the hexadecimal form
// "KEY=0X" wins anywhere in the text, else the decimal form "KEY=". The value stays when
// neither form is found or no digits follow.
void read_key(std::string_view upper, const char* key, std::uint32_t& value) {
  const std::string hex_key = std::string(key) + "=0X";
  const std::string dec_key = std::string(key) + "=";
  if (auto pos = upper.find(hex_key); pos != std::string_view::npos) {
    const char* start = upper.data() + pos + hex_key.size();
    char* end = nullptr;
    unsigned long v = std::strtoul(start, &end, 16);
    if (end != start) value = static_cast<std::uint32_t>(v);
  } else if (auto dpos = upper.find(dec_key); dpos != std::string_view::npos) {
    const char* start = upper.data() + dpos + dec_key.size();
    char* end = nullptr;
    long v = std::strtol(start, &end, 10);
    if (end != start) value = static_cast<std::uint32_t>(v);
  }
}

}  // namespace

std::uint32_t get_logparam(const char* path) {
  if (!path) return LOG_PARAM_READ_FAILED;
  std::string content;
  bool open_failed = false;
  if (!read_whole_file(path, content, open_failed)) {
    if (open_failed)
      LOG_TRACE("get_logparam() open file %s failed", path);
    else
      LOG_TRACE("get_logparam() read file %s failed", path);
    return LOG_PARAM_READ_FAILED;
  }

  // Working copy without comments; `text` keeps the file's own case (the LOGFILEPATH value
  // is a path and must keep it), `upper` is what the keys are matched in. Both have the
  // same length, so a position found in one indexes the other.
  std::string text;
  text.reserve(content.size() + 2);
  for (std::size_t i = 0; i < content.size(); ++i) {
    char c = content[i];
    if (c == '\0') {
      LOG_TRACE("get_logparam() read '\\0' from file %s", path);
      break;
    }
    if (c == '/' && i + 1 < content.size() && content[i + 1] == '/') {
      while (i + 1 < content.size() && !is_line_end(content[i + 1]) && content[i + 1] != '\0')
        ++i;
      continue;
    }
    text += c;
  }
  text += "\r\n";
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  std::uint32_t bits = log_bits.load(std::memory_order_relaxed);
  read_key(upper, "LOGGING", bits);
  if (!wek_logging_detail::find_processor_number()) bits &= ~LOG_PREFIX_PROCESSOR;
  log_bits.store(bits, std::memory_order_relaxed);
  read_key(upper, "LOGTHREAD", log_thread_enable);
  read_key(upper, "FLUSHLINES", log_flushlines);
  read_key(upper, "LOGFILELEN", log_filelen);

  static constexpr std::string_view kPathKey = "LOGFILEPATH=";
  if (auto pos = upper.find(kPathKey); pos != std::string::npos) {
    std::size_t begin = pos + kPathKey.size();
    std::size_t end = begin;
    while (end < text.size() && !is_line_end(text[end])) ++end;
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    const std::size_t length = end - begin;
    // An empty value, or one that does not fit, keeps the base folder: a cut path would
    // name some other folder.
    if (length > 0 && length < LOG_MAX_PATH) {
      std::memcpy(log_folder_override, text.data() + begin, length);
      log_folder_override[length] = '\0';
    } else {
      log_folder_override[0] = '\0';
      if (length > 0) LOG_TRACE("get_logparam() LOGFILEPATH too long, ignored");
    }
  }
  return 0;
}
