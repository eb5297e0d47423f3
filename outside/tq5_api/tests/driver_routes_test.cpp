// Where GigE opens go in a process started on a machine with each configuration: the GigE
// driver beside the library when there is none, what the configuration names otherwise, never
// the simulated cameras unless asked for, and no fall-back to them when a driver cannot load.
#include <gtest/gtest.h>

#include <fstream>

#include "wek/testsupport/scoped_env.h"
#include "wek/testsupport/tool_run.h"

namespace {

TEST(DriverRoutes, GigeOpensGoToTheGigeDriverBesideTheLibraryUnlessTheMachineSaysOtherwise) {
  const std::string beside = (wek::testsupport::bin_dir() / "tq5_gvlink.so").string();
  const std::string missing = (wek::testsupport::bin_dir() / "tq5_no_such_driver.so").string();
  struct Case {
    const char* name;
    const char* configuration;  // null: no file
    bool open;
    std::string expected;
  } cases[] = {
      {"no configuration", nullptr, false,
       "loaded " + beside + "|\nsimulated |\nreset " + beside + "|\n"},
      {"another type routed", "[Interface6]\r\nDriver=tq5_gcbridge.so\r\n", false,
       "loaded " + beside + "|\nsimulated |\nreset " + beside + "|\n"},
      {"the simulated cameras asked for", "[Interface5]\r\nDriver=\r\n", true,
       "open 0x00000000\nloaded |\nsimulated |\nreset |\n"},
      {"a driver that is not there", "[Interface5]\r\nDriver=tq5_no_such_driver.so\r\n", true,
       "open 0xA0000004\nloaded " + missing + "|" + missing +
           ": cannot open shared object file: No such file or directory\nsimulated |\nreset " + missing + "|" +
           missing + ": cannot open shared object file: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    wek::testsupport::IsolatedEnvironment env;
    if (c.configuration) {
      std::filesystem::create_directories(env.wek_folder());
      std::ofstream(env.wek_folder() / "tq5_api_drivers.ini", std::ios::binary) << c.configuration;
    }
    std::vector<std::string> argv{ROUTE_PROBE_PATH};
    if (c.open) argv.emplace_back("open");
    const auto run = wek::testsupport::runTool(argv, wek::testsupport::ErrorOutput::separate);
    EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, c.expected) << c.name;
  }
}

}  // namespace
