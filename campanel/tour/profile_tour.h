// One stop of the settings dialog tour: a simulated camera of one profile of the camera library
// stand-in, its settings dialog opened through the dialog library's exports, and the dialog
// saved as a picture with each of its tabs shown.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace wek::campanel::tour {

struct Picture {
  std::string profile;
  std::string tab;  // the tab's text
  std::filesystem::path file;
};

struct ProfileTour {
  std::vector<Picture> pictures;
  std::string error;  // empty when every tab was saved
};

// The names of the stand-in's camera profiles.
std::vector<std::string> camera_profiles();

// "Sensor (Size)" -> "sensor-size": a tab text as part of a file name.
std::string file_name_part(const std::string& text);

// On the thread of the process's widget application: opens a camera of `profile` and its
// dialog, shows each tab and saves the dialog window as <folder>/<profile>-<tab>.png, then
// closes both.
ProfileTour tour_profile(const std::string& profile, const std::filesystem::path& folder);

}  // namespace wek::campanel::tour
