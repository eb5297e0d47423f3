// The header normaliser of the plug-ins that read image records from files: every header read
// goes through the image library's CheckBild with no alignment hint and no default bit count,
// so a plug-in hands out the same version-405 record as the library's own readers.
#pragma once

#include "wek/plugin/contract.h"

namespace wek::plugin {

// Returns the version the header had before.
inline int NormaliseHeader(Bild* record) { return wek::imgio::CheckBild(record, 0, 0); }

}  // namespace wek::plugin
