// The interface-driver routes a machine's configuration names, and what is not a route.
#include <gtest/gtest.h>

#include <fstream>

#include "driver_config.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::tq5 {
namespace {

using Routes = std::map<std::uint16_t, DriverRoute>;

// Flattens routes into "type=driver|producer;" text in ascending type order, so one string
// comparison checks every field and a mismatch prints readably; for example {5, {"a.so", ""}}
// becomes "5=a.so|;".
std::string describe(const Routes& routes) {
  std::string text;
  for (const auto& [type, route] : routes) text += std::to_string(type) + "=" + route.driver + "|" + route.producer + ";";
  return text;
}

// The parsed result keeps only [InterfaceN] sections whose N is a plain decimal type, refusing 0,
// 65535 and anything past 16 bits. Section and key names match regardless of case, and a
// byte-order mark or CRLF endings are accepted. A section with an empty or missing Driver still
// yields a route, with its Producer dropped.
TEST(DriverConfig, SectionsNameTheRoutedInterfaceTypes) {
  struct Case {
    const char* name;
    std::string text;
    Routes expected;
  } cases[] = {
      {"empty", "", {}},
      {"GigE to its driver", "[Interface5]\r\nDriver=tq5_gvlink.so\r\n", {{5, {"tq5_gvlink.so", ""}}}},
      {"with a byte-order mark and a producer",
       "\xEF\xBB\xBF[Interface6]\nDriver=tq5_gcbridge.so\nProducer=producer.cti\n",
       {{6, {"tq5_gcbridge.so", "producer.cti"}}}},
      {"names compared without case", "[INTERFACE5]\ndriver=tq5_gvlink.so\n", {{5, {"tq5_gvlink.so", ""}}}},
      {"two types", "[Interface5]\nDriver=a.so\n[Interface9]\nDriver=b.so\n", {{5, {"a.so", ""}}, {9, {"b.so", ""}}}},
      {"empty driver asks for the simulated cameras", "[Interface5]\nDriver=\nProducer=x\n", {{5, {"", ""}}}},
      {"no driver key", "[Interface5]\nProducer=x\n", {{5, {"", ""}}}},
      {"not a number", "[Interface5a]\nDriver=a.so\n[Interface]\nDriver=a.so\n[Interface-5]\nDriver=a.so\n", {}},
      {"no real type: 0, the wildcard, beyond 16 bits",
       "[Interface0]\nDriver=a.so\n[Interface65535]\nDriver=a.so\n[Interface65541]\nDriver=a.so\n"
       "[Interface99999999999]\nDriver=a.so\n",
       {}},
      {"other sections ignored", "[Logging]\nLOGGING=1\n[Interface5]\nDriver=a.so\n", {{5, {"a.so", ""}}}},
  };
  // Compares through describe rather than the maps themselves; the case name labels whichever case
  // fails.
  for (const auto& c : cases) EXPECT_EQ(describe(parse_driver_config(c.text)), describe(c.expected)) << c.name;
}

// routes_with_defaults adds 5 -> tq5_gvlink.so only when type 5 is not named. A type 5 named with
// an empty driver is removed entirely, which is why the last case expects "".
TEST(DriverConfig, GigeGoesToItsDriverUnlessTheConfigurationSaysOtherwise) {
  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  } cases[] = {
      {"no configuration", "", "5=tq5_gvlink.so|;"},
      {"another type routed", "[Interface6]\nDriver=tq5_gcbridge.so\n", "5=tq5_gvlink.so|;6=tq5_gcbridge.so|;"},
      {"another GigE driver", "[Interface5]\nDriver=/opt/x/gige.so\n", "5=/opt/x/gige.so|;"},
      {"GigE asks for the simulated cameras", "[Interface5]\nDriver=\n", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(routes_with_defaults(parse_driver_config(c.text))), c.expected) << c.name;
}

// IsolatedEnvironment gives the test its own wek folder, so the path and file here are private to
// the test; a file that does not exist reads as no routes.
TEST(DriverConfig, TheFileInTheWekFolderIsReadAndAnOversizedOneRoutesNothing) {
  testsupport::IsolatedEnvironment env;
  const auto file = driver_config_path();
  EXPECT_EQ(file.parent_path().filename(), "wek");
  EXPECT_TRUE(read_driver_config(file).empty()) << "no file";
  std::filesystem::create_directories(file.parent_path());
  {
    // Binary mode keeps the CRLF endings exactly as written.
    std::ofstream out(file, std::ios::binary);
    out << "[Interface5]\r\nDriver=tq5_gvlink.so\r\n";
  }
  EXPECT_EQ(describe(read_driver_config(file)), "5=tq5_gvlink.so|;");
  {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    // The padding pushes the file past kDriverConfigMaxBytes while the valid section stays at its
    // start, so an empty result shows the whole file is refused rather than read up to the limit.
    out << "; " << std::string(kDriverConfigMaxBytes, 'x') << "\r\n";
  }
  EXPECT_TRUE(read_driver_config(file).empty()) << "a file of " << std::filesystem::file_size(file) << " bytes";
}

}  // namespace
}  // namespace wek::tq5
