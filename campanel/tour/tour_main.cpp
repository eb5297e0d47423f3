// wek_campanel_tour: shows every settings page of the camera settings dialog for every camera
// profile of the camera library stand-in and saves one PNG picture per profile and page.
//
//   wek_campanel_tour FOLDER [-platform NAME]
//
// The pictures go into FOLDER (made when missing), named <profile>-<page>.png; each line of
// the output names one: profile, tab text and file, separated by tabs. The Qt platform is
// "offscreen" unless -platform names another (xcb, wayland, ...). Exit status 0 when every page
// of every profile was saved, 1 when one was not, 2 for a wrong call.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "profile_tour.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: wek_campanel_tour FOLDER [-platform NAME]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder;
  std::string platform = "offscreen";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      if (++i == argc) return usage();
      platform = argv[i];
    } else if (argv[i][0] == '-' || !folder.empty()) {
      return usage();
    } else {
      folder = argv[i];
    }
  }
  if (folder.empty()) return usage();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder)) {
    std::fprintf(stderr, "wek_campanel_tour: cannot make the folder %s\n", folder.c_str());
    return 1;
  }

  // Our own application on this thread: the dialog library makes its windows here.
  std::vector<char*> qt_args = {argv[0], const_cast<char*>("-platform"), platform.data()};
  int qt_argc = static_cast<int>(qt_args.size());
  QApplication app(qt_argc, qt_args.data());

  int status = 0;
  for (const std::string& profile : wek::campanel::tour::camera_profiles()) {
    const auto tour = wek::campanel::tour::tour_profile(profile, folder);
    for (const auto& picture : tour.pictures) {
      std::printf("%s\t%s\t%s\n", picture.profile.c_str(), picture.tab.c_str(), picture.file.c_str());
    }
    if (!tour.error.empty()) {
      std::fprintf(stderr, "wek_campanel_tour: %s: %s\n", profile.c_str(), tour.error.c_str());
      status = 1;
    }
  }
  std::fflush(stdout);
  return status;
}
