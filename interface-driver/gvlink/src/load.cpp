// The library's load and unload steps, run from an object linked after the log writer so
// that the log writer's objects exist before the load step logs and still exist when the
// unload step (the object's destructor) runs.
#include "attach.h"
#include "driver.h"
#include "wek/platform/library.h"

extern "C" {
// Referenced from the link line, so that the linker takes this object from its archive.
__attribute__((used)) int gvlink_library_load_anchor = 0;
}

namespace {

struct LibraryLifetime {
  LibraryLifetime() {
    try {
      wek::gvlink::processAttach(
          wek::platform::module_folder_of(reinterpret_cast<const void*>(&gvlink_library_load_anchor)));
    } catch (...) {
    }
  }
  ~LibraryLifetime() {
    try {
      wek::gvlink::processDetach();
      wek::ifdrv::releaseAttachState();
      wek::gvlink::Driver::releaseRegistry();
    } catch (...) {
    }
  }
};

__attribute__((constructor)) void libraryLoad() { static LibraryLifetime lifetime; }

}  // namespace
