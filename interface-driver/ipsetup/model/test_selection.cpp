/*
 * Keeps the per-adapter camera lists in step with the dialog's choices, matching cameras only by
 * device key.
 */
#include "test_selection.h"

#include <algorithm>

namespace wek::ipsetup {

// A camera listed only under another adapter does not count.
bool isSelected(const AdapterDevices& selection, const std::string& adapterKey, std::uint64_t deviceKey) {
  const auto it = selection.find(adapterKey);
  if (it == selection.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const DeviceInfo& d) { return d.key == deviceKey; });
}

void applySelection(AdapterDevices& selection, const std::vector<SelectionChoice>& choices) {
  for (auto& [adapter, cameras] : selection)
    std::erase_if(cameras, [&](const DeviceInfo& d) {
      return std::any_of(choices.begin(), choices.end(),
                         [&](const SelectionChoice& c) { return !c.checked && c.device.key == d.key; });
    });
  // Removal runs first, so a device that is both unchecked and checked among the choices ends up
  // appended under the checked adapter.
  for (const SelectionChoice& c : choices)
    if (c.checked && !isSelected(selection, c.adapterKey, c.device.key)) selection[c.adapterKey].push_back(c.device);
}

}  // namespace wek::ipsetup
