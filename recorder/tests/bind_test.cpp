// A recorder installed without the camera SDK or the image file library answers the bind
// error from the exports that need them.
#include <gtest/gtest.h>

#include <filesystem>

#include "tool_run.h"
#include "wek/testsupport/scoped_env.h"

namespace capture_test {
namespace {

namespace fs = std::filesystem;

struct BindCase {
  std::vector<const char*> installed;
  const char* expected;
};

class BindTest : public ::testing::TestWithParam<BindCase> {};

TEST_P(BindTest, MissingLibraryGivesTheBindError) {
  wek::testsupport::IsolatedEnvironment env;
  const fs::path folder = env.root() / "install";
  fs::create_directories(folder);
  for (const char* name : {"wek_capture.so", "wek_platform.so"})
    fs::copy_file(fs::path(WEK_BIN_DIR) / name, folder / name);
  for (const char* name : GetParam().installed)
    fs::copy_file(fs::path(WEK_BIN_DIR) / name, folder / name);
  const ToolResult probe = run_tool({WEK_TEST_DIR "/wek_capture_bind_probe", folder.string()});
  EXPECT_EQ(probe.status, 0) << probe.output;
  EXPECT_NE(probe.output.find(GetParam().expected), std::string::npos) << probe.output;
}

INSTANTIATE_TEST_SUITE_P(
    Installs, BindTest,
    ::testing::Values(BindCase{{}, "create=8015300d"},
                      BindCase{{"tq5_api.so"}, "create=8015300d save=8015300d"}));

}  // namespace
}  // namespace capture_test
