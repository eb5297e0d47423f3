// Pseudo-colour table files in their four formats, read through WEK_LoadPseudoLut and seen in
// the output of a pseudo-colour conversion.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "../src/pseudo_lut_file.h"
#include "develop_api.h"
#include "wek/testsupport/unprivileged.h"

namespace wek::develop::test {
namespace {

// An image whose pixels cover every display value 0..255, and its grey values.
struct Ramp {
  std::vector<std::uint16_t> raw;
  std::vector<std::uint8_t> grey;
  Ramp() {
    for (int v = 0; v < 4096; v += 4) raw.push_back(static_cast<std::uint16_t>(v));
    raw.push_back(4095);
    Object o;
    grey.resize(output_size(static_cast<int>(raw.size()), 1, 1));
    EXPECT_EQ(api().WEK_Convert16TO8(o.get(), 0, 0, static_cast<int>(raw.size()), 1, raw.data(), grey.data()), 0u);
  }
};

// Entry i of the table the object now uses, as (first, second, third) caller bytes.
std::vector<std::uint8_t> table_in_use(const Object& o) {
  static const Ramp ramp;
  std::vector<std::uint8_t> out(output_size(static_cast<int>(ramp.raw.size()), 1, 3));
  EXPECT_EQ(api().WEK_Convert16TOPSEUDO(o.get(), 0, 0, static_cast<int>(ramp.raw.size()), 1, ramp.raw.data(), out.data()),
            0u);
  std::vector<std::uint8_t> table(768);
  for (std::size_t p = 0; p < ramp.raw.size(); ++p) {
    const int g = ramp.grey[p];
    table[3 * g] = out[3 * p + 2];
    table[3 * g + 1] = out[3 * p + 1];
    table[3 * g + 2] = out[3 * p];
  }
  return table;
}

std::vector<std::uint8_t> sample_table() {
  std::vector<std::uint8_t> t(768);
  for (int i = 0; i < 256; ++i) {
    t[3 * i] = static_cast<std::uint8_t>(i);
    t[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    t[3 * i + 2] = static_cast<std::uint8_t>((i * 7) & 0xFF);
  }
  return t;
}

std::filesystem::path write(const wek::testsupport::TempDir& dir, const std::string& name, const std::string& data) {
  const auto p = dir.path() / name;
  std::ofstream(p, std::ios::binary) << data;
  return p;
}

TEST(ConvertPseudoLutFile, AllFourFormats) {
  const auto t = sample_table();
  std::string entries(t.begin(), t.end()), planes(768, '\0');
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) planes[256 * c + i] = static_cast<char>(t[3 * i + c]);
  // Text: CR LF line ends, tabs, apostrophes, comments and numbers above 255 (low 8 bits).
  std::ostringstream text_entries, text_planes;
  text_entries << "; sample table\r\n";
  for (int i = 0; i < 256; ++i)
    text_entries << "\t" << t[3 * i] + 256 << ", " << int(t[3 * i + 1]) << "'" << int(t[3 * i + 2])
                 << " ; entry " << i << "\r\n";
  for (int c = 0; c < 3; ++c) {
    text_planes << "; plane " << c << "\n";
    for (int i = 0; i < 256; ++i) text_planes << int(t[3 * i + c]) << (i % 16 == 15 ? "\n" : ",");
  }
  wek::testsupport::TempDir dir;
  struct Case {
    int format;
    std::string data;
  };
  const Case cases[] = {{0, entries}, {1, planes}, {2, text_entries.str()}, {3, text_planes.str()}};
  for (const auto& c : cases) {
    Object o(WEK_PSEUDO_CONVERT);
    const auto file = write(dir, "lut" + std::to_string(c.format), c.data);
    ASSERT_EQ(api().WEK_LoadPseudoLut(o.get(), c.format, file.c_str()), 0u) << c.format;
    EXPECT_EQ(table_in_use(o), t) << "format " << c.format;
  }
}

TEST(ConvertPseudoLutFile, BadFilesLeaveTheTableAlone) {
  wek::testsupport::TempDir dir;
  std::ostringstream few;  // 767 numbers, and a trailing comment holding digits
  for (int i = 0; i < 767; ++i) few << 200 << "\n";
  few << "; 1 2 3\n";
  const auto short_text = write(dir, "few.txt", few.str());
  const auto short_bytes = write(dir, "short.bin", std::string(767, '\x10'));
  const auto good = write(dir, "good.bin", std::string(768, '\x20'));
  struct Case {
    const char* what;
    int format;
    std::string file;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"767 numbers, entries", 2, short_text, WEK_CONVERT_ERR_ARGUMENT},
      {"767 numbers, planes", 3, short_text, WEK_CONVERT_ERR_ARGUMENT},
      {"767 bytes", 0, short_bytes, WEK_CONVERT_ERR_LUT_FILE},
      {"missing file", 1, (dir.path() / "missing").string(), WEK_CONVERT_ERR_LUT_FILE},
      {"a folder", 0, dir.path().string(), WEK_CONVERT_ERR_LUT_FILE},
      {"format 4", 4, good, WEK_CONVERT_ERR_ARGUMENT},
      {"format -1", -1, good, WEK_CONVERT_ERR_ARGUMENT},
  };
  const auto t = sample_table();
  for (const auto& c : cases) {
    Object o(WEK_PSEUDO_CONVERT);
    ASSERT_EQ(api().WEK_SetPseudoLut(o.get(), t.data(), 3), 0u);
    EXPECT_EQ(api().WEK_LoadPseudoLut(o.get(), c.format, c.file.c_str()), c.expected) << c.what;
    EXPECT_EQ(table_in_use(o), t) << c.what;
  }
  Object o(WEK_PSEUDO_CONVERT);
  EXPECT_EQ(api().WEK_LoadPseudoLut(o.get(), 0, nullptr), WEK_CONVERT_ERR_LUT_FILE);
}

// Files far larger than a table, or not files at all: the byte formats read their first 768
// bytes and no more, text larger than the largest text table is refused unread, and nothing in
// the table's place may block the call.
TEST(ConvertPseudoLutFile, HostileFiles) {
  wek::testsupport::TempDir dir;
  const auto huge = dir.path() / "huge";  // 3 GiB of zeros, sparse: costs no disk
  {
    const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
    ::close(fd);
  }
  std::string numbers;  // the 768 numbers 1, then blanks
  for (int i = 0; i < 768; ++i) numbers += "1,";
  const auto largest = write(dir, "largest.txt", numbers + std::string(kMaxPseudoLutTextBytes - numbers.size(), ' '));
  const auto too_large = write(dir, "too_large.txt", numbers + std::string(kMaxPseudoLutTextBytes + 1 - numbers.size(), ' '));
  const auto long_number = write(dir, "long_number.txt", std::string(kMaxPseudoLutTextBytes, '7'));
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto device = dir.path() / "zero";
  std::filesystem::create_symlink("/dev/zero", device);

  const std::vector<std::uint8_t> zeros(768, 0), ones(768, 1);
  const auto t = sample_table();
  struct Case {
    const char* what;
    int format;
    std::filesystem::path file;
    std::uint32_t expected;
    const std::vector<std::uint8_t>& table_after;
  };
  const Case cases[] = {
      {"3 GiB, bytes by entry", 0, huge, 0, zeros},
      {"3 GiB, bytes by plane", 1, huge, 0, zeros},
      {"3 GiB, text by entry", 2, huge, WEK_CONVERT_ERR_LUT_FILE, t},
      {"3 GiB, text by plane", 3, huge, WEK_CONVERT_ERR_LUT_FILE, t},
      {"largest text", 2, largest, 0, ones},
      {"one byte beyond the largest text", 3, too_large, WEK_CONVERT_ERR_LUT_FILE, t},
      {"one number of a megabyte", 2, long_number, WEK_CONVERT_ERR_ARGUMENT, t},
      {"a FIFO without writer, text", 2, fifo, WEK_CONVERT_ERR_LUT_FILE, t},
      {"a FIFO without writer, bytes", 0, fifo, WEK_CONVERT_ERR_LUT_FILE, t},
      {"a link to a device", 2, device, WEK_CONVERT_ERR_LUT_FILE, t},
  };
  for (const auto& c : cases) {
    Object o(WEK_PSEUDO_CONVERT);
    ASSERT_EQ(api().WEK_SetPseudoLut(o.get(), t.data(), 3), 0u);
    EXPECT_EQ(api().WEK_LoadPseudoLut(o.get(), c.format, c.file.c_str()), c.expected) << c.what;
    EXPECT_EQ(table_in_use(o), c.table_after) << c.what;
  }
}

TEST(ConvertPseudoLutFile, ByteFormatsOpenTheFileForWriting) {
  // Root may write a read-only file: the check runs as an ordinary user. The library is
  // loaded first here, so that its settings folder belongs to this process and goes at its
  // end (the unprivileged part ends without exit handlers).
  api();
  EXPECT_TRUE(wek::testsupport::run_unprivileged([] {
    wek::testsupport::TempDir dir;
    const auto file = write(dir, "ro.bin", std::string(768, '\x30'));
    ::chmod(file.c_str(), 0444);
    Object o(WEK_PSEUDO_CONVERT);
    EXPECT_EQ(api().WEK_LoadPseudoLut(o.get(), 0, file.c_str()), WEK_CONVERT_ERR_LUT_FILE);
    EXPECT_EQ(api().WEK_LoadPseudoLut(o.get(), 1, file.c_str()), WEK_CONVERT_ERR_LUT_FILE);
  }));
}

}  // namespace
}  // namespace wek::develop::test
