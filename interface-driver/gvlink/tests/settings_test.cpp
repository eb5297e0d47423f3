// The adapter settings file: each operation's value and what it writes back, in a table
// over the notations the set-up program may have written; files that must not be touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "settings.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/testsupport/unprivileged.h"

namespace wek::gvlink {
namespace {

using wek::testsupport::read_text;
using wek::testsupport::TempDir;

constexpr char kSection[] = "0xc-b-a-21-1b-0";

enum class Op { UInt, Flags, Bool };

TEST(GvlinkSettings, ValuesAndWriteBack) {
  struct Case {
    Op op;
    const char* stored;  // nullptr: key missing
    std::uint32_t fallback;
    std::uint32_t value;
    const char* written;
  } cases[] = {
      {Op::UInt, nullptr, 12000, 12000, "12000"},
      {Op::UInt, "4000", 12000, 4000, "4000"},
      {Op::UInt, "0x1F", 0, 0x1F, "0x0000001F"},
      {Op::UInt, "0xff", 0, 0xFF, "0x000000FF"},
      {Op::UInt, "garbage", 30, 0, "0"},
      {Op::UInt, "12abc", 30, 12, "12"},
      {Op::UInt, "99999999999", 30, 0, "0"},
      {Op::Flags, nullptr, 17, 17, "17"},
      {Op::Flags, "0x13", 1, 0x13, "0x13"},
      {Op::Flags, "0x0001", 1, 1, "0x1"},
      {Op::Flags, "1", 17, 1, "1"},
      {Op::Bool, nullptr, 0, 1, "1"},
      {Op::Bool, "0", 0, 0, "0"},
      {Op::Bool, "1", 0, 1, "1"},
      {Op::Bool, "false", 0, 0, "0"},
      {Op::Bool, "TRUE", 0, 1, "1"},
      {Op::Bool, "maybe", 0, 1, "1"},
      {Op::Bool, "2", 0, 1, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(missing)");
    TempDir dir;
    const auto ini = dir.path() / "tq5_gvlink_param.ini";
    if (c.stored) std::ofstream(ini) << "[" << kSection << "]\nKey=" << c.stored << "\n";
    std::uint32_t got = 0;
    switch (c.op) {
      case Op::UInt: got = readIniUInt(ini, kSection, "Key", c.fallback); break;
      case Op::Flags: got = readIniFlags(ini, kSection, "Key", c.fallback); break;
      case Op::Bool: got = readIniBool(ini, kSection, "Key") ? 1 : 0; break;
    }
    EXPECT_EQ(got, c.value);
    const std::string text = read_text(ini);
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_NE(text.find(std::string("Key=") + c.written + "\n"), std::string::npos) << text;
  }
}

TEST(GvlinkSettings, WriteAndDeleteKeys) {
  TempDir dir;
  const auto ini = dir.path() / "p.ini";
  std::ofstream(ini) << "[CamSync]\nMultiCameraSync=1\n[" << kSection
                     << "]\nEthernetMAC_high=1\nethernetmac_low=2\n";
  EXPECT_TRUE(writeIniUInt(ini, kSection, kKeyPacketDelay, 5000));
  deleteIniKey(ini, kSection, kKeyMacHigh);
  std::string text = read_text(ini);
  EXPECT_NE(text.find("EthernetPacketDelay=5000"), std::string::npos);
  EXPECT_EQ(text.find("EthernetMAC_high"), std::string::npos);
  EXPECT_NE(text.find("ethernetmac_low=2"), std::string::npos);
  // Deleting the last key of a section takes the section; absent keys still rewrite.
  deleteIniKey(ini, kSection, kKeyMacLow);
  deleteIniKey(ini, kSection, kKeyPacketDelay);
  deleteIniKey(ini, kSection, kKeyMacLow);
  text = read_text(ini);
  EXPECT_EQ(text.find(kSection), std::string::npos) << text;
  EXPECT_NE(text.find("MultiCameraSync=1"), std::string::npos);
}

TEST(GvlinkSettings, UnreadableFileIsNeverOverwritten) {
  // Root reads every file: the check runs as an ordinary user.
  EXPECT_TRUE(wek::testsupport::run_unprivileged([] {
    TempDir dir;
    const auto ini = dir.path() / "p.ini";
    std::ofstream(ini) << "[A]\nEthernetPacketDelay=7\n";
    chmod(ini.c_str(), 0200);
    EXPECT_EQ(readIniUInt(ini, "A", kKeyPacketDelay, 4000), 4000u);
    EXPECT_FALSE(writeIniUInt(ini, "A", kKeyPacketDelay, 9));
    deleteIniKey(ini, "A", kKeyPacketDelay);
    chmod(ini.c_str(), 0600);
    EXPECT_EQ(read_text(ini), "[A]\nEthernetPacketDelay=7\n");
  }));
}

TEST(GvlinkSettings, FolderThatIsAFileIsReported) {
  // A path whose folder cannot hold the file: nothing is written and writes report it.
  TempDir dir;
  std::ofstream(dir.path() / "notafolder") << "x";
  const auto ini = dir.path() / "notafolder" / "p.ini";
  EXPECT_FALSE(writeIniUInt(ini, "A", "B", 1));
  EXPECT_EQ(readIniUInt(ini, "A", "B", 3), 3u);
}

}  // namespace
}  // namespace wek::gvlink
