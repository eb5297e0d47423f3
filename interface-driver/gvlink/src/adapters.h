// The host's network adapters with an IPv4 address, as discovery visits them.
//
// On Linux the list comes from getifaddrs (the first IPv4 address and mask of each
// interface, the MAC from its AF_PACKET entry) with ioctl for the MTU (SIOCGIFMTU) and the
// link speed (SIOCETHTOOL); interfaces keep the order getifaddrs gives. Linux has no
// adapter description: both description fields of the NicInfo hold the interface name.
// The operational state maps from the interface flags: not up -> 0 (non-operational), up
// without carrier -> 2 (disconnected), carrier but dormant -> 3 (connecting), running -> 5
// (operational). A link speed the driver of the interface does not report stays 1000.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wek/gvlink/device_info.h"

namespace wek::gvlink {

struct Adapter {
  std::string name;          // interface name
  std::uint32_t address = 0;  // network byte order
  std::uint32_t mask = 0;     // network byte order
  NicInfo nic;
};

// Every interface with a usable IPv4 address (not 0.0.0.0, not 127.0.0.1).
std::vector<Adapter> listAdapters();

// Interface flags that <net/if.h> does not name (the kernel's IFF_LOWER_UP, IFF_DORMANT).
inline constexpr unsigned kIfLowerUp = 1u << 16;
inline constexpr unsigned kIfDormant = 1u << 17;

// The NicInfo operational state for interface flags (IFF_*).
std::uint32_t nicStatusFromFlags(unsigned flags);
// The NIC status name used in logs.
const char* nicStatusText(std::uint32_t status);
// Logs the adapter record as the stream channel shows it when it opens.
void logNicInfo(const NicInfo& nic, const char* address, std::uint64_t logHandle);

}  // namespace wek::gvlink
