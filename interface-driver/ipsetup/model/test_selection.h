// The cameras chosen for a streaming test, per adapter. Cameras are known by their device key:
// two cameras may report one address (a conflict the operator is about to mend), a key is
// never shared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/device_list.h"

namespace wek::ipsetup {

// One camera of the set-up dialog and whether it is checked.
struct SelectionChoice {
  std::string adapterKey;
  DeviceInfo device;
  bool checked = false;
};

// Whether the selection holds the camera under the adapter key.
bool isSelected(const AdapterDevices& selection, const std::string& adapterKey, std::uint64_t deviceKey);

// Applies the dialog's choices: unchecked cameras leave the selection (whatever adapter holds
// them), checked cameras missing under their adapter are appended in choice order; the
// others keep their place, and adapters the choices do not name stay as they were.
void applySelection(AdapterDevices& selection, const std::vector<SelectionChoice>& choices);

}  // namespace wek::ipsetup
