// The library's load and unload steps.
//
// The load step runs from the library's initialiser list, which holds the objects of the
// library in link order: this object is linked after the log writer, so the log writer's own
// objects are constructed before the load step starts logging. The unload step is the
// destructor of an object made at the end of the load step; destructors run in the reverse
// order of construction both at dlclose and at process exit, so the unload step runs while
// the log writer's objects are still intact.
#include "attach.h"
#include "driver.h"
#include "wek/platform/library.h"

extern "C" {
// Referenced from the link line, so that the linker takes this object from its archive.
__attribute__((used)) int gcbridge_library_load_anchor = 0;
}

namespace {

struct LibraryLifetime {
  LibraryLifetime() {
    try {
      gcbridge::processAttach(
          wek::platform::module_folder_of(reinterpret_cast<const void*>(&gcbridge_library_load_anchor)));
    } catch (...) {
    }
  }
  ~LibraryLifetime() {
    try {
      gcbridge::processDetach();
      gcbridge::releaseAttachState();
      gcbridge::Driver::releaseRegistry();
    } catch (...) {
    }
  }
};

__attribute__((constructor)) void libraryLoad() { static LibraryLifetime lifetime; }

}  // namespace
