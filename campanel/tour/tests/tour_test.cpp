// The dialog tour run into a fresh folder: a picture for every page of every camera profile of
// the stand-in, as the dialog's page plan gives them, each a PNG with something on it by
// ImageMagick's identify; and the calls it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dialog/page_plan.h"
#include "pages/tests/described_camera.h"
#include "recorder/tests/tool_run.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/tq5_api/tq5_sim.h"

namespace {

namespace fs = std::filesystem;
using capture_test::run_tool;
using wek::testsupport::IsolatedEnvironment;
using wek::testsupport::TempDir;

std::string tour_program() { return (wek::testsupport::bin_dir() / "wek_campanel_tour").string(); }

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, at);) parts.push_back(part);
  return parts;
}

// (profile, tab text) of every page the dialog shows, from the dialog's page plan.
std::set<std::pair<std::string, std::string>> expected_pages() {
  std::set<std::pair<std::string, std::string>> pages;
  const std::uint32_t count = WEK_Sim_GetProfileCount();
  for (std::uint32_t p = 0; p < count; ++p) {
    char name[64] = {};
    EXPECT_EQ(WEK_Sim_GetProfileName(p, name, sizeof name), 0u);
    for (const auto& entry : wek::campanel::page_plan(wek::campanel::test::described_record(name))) {
      pages.emplace(name, entry.tab_text);
    }
  }
  return pages;
}

struct Identified {
  std::string format;
  int width = 0, height = 0;
  long colours = 0;
};

Identified identify(const fs::path& file) {
  const auto run = run_tool({"identify", "-format", "%m %w %h %k", file.string()});
  Identified id;
  EXPECT_EQ(run.status, 0) << run.output;
  std::istringstream(run.output) >> id.format >> id.width >> id.height >> id.colours;
  return id;
}

TEST(DialogTour, SavesAPictureOfEveryPageOfEveryProfile) {
  IsolatedEnvironment env;
  TempDir out;
  const fs::path folder = out.path() / "pictures";  // made by the tour
  const auto run = run_tool({tour_program(), folder.string()}, false);
  ASSERT_EQ(run.status, 0) << run.output;

  std::set<std::pair<std::string, std::string>> shown;
  std::set<fs::path> printed;
  std::map<std::string, std::pair<int, int>> dialog_size;  // by profile
  for (const std::string& line : split(run.output, '\n')) {
    const auto fields = split(line, '\t');
    ASSERT_EQ(fields.size(), 3u) << line;
    const fs::path file = fields[2];
    SCOPED_TRACE(line);
    EXPECT_TRUE(shown.emplace(fields[0], fields[1]).second);
    EXPECT_EQ(file.parent_path(), folder);
    printed.insert(file);
    const Identified id = identify(file);
    EXPECT_EQ(id.format, "PNG");
    // A whole page (a template of some 265 x 116 dialog units or more), not a sliver.
    EXPECT_GE(id.width, 300);
    EXPECT_GE(id.height, 150);
    EXPECT_GT(id.colours, 2);  // controls drawn, not an empty page
    // The dialog window with the tab shown, not the page alone: one size for every tab.
    const auto [size, first] = dialog_size.try_emplace(fields[0], id.width, id.height);
    if (!first) EXPECT_EQ(size->second, std::make_pair(id.width, id.height));
  }
  EXPECT_EQ(shown, expected_pages());
  std::set<fs::path> written;
  for (const auto& entry : fs::directory_iterator(folder)) written.insert(entry.path());
  EXPECT_EQ(written, printed);
}

TEST(DialogTour, RefusesWrongCallsAndAFolderItCannotMake) {
  TempDir out;
  const fs::path file = out.path() / "file";
  std::fclose(std::fopen(file.c_str(), "w"));
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2},
      {{"-platform"}, 2},
      {{"--size", "x"}, 2},
      {{"a", "b"}, 2},
      {{(file / "below").string()}, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {tour_program()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.size() > 1 ? args[1] : "no argument");
    EXPECT_EQ(run_tool(args).status, c.status);
  }
}

}  // namespace
