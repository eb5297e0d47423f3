// The settings file: the log mask key with its number forms, write-back of every key read,
// the file's form, and files that must not be touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "wek/ifdrv/attach_steps.h"
#include "wek/ifdrv/settings_file.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/testsupport/unprivileged.h"

using namespace wek::ifdrv;
using wek::testsupport::read_text;
using wek::testsupport::TempDir;

namespace {

// Binary mode writes the text byte for byte, with no line-end translation. The temporary stream
// flushes and closes at the end of the statement.
void writeFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The three-byte UTF-8 byte-order mark that every written settings file must begin with.
constexpr char kBom[] = "\xEF\xBB\xBF";

// A mask is formatted as 0x followed by eight upper-case hex digits, padded with zeros: 0x1F gives
// 0x0000001F.
TEST(IfdrvCommonLogMaskText, FormatsEightUpperCaseDigits) {
  EXPECT_EQ(formatLogMask(0x780B), "0x0000780B");
  EXPECT_EQ(formatLogMask(0x1F), "0x0000001F");
  EXPECT_EQ(formatLogMask(0xFFFFFFFF), "0xFFFFFFFF");
}

// Only leading digits count. "12abc" gives 12, and "0X1F" gives 0 because an upper-case X is not a
// hex prefix, so only the leading 0 is read. "4294967296" is one past the 32-bit maximum and gives
// no value, as does "0x100000000".
TEST(IfdrvCommonLogMaskText, ParsesLeadingDigits) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> mask;
  } cases[] = {
      {"0x1F", 0x1F},         {"0x1f", 0x1F},          {"31", 31},
      {"0X1F", 0},            {"12abc", 12},           {"0x780Bzz", 0x780B},
      {"abc", std::nullopt},  {"", std::nullopt},      {"0x", std::nullopt},
      {"-5", std::nullopt},   {"4294967295", 0xFFFFFFFF}, {"4294967296", std::nullopt},
      {"0x100000000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseLogMask(c.text), c.mask) << "'" << c.text << "'";
}

// Each case reads the mask with the default 0x780B, then checks that the file holds LOGGING= with
// the formatted result. The default is used when there is no file, when the text does not parse,
// or when the value does not fit in 32 bits. Section and key match whatever their case, and spaces
// around '=' are accepted.
TEST(IfdrvCommonLogMaskKey, ReadAndWrittenBack) {
  struct Case {
    const char* fileText;  // nullptr: no file
    std::uint32_t mask;
    const char* written;
  } cases[] = {
      {nullptr, 0x780B, "0x0000780B"},
      {"[Logging]\nLOGGING=0x1F\n", 0x1F, "0x0000001F"},
      {"[Logging]\nLOGGING=31\n", 31, "0x0000001F"},
      {"[Logging]\nLOGGING=0X1F\n", 0, "0x00000000"},
      {"[Logging]\nLOGGING=garbage\n", 0x780B, "0x0000780B"},
      {"[logging]\nlogging=0x3\n", 3, "0x00000003"},
      {"[Logging]\nLOGGING = 0x5\n", 5, "0x00000005"},
      {"[Logging]\nLOGGING=99999999999\n", 0x780B, "0x0000780B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileText ? c.fileText : "(no file)");
    TempDir dir;
    const auto ini = dir.path() / "tq5_gcbridge_param.ini";
    if (c.fileText) writeFile(ini, c.fileText);
    EXPECT_EQ(readLogMask(ini, 0x780B), c.mask);
    std::string text = read_text(ini);
    EXPECT_EQ(text.rfind(kBom, 0), 0u) << "written with a byte-order mark";
    // The whole file is upper-cased, so the expected text's x is turned into X before the search.
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string written = c.written;
    written[1] = 'X';
    EXPECT_NE(text.find("LOGGING=" + written), std::string::npos) << text;
  }
}

// A key found in the file keeps its value. A missing key is written with its default, in a new
// section. Keys never read stay in the file, and every pair is written without spaces around '='.
TEST(IfdrvCommonSettingsFile, EveryReadKeyIsWrittenBackAndOthersKept) {
  TempDir dir;
  const auto ini = dir.path() / "s.ini";
  writeFile(ini, "[CONFIG]\nProducerName=Other.cti\n[FEATURE]\nPixelFormat=Mono16\n");
  SettingsFile file(ini);
  EXPECT_EQ(file.readAndWriteBack("CONFIG", "ProducerName", "WEK.cti"), "Other.cti");
  EXPECT_EQ(file.readAndWriteBack("MEMORY", "DMALength", "33554432"), "33554432");
  const std::string text = read_text(ini);
  EXPECT_NE(text.find("ProducerName=Other.cti"), std::string::npos);
  EXPECT_NE(text.find("[MEMORY]"), std::string::npos);
  EXPECT_NE(text.find("DMALength=33554432"), std::string::npos);
  EXPECT_NE(text.find("PixelFormat=Mono16"), std::string::npos);
  EXPECT_EQ(text.find(" = "), std::string::npos);
}

TEST(IfdrvCommonSettingsFile, KeysAreFoundWithoutRegardToCase) {
  TempDir dir;
  const auto ini = dir.path() / "s.ini";
  writeFile(ini, "[config]\nproducername=Lower.cti\n");
  EXPECT_EQ(SettingsFile(ini).readAndWriteBack("CONFIG", "ProducerName", "WEK.cti"),
            "Lower.cti");
}

TEST(IfdrvCommonSettingsFile, UnreadableFileIsNotOverwritten) {
  // Root reads every file: the check runs as an ordinary user.
  EXPECT_TRUE(wek::testsupport::run_unprivileged([] {
    TempDir dir;
    const auto ini = dir.path() / "s.ini";
    writeFile(ini, "[CONFIG]\nProducerName=Kept.cti\n");
    // Write-only mode, so the ordinary user cannot read the file. The read then falls back to the
    // default, and the file must keep its bytes.
    chmod(ini.c_str(), 0200);
    EXPECT_EQ(SettingsFile(ini).readAndWriteBack("CONFIG", "ProducerName", "WEK.cti"), "WEK.cti");
    // Made readable again so its content can be checked.
    chmod(ini.c_str(), 0600);
    EXPECT_EQ(read_text(ini), "[CONFIG]\nProducerName=Kept.cti\n");
  }));
}

// createIfMissing returns true both when it makes the file and when one already exists. It leaves
// the content of an existing file as it is.
TEST(IfdrvCommonSettingsFile, CreateIfMissingLeavesAnExistingFile) {
  TempDir dir;
  const auto ini = dir.path() / "s.ini";
  EXPECT_TRUE(SettingsFile(ini).createIfMissing());
  EXPECT_TRUE(std::filesystem::exists(ini));
  writeFile(ini, "[A]\nb=1\n");
  EXPECT_TRUE(SettingsFile(ini).createIfMissing());
  EXPECT_EQ(read_text(ini), "[A]\nb=1\n");
}

}  // namespace
