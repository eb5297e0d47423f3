/*
 * Loads a library by name through the normal search, falling back to the folder of the module that
 * holds this code.
 */
#include "library_binding.h"

#include "wek/logging/logging.h"

namespace wek::capture {

std::string own_folder() {
  // Computed once on first call, from the module that contains own_folder's own address.
  static const std::string folder =
      wek::platform::module_folder_of(reinterpret_cast<const void*>(&own_folder)).string();
  return folder;
}

bool load_by_name_or_beside_us(wek::platform::Library& library, const std::string& name) {
  if (library.load(name)) return true;
  // For example a name wek_imgio.so is tried as "<own folder>/wek_imgio.so".
  const std::string beside = own_folder() + "/" + name;
  log_printf(LOG_FLAG_INFO, 1, "%s not found, trying to delay load from %s", name.c_str(),
             beside.c_str());
  if (library.load(beside)) return true;
  log_printf(LOG_FLAG_ERROR, 1, "Delay LoadLibrary %s failed.", name.c_str());
  return false;
}

}  // namespace wek::capture
