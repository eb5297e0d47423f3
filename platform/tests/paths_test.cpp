/*
 * Tests the path helpers. The common app data folder follows PROGRAMDATA and falls back to
 * /var/lib when it is empty, and the wek folder sits under it and is created on request. Windows
 * paths under ProgramData map onto that folder whatever their case. write_file_atomic replaces a
 * whole file and leaves no temporary file beside it.
 */
#include "wek/platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "wek/testsupport/scoped_env.h"

using namespace wek::platform;
using wek::testsupport::ScopedEnv;
using wek::testsupport::TempDir;

TEST(Paths, CommonAppDataFollowsProgramDataElseVarLib) {
  {
    ScopedEnv env("PROGRAMDATA", "/some/where");
    EXPECT_EQ(common_app_data_folder(), "/some/where");
    EXPECT_EQ(wek_folder(), "/some/where/wek");
  }
  {
    // An empty value counts as unset and gives the fallback.
    ScopedEnv env("PROGRAMDATA", "");
    EXPECT_EQ(common_app_data_folder(), "/var/lib");
  }
}

TEST(Paths, WekFolderIsCreatedOnRequest) {
  TempDir dir;
  ScopedEnv env("PROGRAMDATA", dir.path().string());
  EXPECT_FALSE(file_exists(dir.path() / "wek"));
  EXPECT_EQ(wek_folder(true), dir.path() / "wek");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "wek"));
}

TEST(Paths, WindowsPathsMapOntoTheAppDataFolder) {
  ScopedEnv env("PROGRAMDATA", "/pd");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\Programdata\\wek\\wek_develop_GPU.ini", "/pd/wek/wek_develop_GPU.ini"},
      {"c:\\PROGRAMDATA\\wek\\x", "/pd/wek/x"},
      {"relative\\name.txt", "relative/name.txt"},
      {"/already/native", "/already/native"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_native_path(c.in), c.out) << c.in;
}

TEST(Paths, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
  TempDir dir;
  auto f = dir.path() / "a.ini";
  ASSERT_TRUE(write_file_atomic(f, "first"));
  ASSERT_TRUE(write_file_atomic(f, "second"));
  EXPECT_EQ(read_file(f).value(), "second");
  // "second" is 6 bytes, so nothing of "first" is left over.
  EXPECT_EQ(wek::platform::file_size(f).value(), 6u);
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // Only the target file remains in the folder, with no temporary beside it.
  EXPECT_EQ(entries, 1);
  EXPECT_FALSE(read_file(dir.path() / "missing").has_value());
  EXPECT_FALSE(write_file_atomic(dir.path() / "no" / "folder", "x"));
}
