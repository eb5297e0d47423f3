// Where GigE opens go in a process started on a machine with each configuration: the GigE
// driver beside the library when there is none, what the configuration names otherwise, never
// the simulated cameras unless asked for, and no fall-back to them when a driver cannot load;
// and a GenICam route's producer, named by file name.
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

// A GenICam route names its GenTL producer by file name, as the configuration's example shows:
// the driver looks the name up in the producer search path and opens the camera. A path is
// refused, so that no configuration makes a camera open load a library from anywhere.
TEST(DriverRoutes, AGenicamRouteNamesItsProducerByFileName) {
  const std::string producer = "wek_simproducer.cti";
  const struct {
    const char* name;
    std::string producer;
    bool opens;
  } cases[] = {
      {"a file name in the search path", producer, true},
      {"a path", (wek::testsupport::bin_dir() / producer).string(), false},
  };
  for (const auto& c : cases) {
    wek::testsupport::IsolatedEnvironment env;
    wek::testsupport::ScopedEnv search("GENICAM_GENTL64_PATH", wek::testsupport::bin_dir().string());
    std::filesystem::create_directories(env.wek_folder());
    std::ofstream(env.wek_folder() / "tq5_api_drivers.ini", std::ios::binary)
        << "[Interface6]\r\nDriver=tq5_gcbridge.so\r\nProducer=" << c.producer << "\r\n";
    const auto run = wek::testsupport::runTool({ROUTE_PROBE_PATH, "open", "6"}, wek::testsupport::ErrorOutput::separate);
    EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    const std::string opened = run.out.substr(0, run.out.find('\n'));
    if (c.opens) {
      EXPECT_EQ(opened, "open 0x00000000") << c.name;
    } else {
      EXPECT_TRUE(opened.starts_with("open 0x") && opened != "open 0x00000000") << c.name << ": " << opened;
    }
  }
}

}  // namespace
