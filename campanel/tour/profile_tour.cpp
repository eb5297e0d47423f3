/*
 * Takes pictures of the camera dialog for simulated camera profiles. tour_profile makes the named
 * profile the simulator's only camera, then opens that camera and the dialog. save_tabs then
 * writes one PNG per tab into the folder, named from the profile and the tab text through
 * file_name_part. A failing step puts its text in the result's error and ends the tour, but the
 * camera is still closed after a dialog failure. camera_profiles lists the names to pass in.
 */
#include "profile_tour.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QTabWidget>
#include <QWidget>
#include <cctype>
#include <cstdio>

#include "wek/campanel/tq5_campanel.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_drivers.h"
#include "wek/tq5_api/tq5_sim.h"

namespace wek::campanel::tour {
namespace {

// Example: "opening the camera" with 31 gives "opening the camera failed (0x0000001F)"; snprintf
// cuts anything past 95 characters.
std::string result_text(const char* what, std::uint32_t result) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (0x%08X)", what, result);
  return text;
}

// The one dialog window the tour has open: the shown top-level window with tabs.
QTabWidget* dialog_tabs() {
  // Hidden windows are skipped, and the first visible top-level window holding a QTabWidget wins.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    if (auto* tabs = window->findChild<QTabWidget*>()) return tabs;
  }
  return nullptr;
}

// Saves the open dialog with each of its tabs shown, the whole window as a user sees it.
void save_tabs(const std::string& profile, const std::filesystem::path& folder, ProfileTour& out) {
  QTabWidget* tabs = dialog_tabs();
  if (tabs == nullptr) {
    out.error = "the dialog window was not found";
    return;
  }
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    // Lets the newly selected tab lay out and paint before the window is grabbed.
    QCoreApplication::processEvents();
    const std::string tab = tabs->tabText(i).toStdString();
    const std::filesystem::path file = folder / (profile + "-" + file_name_part(tab) + ".png");
    // The first file that cannot be written stops the loop; pictures saved before it stay in the
    // list.
    if (!tabs->window()->grab().toImage().save(QString::fromStdString(file.string()), "PNG")) {
      out.error = "cannot write " + file.string();
      return;
    }
    out.pictures.push_back({profile, tab, file});
  }
}

}  // namespace

std::vector<std::string> camera_profiles() {
  std::vector<std::string> names;
  const std::uint32_t count = WEK_Sim_GetProfileCount();
  for (std::uint32_t p = 0; p < count; ++p) {
    char name[64] = {};
    // A name is kept only when the call returns 0; the zeroed buffer keeps it terminated.
    if (WEK_Sim_GetProfileName(p, name, sizeof name) == 0) names.emplace_back(name);
  }
  return names;
}

std::string file_name_part(const std::string& text) {
  std::string part;
  for (const char c : text) {
    // Example: "Exp. Time / Delay" gives "exp-time-delay": letters and digits are lowercased, each
    // run of other characters becomes one dash, and no dash leads.
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      part += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!part.empty() && part.back() != '-') {
      part += '-';
    }
  }
  while (!part.empty() && part.back() == '-') part.pop_back();
  // Text with no letter or digit, such as "" or "--", gives "page".
  return part.empty() ? "page" : part;
}

ProfileTour tour_profile(const std::string& profile, const std::filesystem::path& folder) {
  ProfileTour out;
  // The profile's camera as the only one, so that it is camera 0 of its interface.
  WEK_Sim_Reset();
  WEK_Sim_ClearCameras();
  std::uint16_t interface_type = 0, number = 0;
  if (const auto r = WEK_Sim_AddCamera(profile.c_str(), 1000, 0, &interface_type, &number); r != 0) {
    out.error = result_text("adding the camera", r);
    return out;
  }
  // The simulated camera, also where the camera library sends its interface to a driver (GigE).
  if (const auto r = WEK_Sim_RouteInterface(interface_type, nullptr, nullptr); r != 0) {
    out.error = result_text("asking for the simulated camera", r);
    return out;
  }
  WEK_OpenStruct os{};
  os.size = sizeof os;
  os.interfaceType = interface_type;
  os.cameraNumber = number;
  HANDLE camera = nullptr;
  if (const auto r = WEK_OpenCameraByStruct(&camera, &os); r != 0) {
    out.error = result_text("opening the camera", r);
    return out;
  }
  DialogHandle dialog = nullptr;
  if (const auto r = WEK_OpenDialogCam(&dialog, camera, nullptr, 0, 0, 0, 20, 20, nullptr); r != 0) {
    out.error = result_text("opening the dialog", r);
  } else {
    save_tabs(profile, folder, out);
    // A close failure is reported only when nothing failed before it.
    if (const auto r = WEK_CloseDialogCam(dialog); r != 0 && out.error.empty()) {
      out.error = result_text("closing the dialog", r);
    }
    // Deletes objects scheduled with deleteLater while the dialog closed now, before the camera is
    // closed, instead of waiting for an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  WEK_CloseCamera(camera);
  return out;
}

}  // namespace wek::campanel::tour
