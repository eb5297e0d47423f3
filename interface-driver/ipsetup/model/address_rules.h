// The checks a new camera address and mask pass before they are sent to the camera, and the
// comparison of what the camera reports afterwards with what was asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/device_list.h"

namespace wek::ipsetup {

// What a refused entry shows: the warning box's title and text.
struct AddressRefusal {
  std::string title;
  std::string text;
};

// True when the mask (network byte order) has no 0 bit above its lowest 1 bit.
bool isContiguousMask(std::uint32_t mask);

// Checks a new address and mask (network byte order) for the camera of `record`: the mask is
// contiguous with a prefix of 1 to 30; camera and adapter lie in each other's subnet; the
// address is no network or broadcast address (under either mask), no loopback, multicast or
// reserved address, not the adapter's own and not the address of another camera in `listed`
// (the camera itself is recognised by its device key). Nothing when every rule holds.
std::optional<AddressRefusal> checkNewAddress(const DeviceInfo& record, std::uint32_t address, std::uint32_t mask,
                                              const AdapterDevices& listed);

// The gateway sent with a new address: none. The network address of the subnet is no
// gateway, and a camera would route through it.
inline constexpr std::uint32_t kNoGateway = 0;

// After a change: the camera of `key` in a new scan. Nothing when it reports the address and
// mask it was given, else the text that tells the operator what it reports instead.
std::optional<std::string> verifyAddressChange(std::uint64_t key, std::uint32_t address, std::uint32_t mask,
                                               const AdapterDevices& scanned);

}  // namespace wek::ipsetup
