#include "pseudo_lut_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>

#include "wek/convert/wek_develop.h"

namespace wek::develop {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool is_separator(char c) { return c == ',' || c == ' ' || c == '\'' || c == '\n' || c == '\r'; }

}  // namespace

int parse_pseudo_lut_text(std::string_view text, std::uint8_t (&values)[768]) {
  int count = 0;
  std::string token;
  std::size_t i = 0;
  while (i < text.size()) {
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
    if (count < 768) values[count] = static_cast<std::uint8_t>(std::atoi(token.c_str()) & 0xFF);
    ++count;
  }
  return count;
}

std::uint32_t read_pseudo_lut_file(const char* file_name, int format, std::uint8_t (&table)[768]) {
  if (!file_name) return WEK_CONVERT_ERR_LUT_FILE;
  const bool text = format == kLutTextEntries || format == kLutTextPlanes;
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(file_name, text ? "r" : "r+b"));
  if (!f) return WEK_CONVERT_ERR_LUT_FILE;
  struct stat st {};
  if (::fstat(::fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) return WEK_CONVERT_ERR_LUT_FILE;
  if (st.st_size < 768) return WEK_CONVERT_ERR_LUT_FILE;
  std::string data;
  try {
    data.resize(static_cast<std::size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    return WEK_CONVERT_ERR_MEMORY;
  } catch (const std::length_error&) {
    return WEK_CONVERT_ERR_MEMORY;
  }
  const std::size_t got = std::fread(data.data(), 1, data.size(), f.get());
  if (got == 0) return WEK_CONVERT_ERR_LUT_FILE;
  data.resize(got);

  switch (format) {
    case kLutBytesEntries:
      if (data.size() < 768) return WEK_CONVERT_ERR_LUT_FILE;
      std::memcpy(table, data.data(), 768);
      return 0;
    case kLutBytesPlanes:
      if (data.size() < 768) return WEK_CONVERT_ERR_LUT_FILE;
      for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) table[3 * i + c] = static_cast<std::uint8_t>(data[256 * c + i]);
      return 0;
    case kLutTextEntries:
    case kLutTextPlanes: {
      std::uint8_t values[768];
      if (parse_pseudo_lut_text(data, values) < 768) return WEK_CONVERT_ERR_ARGUMENT;
      if (format == kLutTextEntries) {
        std::memcpy(table, values, 768);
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
