// The stand-in for the correction-data download tool (swir_tool_stub.cpp) as the tests use it:
// put where the driver looks for the tool, and the marker it writes once it ran.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "gentl_module.h"
#include "swir_correction.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

namespace gcbridge::testing {

// Copies the stand-in into the genicam folder under the tool's name, with `mode`.
inline std::filesystem::path installSwirToolStub(mode_t mode = 0755) {
  const std::filesystem::path tool = genicamDataFolder() / swir::kDownloadTool;
  std::filesystem::copy_file(SWIR_TOOL_STUB_PATH, tool, std::filesystem::copy_options::overwrite_existing);
  ::chmod(tool.c_str(), mode);
  return tool;
}

// The file in `folder` the stand-in writes its argument count to, named to it for as long as
// this object lives.
class SwirToolMarker {
 public:
  explicit SwirToolMarker(const std::filesystem::path& folder)
      : path_(folder / "tool_ran"), env_("WEK_SWIR_TOOL_MARKER", path_.string()) {}
  // Whether the tool wrote its marker within the wait limit (and so has ended its work).
  ::testing::AssertionResult written() const {
    return wek::testsupport::eventually([&] { return !text().empty(); }, "the download tool to write its marker");
  }
  std::string text() const { return wek::testsupport::read_text(path_); }

 private:
  std::filesystem::path path_;
  wek::testsupport::ScopedEnv env_;
};

}  // namespace gcbridge::testing
