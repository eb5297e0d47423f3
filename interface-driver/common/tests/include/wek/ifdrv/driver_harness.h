// Loads an interface driver by file name and binds its entry points by name, as the camera
// SDK does.
#pragma once

#include <filesystem>
#include <string>

#include "wek/ifdrv/interface_driver.h"
#include "wek/platform/library.h"

namespace wek::ifdrv::testing {

// Owns the loaded driver library and holds one function pointer per export. Every pointer is null
// until a lookup in load or bindVersion finds its name.
class DriverHarness {
 public:
  // Looks up every name even after one is missing, so each export that is found still gets its
  // pointer. The result is false if any of the seventeen names is missing, or if an earlier load
  // of this harness missed one.
  bool load(const std::filesystem::path& file) {
    // If the library does not load, nothing is bound and every pointer stays as it was. error()
    // reports the library's message.
    if (!library_.load(file.string())) return false;
    Open_Cam = bind<wek::driver::POpen_Cam>("Open_Cam");
    Close_Cam = bind<wek::driver::PClose_Cam>("Close_Cam");
    Check_Device_Availability = bind<wek::driver::PCheck_Device_Availability>("Check_Device_Availability");
    Open_Cam_Ext = bind<wek::driver::POpen_Cam_Ext>("Open_Cam_Ext");
    Control_Command = bind<wek::driver::PControl_Command>("Control_Command");
    Set_Timeouts = bind<wek::driver::PSet_Timeouts>("Set_Timeouts");
    Get_Generation_Count = bind<wek::driver::PGet_Generation_Count>("Get_Generation_Count");
    Get_Image_Queued = bind<wek::driver::PGet_Image_Queued>("Get_Image_Queued");
    Set_Image_Buffer = bind<wek::driver::PSet_Image_Buffer>("Set_Image_Buffer");
    Cancel_Images = bind<wek::driver::PCancel_Images>("Cancel_Images");
    Get_Pending_Buffer = bind<wek::driver::PGet_Pending_Buffer>("Get_Pending_Buffer");
    Get_Transfer_Parameters = bind<wek::driver::PGet_Transfer_Parameters>("Get_Transfer_Parameters");
    Set_Transfer_Parameters = bind<wek::driver::PSet_Transfer_Parameters>("Set_Transfer_Parameters");
    Set_Image_Parameters = bind<wek::driver::PSet_Image_Parameters>("Set_Image_Parameters");
    Set_Image_Transfer_Mode = bind<wek::driver::PSet_Image_Transfer_Mode>("Set_Image_Transfer_Mode");
    Get_Image_Transfer_Mode = bind<wek::driver::PGet_Image_Transfer_Mode>("Get_Image_Transfer_Mode");
    Get_Camera_Error = bind<wek::driver::PGet_Camera_Error>("Get_Camera_Error");
    return bound_;
  }
  // The version export is looked up under a name the caller gives, apart from load, and does not
  // count toward load's result. Returns true when the export is found.
  bool bindVersion(const char* name) {
    GetVersion = library_.function<wek::driver::PWEK_GetVersion>(name);
    return GetVersion != nullptr;
  }
  // Any further export of the driver, by name.
  template <typename F>
  F function(const char* name) {
    return library_.function<F>(name);
  }
  void unload() { library_.unload(); }
  const std::string& error() const { return library_.error(); }

  // Null until load finds the export of the same name.
  wek::driver::POpen_Cam Open_Cam = nullptr;
  wek::driver::PClose_Cam Close_Cam = nullptr;
  wek::driver::PCheck_Device_Availability Check_Device_Availability = nullptr;
  wek::driver::POpen_Cam_Ext Open_Cam_Ext = nullptr;
  wek::driver::PControl_Command Control_Command = nullptr;
  wek::driver::PSet_Timeouts Set_Timeouts = nullptr;
  wek::driver::PGet_Generation_Count Get_Generation_Count = nullptr;
  wek::driver::PGet_Image_Queued Get_Image_Queued = nullptr;
  wek::driver::PSet_Image_Buffer Set_Image_Buffer = nullptr;
  wek::driver::PCancel_Images Cancel_Images = nullptr;
  wek::driver::PGet_Pending_Buffer Get_Pending_Buffer = nullptr;
  wek::driver::PGet_Transfer_Parameters Get_Transfer_Parameters = nullptr;
  wek::driver::PSet_Transfer_Parameters Set_Transfer_Parameters = nullptr;
  wek::driver::PSet_Image_Parameters Set_Image_Parameters = nullptr;
  wek::driver::PSet_Image_Transfer_Mode Set_Image_Transfer_Mode = nullptr;
  wek::driver::PGet_Image_Transfer_Mode Get_Image_Transfer_Mode = nullptr;
  wek::driver::PGet_Camera_Error Get_Camera_Error = nullptr;
  // Set only by bindVersion; load never touches it.
  wek::driver::PWEK_GetVersion GetVersion = nullptr;

 private:
  // Looks up one export and clears the flag when the name is missing. The null result is still
  // returned, so the member it is assigned to stays null.
  template <typename F>
  F bind(const char* name) {
    F f = library_.function<F>(name);
    if (!f) bound_ = false;
    return f;
  }
  wek::platform::Library library_;
  // Starts true and is only ever cleared.
  bool bound_ = true;
};

}  // namespace wek::ifdrv::testing
