/*
 * Checks a camera's new address and mask against a fixed order of rules and, after the change,
 * compares a fresh scan with what was asked. checkNewAddress returns the refusal of the first rule
 * that fails, so mask problems come before subnet, address-class, network or broadcast, adapter
 * and duplicate problems. Addresses arrive in network byte order and are turned to host order
 * wherever bit positions matter.
 */
#include "address_rules.h"

#include <arpa/inet.h>

namespace wek::ipsetup {
namespace {

const char kMaskTitle[] = "UDP/IP: Invalid subnet mask";
const char kAddressTitle[] = "UDP/IP: Invalid IP address";
const char kNotContiguous[] =
    "You entered an invalid subnet mask. The subnet mask has to be contiguous. Please enter a valid mask.";
const char kPrefixRange[] =
    "You entered an invalid subnet mask. The subnet mask has to lie between 128.0.0.0 and 255.255.255.252 "
    "(/1 to /30). Please enter a valid mask.";
const char kOutsideSubnet[] =
    "The configured IP address of the camera is outside subnet range of the network set for the system NIC.\n"
    "Please either change the configuration of the network adapter or enter a valid IP address for the camera.";

AddressRefusal addressRefusal(std::uint32_t address, const std::string& why) {
  return {kAddressTitle, "The IP address " + dottedAddress(address) + " " + why + "\nPlease enter another IP address."};
}

// Host byte order from here on: the rules are about bit positions.
bool isNetworkOrBroadcast(std::uint32_t host, std::uint32_t hostMask) {
  // The adapter's mask can be /31 or /32 even though the camera's is held to /30. Under those
  // masks every host part would otherwise count as network or broadcast.
  if (hostMask == 0xFFFFFFFFu || hostMask == 0xFFFFFFFEu) return false;  // no host part to speak of
  const std::uint32_t hostPart = host & ~hostMask;
  // Example with a /24 mask: host parts 0 and 255 are refused, and 1 to 254 pass.
  return hostPart == 0 || hostPart == ~hostMask;
}

}  // namespace

bool isContiguousMask(std::uint32_t mask) {
  const std::uint32_t m = ntohl(mask);
  // ~m & -m keeps the 0 bits above the lowest 1 bit: 0xFFFFFF00 gives 0, and 0xFF00FF00 gives
  // 0x00FF0000. A zero mask passes here and then fails the prefix range.
  return (~m & (0u - m)) == 0;
}

std::optional<AddressRefusal> checkNewAddress(const DeviceInfo& record, std::uint32_t address, std::uint32_t mask,
                                              const AdapterDevices& listed) {
  if (!isContiguousMask(mask)) return AddressRefusal{kMaskTitle, kNotContiguous};
  // The popcount equals the prefix only because contiguity was checked first.
  const int prefix = prefixLength(mask);
  if (prefix < 1 || prefix > 30) return AddressRefusal{kMaskTitle, kPrefixRange};

  const std::uint32_t host = ntohl(address);
  const std::uint32_t hostMask = ntohl(mask);
  const std::uint32_t adapter = ntohl(record.adapterAddress);
  const std::uint32_t adapterMask = ntohl(record.adapterMask);
  // Each must reach the other directly: the adapter in the camera's subnet and the camera in
  // the adapter's.
  if ((adapter & hostMask) != (host & hostMask) || (adapter & adapterMask) != (host & adapterMask))
    return AddressRefusal{kAddressTitle, kOutsideSubnet};

  if ((host >> 24) == 127) return addressRefusal(address, "is a loopback address.");
  if ((host >> 28) == 0xE) return addressRefusal(address, "is a multicast address.");
  if ((host >> 28) == 0xF || (host >> 24) == 0) return addressRefusal(address, "is a reserved address.");
  if (isNetworkOrBroadcast(host, hostMask) || isNetworkOrBroadcast(host, adapterMask))
    return addressRefusal(address, "is the network or the broadcast address of the subnet.");
  if (address == record.adapterAddress) return addressRefusal(address, "is the address of the network adapter.");
  // The camera's own record is skipped by key, so keeping its present address is no duplicate;
  // cameras on every adapter are compared.
  for (const auto& [key, cameras] : listed)
    for (const DeviceInfo& other : cameras)
      if (other.key != record.key && other.deviceAddress == address)
        return addressRefusal(address, "is already used by the camera with serial number " +
                                           std::to_string(other.serial) + ".");
  return std::nullopt;
}

std::optional<std::string> verifyAddressChange(std::uint64_t key, std::uint32_t address, std::uint32_t mask,
                                               const AdapterDevices& scanned) {
  const std::string asked = dottedAddress(address) + " / " + std::to_string(prefixLength(mask));
  for (const auto& [adapter, cameras] : scanned)
    for (const DeviceInfo& camera : cameras)
      if (camera.key == key) {
        // Both the address and the mask must match, and the first record with the key decides.
        if (camera.deviceAddress == address && camera.deviceMask == mask) return std::nullopt;
        return "The camera did not take the new address " + asked + ".\nIt reports " +
               dottedAddress(camera.deviceAddress) + " / " + std::to_string(prefixLength(camera.deviceMask)) + ".";
      }
  // Reached when no adapter in the scan lists the key.
  return "The camera did not answer after the change to " + asked +
         ".\nCheck its connection and press \"Rescan\".";
}

}  // namespace wek::ipsetup
