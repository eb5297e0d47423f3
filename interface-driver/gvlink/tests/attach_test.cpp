// The driver's own files below the common application-data folder.
#include <gtest/gtest.h>

#include <fstream>

#include "attach.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::gvlink {
namespace {

// In an isolated environment, genicamFolder creates "genicam" below the wek folder and returns it;
// the settings file path lies directly in the wek folder.
TEST(GvlinkFolders, GenicamFolderIsCreatedBelowTheCommonFolder) {
  testsupport::IsolatedEnvironment env;
  const auto folder = genicamFolder();
  EXPECT_EQ(folder, env.wek_folder() / "genicam");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(settingsFilePath(), env.wek_folder() / "tq5_gvlink_param.ini");
}

// A plain file where the wek folder belongs makes creating the folder impossible, and
// genicamFolder then returns an empty path rather than throwing.
TEST(GvlinkFolders, GenicamFolderThatCannotBeMadeIsEmpty) {
  testsupport::IsolatedEnvironment env;
  std::filesystem::create_directories(env.programdata());
  std::ofstream(env.wek_folder()) << "a file where the folder belongs";
  EXPECT_TRUE(genicamFolder().empty());
}

}  // namespace
}  // namespace wek::gvlink
