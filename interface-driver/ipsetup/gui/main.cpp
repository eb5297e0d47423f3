// wek_ipsetup: the operator's program for setting up GigE cameras and their adapters. Its
// streaming test opens the cameras through the camera library, which sends GigE opens to the
// GigE driver beside it.
#include <QApplication>

#include "gui/main_window.h"

extern "C" {
std::uint32_t WEK_GetVersionTQ5_Gvlink(int*, int*, int*, int*);
std::uint32_t Get_Device_List(void*, std::uint64_t*);
std::uint32_t Force_Device_IP(std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t);
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  wek::ipsetup::DriverApi api;
  api.getDeviceList = &Get_Device_List;
  api.forceDeviceIp = &Force_Device_IP;
  api.getVersion = &WEK_GetVersionTQ5_Gvlink;
  wek::ipsetup::MainWindow window(api, wek::ipsetup::DriverSettings(wek::ipsetup::driverSettingsPath()));
  window.setWindowTitle(QString("Lanwright - [v") + "5.1.0.0" + "]");
  window.show();
  const int code = app.exec();
  QApplication::closeAllWindows();
  return code;
}
