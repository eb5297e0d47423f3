// An interface driver library as the camera library uses it: loaded by file name, its entry
// points bound by name. A driver once loaded stays loaded for the life of the process: its
// threads may still be ending when the last camera closes, so it is never unloaded under them.
#pragma once

#include <memory>
#include <string>

#include "wek/ifdrv/interface_driver.h"

namespace wek::tq5 {

struct DriverLibrary {
  std::string file;
  wek::driver::POpen_Cam_Ext Open_Cam_Ext = nullptr;
  wek::driver::PClose_Cam Close_Cam = nullptr;
  wek::driver::PControl_Command Control_Command = nullptr;
  wek::driver::PSet_Timeouts Set_Timeouts = nullptr;
  wek::driver::PSet_Image_Buffer Set_Image_Buffer = nullptr;
  wek::driver::PCancel_Images Cancel_Images = nullptr;
  wek::driver::PGet_Pending_Buffer Get_Pending_Buffer = nullptr;
  wek::driver::PSet_Image_Parameters Set_Image_Parameters = nullptr;
  wek::driver::PGet_Image_Transfer_Mode Get_Image_Transfer_Mode = nullptr;
};

// The file a driver name stands for: a bare name is looked for in this library's own folder, a
// name with a "/" is taken as it is.
std::string driver_path(const std::string& file);
// The driver of that file name (driver_path). Null, with the reason in `error`, when it cannot
// be loaded or lacks an entry point.
std::shared_ptr<const DriverLibrary> load_driver(const std::string& file, std::string& error);
// Why the last load of the driver at that path failed; empty once it loaded or before a load.
std::string load_error(const std::string& path);

}  // namespace wek::tq5
