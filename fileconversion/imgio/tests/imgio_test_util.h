// Helpers shared by the image file library tests.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "wek/imgio/bild.h"
#include "wek/imgio/byte_order.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/tool_run.h"

namespace wek::imgio::test {

inline Bild make_bild(int width, int height, int bytes_per_pixel) {
  Bild b;
  std::memset(&b, 0, sizeof b);
  b.year = 2026;
  b.month = 12;
  b.day = 13;
  b.width = width;
  b.height = height;
  std::strcpy(b.text, "WEK-WEK-WEK-WEK-WEK-WEK-WEK");
  b.bytesPerPixel = static_cast<std::uint8_t>(bytes_per_pixel);
  b.bitsPerPixel = bytes_per_pixel * 8 > 16 ? 16 : bytes_per_pixel * 8;
  const std::int32_t ds[10] = {0, 65535, 0, 0, 65535, 0, 65535, 0, 65535, 0};
  std::memcpy(b.displaySet, ds, sizeof ds);
  std::memcpy(b.displaySet2, ds, sizeof ds);
  b.version = kBildVersion;
  for (int i = 0; i < 4; ++i) b.processDoubles[i] = 100.0;
  b.processDouble1 = 100.0;
  b.colourTemperature = 6500;
  b.processPercent = 100;
  for (int i = 0; i < 9; ++i) b.colourMatrix[i] = i % 4 == 0 ? 1.0 : 0.0;
  b.temperature = -32768;
  return b;
}

// Image `index` of a sequence: every byte depends on its position and the index.
inline std::vector<std::uint8_t> pattern(std::size_t bytes, std::uint32_t index) {
  std::vector<std::uint8_t> v(bytes);
  std::uint32_t s = index * 2654435761u + 12345u;
  for (std::size_t i = 0; i < bytes; ++i) {
    s = s * 1103515245u + 12345u;
    v[i] = static_cast<std::uint8_t>((s >> 16) ^ (i * 7));
  }
  return v;
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Runs a command line of the test's own making; returns its standard output and exit status.
// The command gets the shared deadline (timeout(1) kills it then, and the test fails saying
// which command it waited for), so reading its output never waits for longer.
inline std::string run(const std::string& command, int* status = nullptr) {
  std::string quoted = "'";
  for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const std::string limited = "timeout -k 5 " +
                              std::to_string(wek::testsupport::kWaitLimit.count() / 1000) +
                              " sh -c " + quoted + " 2>&1";
  std::string out;
  FILE* p = ::popen(limited.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (WIFEXITED(rc) && (WEXITSTATUS(rc) == 124 || WEXITSTATUS(rc) == 137))
    ADD_FAILURE() << "waited " << wek::testsupport::kWaitLimit.count() << " ms for \"" << command
                  << "\" to finish; it was killed; saw: " << out;
  if (status != nullptr) *status = rc;
  return out;
}

inline std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// What tiffinfo makes of a file. Its standard output and its standard error are read apart:
// it warns on standard error, unbuffered, about every directory with an image record (a tag
// it does not know), while its standard output reaches a pipe in 4 KiB blocks, so a warning
// merged into it can land inside a line and a directory would go uncounted.
struct TiffInfo {
  int status = -1;
  std::string out, err;
  std::size_t directories() const { return count_of(out, "=== TIFF directory "); }
};

inline TiffInfo tiffinfo(const std::string& file) {
  const wek::testsupport::ToolOutput r = wek::testsupport::runTool(
      {"tiffinfo", file}, wek::testsupport::ErrorOutput::separate, wek::testsupport::kWaitLimit);
  if (r.killed)
    ADD_FAILURE() << "waited " << wek::testsupport::kWaitLimit.count() << " ms for tiffinfo to read " << file
                  << "; it was killed; saw: " << r.out << r.err;
  return {r.exitCode, r.out, r.err};
}

// The IFDs of a classic little-endian TIFF file we wrote ourselves: their offsets in chain
// order, for tests that damage a file on purpose.
inline std::vector<std::uint32_t> classic_ifds(const std::vector<std::uint8_t>& f) {
  std::vector<std::uint32_t> out;
  std::uint32_t off = load_le32(f.data() + 4);
  while (off != 0 && off + 2 < f.size() && out.size() < 100000) {
    out.push_back(off);
    const std::uint16_t n = load_le16(f.data() + off);
    const std::size_t next = off + 2 + 12u * n;
    if (next + 4 > f.size()) break;
    off = load_le32(f.data() + next);
  }
  return out;
}

// Byte position of the entry with `tag` in the classic little-endian IFD at `ifd`, or 0.
inline std::size_t classic_entry(const std::vector<std::uint8_t>& f, std::uint32_t ifd, std::uint16_t tag) {
  const std::uint16_t n = load_le16(f.data() + ifd);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t e = ifd + 2 + 12 * i;
    if (load_le16(f.data() + e) == tag) return e;
  }
  return 0;
}

}  // namespace wek::imgio::test
