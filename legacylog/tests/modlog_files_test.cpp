// The module against real files in a private common application-data folder: which file is
// written, the session lines, entries, the hint file and switching off.
#include <filesystem>
#include <string>

#include "modlog_fixture.h"

// Defines the product-version hook for the module and answers with the fixture's fixed version
// text.
extern "C" const char* wek_legacylog_product_version() {
  return wek::legacylog::testing::kTestVersion;
}

namespace wek::legacylog::testing {
namespace {

// Session lines of the append file: three tilde rows, the new-session banner, three more tilde
// rows, then the product line with date and time, and a blank line.
const std::string kAppendHeader =
    kTildes + kTildes + kTildes +
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ N e w  s e s s i o n ! "
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n" +
    kTildes + kTildes + kTildes +
    "Dravenlok WEK GmbH | m dll V2.5.0.9 (64bit) / 25.12.2026 / 09:30:15\r\n\r\n";
// Session lines of the per-start file: two tilde rows and the product line with the date only.
const std::string kPerStartHeader =
    kTildes + kTildes + "Dravenlok WEK GmbH | m dll V2.5.0.9 (64bit) / 25.12.2026\r\n\r\n";
// The stamp line the fixed clock produces for entries written with code 0.
const std::string kStamp = "09:30:15.123 25.12.2026\r\n";

using LegacylogFiles = ModlogTest;

TEST_F(LegacylogFiles, AppendFileGetsSessionHeaderAndEntries) {
  put("m_a.log", "earlier\r\n");
  modlog_open("M", nullptr, 1);  // the module name is lower-cased
  modlog_write(0, "hello", 0);
  modlog_close(0);
  // With a header text, the tilde rows and banner are replaced by that text, while the product
  // line with the time stays.
  modlog_open("m", "My header", 1);
  modlog_write(0, "again", 0);
  modlog_close(0);

  // The earlier content is kept, each open appends its own session lines, and code 0 puts the
  // stamp line before the entry.
  EXPECT_EQ(text("m_a.log"),
            "earlier\r\n" + kAppendHeader + kStamp + "hello\r\n" +
                "My header\r\n"
                "Dravenlok WEK GmbH | m dll V2.5.0.9 (64bit) / 25.12.2026 / 09:30:15\r\n\r\n" +
                kStamp + "again\r\n");
  // No hint file is written while a log file exists.
  EXPECT_FALSE(has("m.txt"));
  EXPECT_FALSE(has("M_a.log"));
}

// When both files exist only m_a.log is written, and code 0xFFFFFFFF writes the text with no stamp
// line.
TEST_F(LegacylogFiles, AppendFileWinsOverPerStartFile) {
  put("m_a.log", "");
  put("m.log", "untouched");
  modlog_open("m", nullptr, 0);
  modlog_write(0xFFFFFFFF, "x", 0);
  modlog_close(0);
  EXPECT_EQ(text("m.log"), "untouched");
  EXPECT_EQ(text("m_a.log"), kAppendHeader + "x\r\n");
}

TEST_F(LegacylogFiles, PerStartFileIsRecreatedAtEveryStart) {
  put("m.log", "old session\r\n");
  modlog_open("m", nullptr, 1);
  modlog_write(0, "first", 0);
  modlog_close(0);
  // The per-start file is emptied at open, so the old session text is gone.
  EXPECT_EQ(text("m.log"), kPerStartHeader + kStamp + "first\r\n");

  modlog_open("m", "Header text", 1);
  modlog_close(0);
  EXPECT_EQ(text("m.log"),
            "Header text\r\nDravenlok WEK GmbH | m dll V2.5.0.9 (64bit) / 25.12.2026\r\n\r\n");
  // The folder still holds only m.log, so neither a hint nor a preserved copy was made.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1);
}

TEST_F(LegacylogFiles, PreserveMovesTheOldLogToADatedName) {
  put("m.ini", "preserve=1\r\n");
  put("m.log", "old session\r\n");
  modlog_open("m", nullptr, 1);
  modlog_close(0);
  // With preserve=1, the old m.log is moved to a name built from the fixed clock before the new
  // m.log is started.
  EXPECT_EQ(text("m_1225_93015.log"), "old session\r\n");
  EXPECT_EQ(text("m.log"), kPerStartHeader);
}

TEST_F(LegacylogFiles, PreserveNeverOverwritesAnOlderLogOfTheSameName) {
  put("m.ini", "preserve = 1");
  put("m_1225_93015.log", "oldest\r\n");
  put("m_1225_93015_1.log", "older\r\n");
  put("m.log", "old\r\n");
  modlog_open("m", nullptr, 1);
  modlog_close(0);
  EXPECT_EQ(text("m_1225_93015.log"), "oldest\r\n");
  EXPECT_EQ(text("m_1225_93015_1.log"), "older\r\n");
  // Taken names are stepped over with _1, then _2, so no older log is overwritten.
  EXPECT_EQ(text("m_1225_93015_2.log"), "old\r\n");
  EXPECT_EQ(text("m.log"), kPerStartHeader);
}

TEST_F(LegacylogFiles, PreserveOutlivesCloseAndOpen) {
  put("m.ini", "preserve=1");
  modlog_open("m", nullptr, 0);  // reads the switch; no log file yet
  modlog_close(0);
  std::filesystem::remove(file("m.ini"));
  put("m.log", "old\r\n");
  // This open finds no m.ini, yet it still preserves the old log, because the switch read by the
  // first open is kept.
  modlog_open("m", nullptr, 0);
  modlog_close(0);
  EXPECT_EQ(text("m_1225_93015.log"), "old\r\n");
}

// The hint text as the user sees it in "m.txt".
const char* const kHint =
    "Logging info: Rename this file to m.log, in order to enable logging.\r\n"
    "              Logging consumes time and should not be enabled permanently.\r\n"
    "              m.log will be overwritten at startup of a session.\r\n"
    "              If you like to have more than one session logged, rename this file\r\n"
    "              to m_a.log. If both exist m_a.log will be used.\r\n"
    "              Create a file m.ini with the following parameters:\r\n"
    "              flush=1     (default=0, avoids a logfile close/open during write operation\r\n"
    "                          This will be faster than flush=0, but the most recent data is\r\n"
    "                          still in the cache of the system and thus the file is not "
    "current.\r\n"
    "              usethread=1 (default=0, uses a thread to write the logging data\r\n"
    "                          This avoids blocking of the thread calling the write operation.\r\n"
    "                          This will be faster than usethread=0, but the most recent data "
    "is\r\n"
    "                          still buffered in logging buffers and thus the file is not current.";

TEST_F(LegacylogFiles, WithoutLogFileOnlyTheHintIsWrittenOnce) {
  std::filesystem::remove_all(folder());  // the folder is created when missing
  modlog_open("m", nullptr, 1);
  modlog_write(0, "dropped", 0);
  modlog_close(0);
  // The hint is written because the hint flag (third argument 1) is set and neither log file
  // exists. The write in between goes nowhere.
  EXPECT_EQ(text("m.txt"), kHint);
  EXPECT_FALSE(has("m.log"));
  EXPECT_FALSE(has("m_a.log"));

  put("m.txt", "edited by the user");
  modlog_open("m", nullptr, 1);
  modlog_close(0);
  // An existing m.txt is left as it is, so the hint is written only once.
  EXPECT_EQ(text("m.txt"), "edited by the user");
}

TEST_F(LegacylogFiles, WithoutHintFlagNothingIsCreated) {
  modlog_open("m", nullptr, 0);
  modlog_write(0, "dropped", 0);
  modlog_close(0);
  // With hint flag 0 and no log file, the folder stays empty.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 0);
}

TEST_F(LegacylogFiles, EntryLinesByCode) {
  struct Case {
    std::uint32_t code;
    std::string expected;
  };
  // 0xFFFFFFFF writes the text alone, and 0 adds the stamp line. Any other code adds the stamp
  // line and an ERROR line with the code in hexadecimal.
  const Case cases[] = {
      {0xFFFFFFFF, "text\r\n"},
      {0, kStamp + "text\r\n"},
      {0x1234, kStamp + "ERROR 1234:\r\n" + "text\r\n"},
      {0x8012300A, kStamp + "ERROR 8012300A:\r\n" + "text\r\n"},
  };
  for (const Case& c : cases) {
    put("m.log", "");
    // Each row starts from an empty m.log, which the open fills with header "h" and the date-only
    // product line.
    modlog_open("m", "h", 0);
    modlog_write_code(c.code, "text");
    modlog_close(0);
    EXPECT_EQ(text("m.log"),
              "h\r\n"
              "Dravenlok WEK GmbH | m dll V2.5.0.9 (64bit) / 25.12.2026\r\n\r\n" +
                  c.expected)
        << std::hex << c.code;
  }
}

TEST_F(LegacylogFiles, LevelMaskFromTheControlFile) {
  put("m.ini", "logging=0x5\r\n");
  put("m_a.log", "");
  modlog_open("m", "h", 0);
  // Mask 0x5 passes levels 1, 4, 5 and 0. It drops 2 and 8, whose bits lie outside it, and drops 7
  // because its bit 1 lies outside it.
  for (std::uint32_t level : {1u, 2u, 4u, 5u, 0u, 7u, 8u})
    modlog_write(0xFFFFFFFF, std::to_string(level).c_str(), level);
  modlog_close(0);
  const std::string t = text("m_a.log");
  // Everything after the first blank line, which ends the session lines, is the entries.
  EXPECT_EQ(t.substr(t.find("\r\n\r\n") + 4), "1\r\n4\r\n5\r\n0\r\n");
}

TEST_F(LegacylogFiles, MaskIsZeroAgainAtEveryOpen) {
  put("m.ini", "logging=0x1");
  put("m_a.log", "");
  modlog_open("m", "h", 0);
  modlog_close(0);
  put("m.ini", ";logging=0x1");
  // The mask from the first open is not kept. With the key switched off it is back to 0, so level
  // 1 is dropped and level 0 is kept.
  modlog_open("m", "h", 0);
  modlog_write(0xFFFFFFFF, "dropped", 1);
  modlog_write(0xFFFFFFFF, "kept", 0);
  modlog_close(0);
  const std::string t = text("m_a.log");
  EXPECT_EQ(t.find("dropped"), std::string::npos);
  EXPECT_NE(t.find("kept\r\n"), std::string::npos);
}

TEST_F(LegacylogFiles, NamedControlFile) {
  put("other.ini", "logging=2");
  put("m.ini", "logging=1");
  put("m_a.log", "");
  // modlog_open_ini reads the named file instead of m.ini, so the mask is 2 and only the level-2
  // entry passes.
  modlog_open_ini("m", "h", 0, "other.ini");
  modlog_write(0xFFFFFFFF, "one", 1);
  modlog_write(0xFFFFFFFF, "two", 2);
  modlog_close(0);
  const std::string t = text("m_a.log");
  EXPECT_EQ(t.substr(t.find("\r\n\r\n") + 4), "two\r\n");
}

TEST_F(LegacylogFiles, LongTextIsCutTo4095Characters) {
  put("m_a.log", "");
  modlog_open("m", "h", 0);
  const std::string exact(4096, 'e');
  const std::string longer(5000, 'l');
  modlog_write(0xFFFFFFFF, exact.c_str(), 0);
  modlog_write(0xFFFFFFFF, longer.c_str(), 0);
  modlog_write(0xFFFFFFFF, "after", 0);
  modlog_close(0);
  const std::string t = text("m_a.log");
  EXPECT_EQ(t.substr(t.find("\r\n\r\n") + 4),
            exact + "\r\n" + std::string(4095, 'l') + "\r\nafter\r\n");
}

TEST_F(LegacylogFiles, SecondOpenIsIgnoredAndWritesOutsideASessionAreDropped) {
  put("m_a.log", "");
  modlog_write(0xFFFFFFFF, "before", 0);
  modlog_open("m", "first", 0);
  modlog_open("m", "second", 0);
  modlog_close(0);
  modlog_write(0xFFFFFFFF, "after", 0);
  // The write before the open and the one after the close are dropped. The second open adds no
  // session lines and does not replace the first header.
  EXPECT_EQ(text("m_a.log"),
            "first\r\nDravenlok WEK GmbH | m dll V2.5.0.9 (64bit) / 25.12.2026 / 09:30:15\r\n\r\n");
  // Closing when no session is open returns 0.
  EXPECT_EQ(modlog_close(0), 0);
}

TEST_F(LegacylogFiles, DeletingTheLogSwitchesLoggingOffWhenNotKeptOpen) {
  put("m_a.log", "");
  modlog_open("m", "h", 0);
  modlog_write(0xFFFFFFFF, "one", 0);
  std::filesystem::remove(file("m_a.log"));
  modlog_write(0xFFFFFFFF, "two", 0);  // still reaches the deleted file, then the reopen fails
  // Without flush=1 the file is reopened for each write. Once it is missing, logging turns off,
  // and a file put back later stays empty.
  EXPECT_FALSE(has("m_a.log"));
  put("m_a.log", "");
  modlog_write(0xFFFFFFFF, "three", 0);
  modlog_close(0);
  EXPECT_EQ(text("m_a.log"), "");
}

TEST_F(LegacylogFiles, KeptOpenWithFlushOne) {
  put("m.ini", "flush=1");
  put("m_a.log", "");
  modlog_open("m", "h", 0);
  modlog_write(0xFFFFFFFF, "one", 0);
  // The same file stays open: a file put in place of it sees nothing.
  std::filesystem::rename(file("m_a.log"), file("moved.log"));
  put("m_a.log", "");
  modlog_write(0xFFFFFFFF, "two", 0);
  modlog_close(0);
  EXPECT_EQ(text("m_a.log"), "");
  const std::string t = text("moved.log");
  // Both entries reached the renamed file, which is the one opened at open time.
  EXPECT_EQ(t.substr(t.find("\r\n\r\n") + 4), "one\r\ntwo\r\n");
}

}  // namespace
}  // namespace wek::legacylog::testing
