/*
 * Turns the machine's configuration text into routes from interface type to driver and lays them
 * over the built-in defaults. The path is driver_config_path, then read_driver_config, which reads
 * the file only when it exists and fits kDriverConfigMaxBytes, then parse_driver_config, which
 * keeps only sections that routed_interface accepts. routes_with_defaults then merges the result
 * into the default GigE route. A type configured with an empty driver is carried as an empty
 * DriverRoute so that the merge can remove that type's default.
 */
#include "driver_config.h"

#include <SimpleIni.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <list>
#include <string>

#include "wek/platform/paths.h"
#include "wek/tq5_api/tq5_api.h"

namespace wek::tq5 {
namespace {

constexpr std::string_view kSectionPrefix = "interface";
constexpr char kGigeDriver[] = "tq5_gvlink.so";

// Folds only ASCII A to Z, so "interface6", "INTERFACE6" and "Interface6" all match the prefix,
// and strings of different lengths never match.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The interface type a section routes: "Interface" and a decimal number of a real type (not
// 0, not the "any type" wildcard).
std::optional<std::uint16_t> routed_interface(std::string_view section) {
  // At least one character must follow the prefix, so a section named just "Interface" is rejected
  // before any digits are parsed.
  if (section.size() <= kSectionPrefix.size() ||
      !equal_ignoring_case(section.substr(0, kSectionPrefix.size()), kSectionPrefix))
    return std::nullopt;
  const std::string_view digits = section.substr(kSectionPrefix.size());
  std::uint32_t type = 0;
  // from_chars accepts no sign and no space, and it fails on values past 32 bits; the end check
  // rejects trailing text. For example, "Interface06" gives 6 and "Interface6x" gives nothing.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), type);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // Zero and every type from the wildcard's value upward are dropped, so only real types reach the
  // 16-bit cast.
  if (type == 0 || type >= WEK_INTERFACE_ANY) return std::nullopt;
  return static_cast<std::uint16_t>(type);
}

}  // namespace

std::map<std::uint16_t, DriverRoute> parse_driver_config(std::string_view text) {
  std::map<std::uint16_t, DriverRoute> routes;
  // The size check comes before parsing too, because callers may pass text that never went through
  // read_driver_config.
  if (text.size() > kDriverConfigMaxBytes) return routes;
  CSimpleIniA ini(/*utf8=*/true, /*multi_key=*/false, /*multi_line=*/false);
  // Text that SimpleIni cannot load gives no routes, which leaves only the defaults.
  if (ini.LoadData(text.data(), text.size()) < 0) return routes;
  std::list<CSimpleIniA::Entry> sections;
  ini.GetAllSections(sections);
  for (const auto& section : sections) {
    const auto type = routed_interface(section.pItem);
    if (!type) continue;
    const char* driver = ini.GetValue(section.pItem, "Driver", "");
    if (driver == nullptr || *driver == 0) {
      // This entry is recorded rather than skipped, so routes_with_defaults can erase a default
      // such as GigE.
      routes[*type] = DriverRoute{};  // the simulated cameras
      continue;
    }
    const char* producer = ini.GetValue(section.pItem, "Producer", "");
    routes[*type] = DriverRoute{driver, producer != nullptr ? producer : ""};
  }
  return routes;
}

std::map<std::uint16_t, DriverRoute> read_driver_config(const std::filesystem::path& file) {
  const auto size = platform::file_size(file);
  // The size is checked before the read, so a large or missing file is never read in full.
  if (!size || *size > kDriverConfigMaxBytes) return {};
  const auto text = platform::read_file(file);
  if (!text) return {};
  return parse_driver_config(*text);
}

std::filesystem::path driver_config_path() { return platform::wek_folder() / kDriverConfigFileName; }

std::map<std::uint16_t, DriverRoute> default_routes() { return {{WEK_INTERFACE_GIGE, DriverRoute{kGigeDriver, ""}}}; }

// Example: the defaults {5: tq5_gvlink.so} with the configuration {5: empty, 6: tq5_gcbridge.so}
// give {6: tq5_gcbridge.so}.
std::map<std::uint16_t, DriverRoute> routes_with_defaults(const std::map<std::uint16_t, DriverRoute>& configured) {
  std::map<std::uint16_t, DriverRoute> routes = default_routes();
  for (const auto& [type, route] : configured) {
    if (route.driver.empty()) {
      routes.erase(type);
    } else {
      routes[type] = route;
    }
  }
  return routes;
}

}  // namespace wek::tq5
