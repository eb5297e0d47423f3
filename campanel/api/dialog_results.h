// Result codes of the settings dialog library (component 0x0A, library layer), as the
// library's own code names them.
#pragma once

#include "wek/campanel/tq5_campanel.h"

namespace wek::campanel {

using ::WEK_ERROR_DLG_ALREADY_OPEN;
using ::WEK_ERROR_DLG_INVALID_HANDLE;
using ::WEK_ERROR_DLG_TIMEOUT;
using ::WEK_ERROR_DLG_WRONG_RECORD;

}  // namespace wek::campanel
