// Binding the libraries the recorder needs at run time: first by name through the normal
// search path, then from the recorder's own folder. A bound library stays loaded until the
// process ends.
#pragma once

#include <string>

#include "wek/platform/library.h"

namespace wek::capture {

// Loads `name`; on failure logs and tries the recorder's own folder. False when neither works.
bool load_by_name_or_beside_us(wek::platform::Library& library, const std::string& name);

// The recorder's own folder (where wek_capture.so lies).
std::string own_folder();

}  // namespace wek::capture
