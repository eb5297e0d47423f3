// The library's start and end: the module log at load; at unload, the dialogs the caller left
// open are closed on the GUI thread (each within a time limit) and the library's own GUI
// thread ends, so no thread of the library runs once it is gone.
#pragma once

namespace wek::campanel {

class CTQ5_CAMPANELApp {
 public:
  static void InitInstance();
  static void ExitInstance();
};

}  // namespace wek::campanel
