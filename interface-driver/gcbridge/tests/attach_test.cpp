// Loading steps of the driver run in this process: the attach block, the hint file, the
// settings file with its log key and the runtime from the "genicam" folder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "attach.h"
#include "wek/logging/logging.h"
#include "wek/platform/shared_memory.h"
#include "wek/testsupport/scoped_env.h"

using namespace gcbridge;
using wek::testsupport::bin_dir;
using wek::testsupport::IsolatedEnvironment;
using wek::testsupport::read_text;

namespace {

class GcbridgeAttach : public ::testing::Test {
 protected:
  void TearDown() override {
    if (isAttached() || attachCount() >= 0) processDetach();
  }
  IsolatedEnvironment env;
};

TEST_F(GcbridgeAttach, CreatesHintFileAndSettingsFileWithLogKey) {
  ASSERT_TRUE(processAttach(bin_dir()));
  EXPECT_TRUE(isAttached());
  const auto& p = attachPaths();
  EXPECT_EQ(p.baseFolder, env.wek_folder());
  EXPECT_EQ(p.logFile, env.wek_folder() / "tq5_gcbridge.log");
  EXPECT_EQ(p.iniFile, env.wek_folder() / "tq5_gcbridge_param.ini");
  EXPECT_EQ(read_text(env.wek_folder() / "tq5_gcbridge.txt"),
            "Logging info: Rename this file to tq5_gcbridge.log in order to enable logging.\r\n"
            "              Logging consumes time and should not be enabled permanently.");
  const std::string ini = read_text(p.iniFile);
  EXPECT_EQ(ini.rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_NE(ini.find("[Logging]"), std::string::npos);
  EXPECT_NE(ini.find("LOGGING=0x"), std::string::npos);
  EXPECT_GE(attachCount(), 1);
  EXPECT_FALSE(std::filesystem::exists(p.logFile)) << "the log is never created by the driver";
}

TEST_F(GcbridgeAttach, KeepsAnExistingHintFileAndAppliesTheLogKey) {
  std::filesystem::create_directories(env.wek_folder());
  std::ofstream(env.wek_folder() / "tq5_gcbridge.txt") << "mine";
  std::ofstream(env.wek_folder() / "tq5_gcbridge_param.ini") << "[Logging]\nLOGGING=0x1F\n";
  ASSERT_TRUE(processAttach(bin_dir()));
  EXPECT_EQ(read_text(env.wek_folder() / "tq5_gcbridge.txt"), "mine");
  EXPECT_EQ(log_bits.load(), 0x1Fu);
  EXPECT_NE(read_text(env.wek_folder() / "tq5_gcbridge_param.ini").find("LOGGING=0x0000001F"),
            std::string::npos);
}

TEST_F(GcbridgeAttach, FailsWithoutTheRuntimeFolder) {
  EXPECT_FALSE(processAttach(env.root()));
  EXPECT_FALSE(isAttached());
}

TEST_F(GcbridgeAttach, JoinsABlockHeldByAnotherProcessWithoutTakingItsPaths) {
  // Another holder of the block, whose paths point elsewhere.
  wek::platform::SharedMemory other;
  ASSERT_TRUE(other.open(kAttachBlockName, sizeof(DriverSharedMem)));
  auto* block = static_cast<DriverSharedMem*>(other.data());
  const bool otherCreated = other.created();
  if (otherCreated) {
    block->attachCount = 5;
    std::memset(block->baseFolder, 'x', sizeof block->baseFolder);  // not even terminated
    std::strcpy(block->iniFilePath, "/etc/somewhere.ini");
  }
  const std::uint32_t before = block->attachCount;
  ASSERT_TRUE(processAttach(bin_dir()));
  EXPECT_EQ(attachPaths().iniFile, env.wek_folder() / "tq5_gcbridge_param.ini");
  if (otherCreated) {
    // Only the holders made up here and those that came since hold it: the count cannot fall
    // below them.
    EXPECT_GE(attachCount(), static_cast<long>(before) + 1);
    EXPECT_EQ(std::string(block->iniFilePath), "/etc/somewhere.ini");
  } else {
    // Real holders (tests running beside this one) may come and go meanwhile.
    EXPECT_GE(attachCount(), 1);
  }
  processDetach();
  if (otherCreated) EXPECT_GE(block->attachCount, before);
}

}  // namespace
