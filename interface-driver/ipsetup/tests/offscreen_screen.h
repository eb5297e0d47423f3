// The offscreen platform with one screen of a chosen size, for a test's QApplication or for a
// program a test starts (the value of QT_QPA_PLATFORM).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace wek::ipsetup::testing {

// The screen is described in a file in `folder`.
inline std::string offscreenPlatform(const std::filesystem::path& folder, int width, int height) {
  const auto screens = folder / "offscreen_screens.json";
  std::ofstream(screens) << R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": )" << width
                         << R"(, "height": )" << height
                         << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  return "offscreen:configfile=" + screens.string();
}

}  // namespace wek::ipsetup::testing
