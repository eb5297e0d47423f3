// The recorder's settings file: read when it exists, decimal values only, never written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "capture_library.h"
#include "wek/testsupport/scoped_env.h"

namespace capture_test {
namespace {

TEST(SettingsFile, DecimalValuesOfTheSettingsSection) {
  wek::testsupport::IsolatedEnvironment env;
  // Before the folder and file exist, the key reads as absent.
  EXPECT_EQ(wek::capture::read_settings_number("ImageBlockCount"), std::nullopt);
  std::filesystem::create_directories(env.wek_folder());
  const auto file = env.wek_folder() / "WEK_Capture_param.ini";
  EXPECT_EQ(wek::capture::settings_file(), file);
  // Only the plain decimal 30 counts: 12abc has trailing text, Empty has no value, and LOGGING is
  // hex and in another section.
  std::ofstream(file) << "[Settings]\nImageBlockCount=30\nFIFO_BUFFER_FILE=12abc\n"
                         "Empty=\n[Other]\nLOGGING=0x3\n";
  // The write time taken here shows, after the reads, that reading never rewrites the file.
  const auto before = std::filesystem::last_write_time(file);
  struct Case {
    const char* key;
    std::optional<long long> value;
  };
  for (const Case& c : {Case{"ImageBlockCount", 30}, Case{"FIFO_BUFFER_FILE", std::nullopt},
                        Case{"Empty", std::nullopt}, Case{"LOGGING", std::nullopt},
                        Case{"Missing", std::nullopt}})
    EXPECT_EQ(wek::capture::read_settings_number(c.key), c.value) << c.key;
  EXPECT_EQ(std::filesystem::last_write_time(file), before);
  // Only the exact file name is the settings file.
  std::filesystem::rename(file, env.wek_folder() / "wek_capture_param.ini");
  EXPECT_EQ(wek::capture::read_settings_number("ImageBlockCount"), std::nullopt);
}

}  // namespace
}  // namespace capture_test
