/*
 * Tests library loading and module inspection against a test peer library that exports
 * peer_set_event. They check that event handles made in this program work inside the peer, that a
 * failed load keeps the loader's message, that module_folder_of and module_path_of map a function
 * to its own library, and that exported function names are read from loaded modules and from
 * files.
 */
#include "wek/platform/library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "wek/platform/event.h"
#include "wek/platform/modules.h"
#include "wek/testsupport/scoped_env.h"

using namespace wek::platform;

namespace {
// The peer lies in a "tests" folder next to the binaries folder, under bin_dir's parent.
std::filesystem::path peer_path() { return wek::testsupport::bin_dir().parent_path() / "tests" / "platform_test_peer.so"; }
}  // namespace

TEST(Library, LoadsByPathAndEventHandlesCrossLibraries) {
  Library lib;
  ASSERT_TRUE(lib.load(peer_path().string())) << lib.error();
  auto peer_set = lib.function<int (*)(HANDLE)>("peer_set_event");
  ASSERT_NE(peer_set, nullptr);
  HANDLE e = create_event(true, false);
  // The peer returns 1 when set_event succeeds, so a handle created here is recognised inside
  // another library.
  EXPECT_EQ(peer_set(e), 1);
  EXPECT_EQ(wait_for(e, 0), WaitResult::signaled);
  close_event(e);
  // After close_event the same handle is refused inside the peer as well, which returns 0.
  EXPECT_EQ(peer_set(e), 0);
  EXPECT_EQ(lib.symbol("no_such_symbol"), nullptr);
}

TEST(Library, MissingLibraryKeepsTheLoaderMessage) {
  Library lib;
  EXPECT_FALSE(lib.load("/nonexistent/folder/nothing.so"));
  EXPECT_FALSE(lib.error().empty());
  EXPECT_FALSE(lib.is_loaded());
}

TEST(Library, ModuleFolderOfAFunctionIsItsLibrarysFolder) {
  auto folder = module_folder_of(reinterpret_cast<const void*>(&create_event));
  EXPECT_EQ(std::filesystem::canonical(folder), std::filesystem::canonical(wek::testsupport::bin_dir()));
  EXPECT_EQ(module_path_of(reinterpret_cast<const void*>(&create_event)).filename(), "wek_platform.so");
}

TEST(Modules, ListsLoadedModulesWithTheirExportedFunctions) {
  Library lib;
  ASSERT_TRUE(lib.load(peer_path().string()));
  auto modules = loaded_modules();
  auto it = std::find_if(modules.begin(), modules.end(),
                         [](const LoadedModule& m) { return m.path.filename() == "platform_test_peer.so"; });
  ASSERT_NE(it, modules.end());
  EXPECT_NE(std::find(it->exported_functions.begin(), it->exported_functions.end(), "peer_set_event"),
            it->exported_functions.end());
  // find_exported resolves only names the module exports; an unknown name gives nullptr.
  EXPECT_NE(find_exported(*it, "peer_set_event"), nullptr);
  EXPECT_EQ(find_exported(*it, "not_exported"), nullptr);
}

TEST(Modules, NonElfFilesGiveNoNames) {
  wek::testsupport::TempDir dir;
  auto f = dir.path() / "fake.so";
  {
    // The file starts with the ELF magic bytes but is cut short.
    std::ofstream(f) << "\x7f" "ELF but truncated";
  }
  EXPECT_TRUE(exported_functions_of(f).empty());
  // A file that does not exist gives an empty list too.
  EXPECT_TRUE(exported_functions_of(dir.path() / "missing.so").empty());
}
