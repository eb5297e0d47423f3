// Load and unload of tq5_campanel.so.
#include "api/campanel_app.h"

namespace {

struct LibraryLifetime {
  LibraryLifetime() { wek::campanel::CTQ5_CAMPANELApp::InitInstance(); }
  ~LibraryLifetime() { wek::campanel::CTQ5_CAMPANELApp::ExitInstance(); }
};

LibraryLifetime g_lifetime;

}  // namespace
