/*
 * Builds the host's adapter list from one getifaddrs walk: each interface's flags and AF_PACKET
 * MAC go into maps, while the first usable IPv4 entry of each interface becomes an Adapter. After
 * the list is freed, a second pass fills each Adapter's NicInfo from those maps and from ioctls
 * for the MTU and link speed, keeping the NicInfo defaults when a query fails. nicStatusFromFlags
 * and nicStatusText turn flags into the NicInfo state and its log name, which logNicInfo prints.
 */
#include "adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "wek/logging/logging.h"

namespace wek::gvlink {
namespace {

// Copies at most 255 bytes and always terminates, so a longer name is cut rather than overrunning
// the field.
void copyName(char (&field)[256], const std::string& name) {
  const std::size_t n = std::min(name.size(), sizeof field - 1);
  std::memcpy(field, name.data(), n);
  field[n] = '\0';
}

// A throwaway datagram socket serves only as the handle for both ioctls. If the socket cannot be
// opened, the MTU and speed defaults of 1500 and 1000 stay.
void readLinkValues(const std::string& name, NicInfo& nic) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ifreq req{};
  std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
  // ifr_mtu shares the ifreq union with ifr_data, so the MTU must be taken before the ethtool
  // pointer is stored below; the interface name stays in place for the second call.
  if (::ioctl(fd, SIOCGIFMTU, &req) == 0 && req.ifr_mtu > 0) nic.mtu = static_cast<std::uint32_t>(req.ifr_mtu);
  ethtool_cmd cmd{};
  cmd.cmd = ETHTOOL_GSET;
  req.ifr_data = reinterpret_cast<char*>(&cmd);
  if (::ioctl(fd, SIOCETHTOOL, &req) == 0) {
    const std::uint32_t speed = ethtool_cmd_speed(&cmd);
    // A speed of 0 or SPEED_UNKNOWN (a link without carrier, for example) keeps the earlier value.
    if (speed != 0 && speed != static_cast<std::uint32_t>(SPEED_UNKNOWN)) nic.speedMbit = speed;
  }
  ::close(fd);
}

}  // namespace

// The checks run in order. UP|RUNNING without LOWER_UP gives 5, because RUNNING alone passes the
// carrier test. UP|LOWER_UP without RUNNING gives 2, and UP|LOWER_UP|DORMANT gives 3.
std::uint32_t nicStatusFromFlags(unsigned flags) {
  if (!(flags & IFF_UP)) return kNicNonOperational;
  if (!(flags & kIfLowerUp) && !(flags & IFF_RUNNING)) return kNicDisconnected;
  if (flags & kIfDormant) return kNicConnecting;
  return (flags & IFF_RUNNING) ? kNicOperational : kNicDisconnected;
}

const char* nicStatusText(std::uint32_t status) {
  static constexpr const char* kNames[] = {
      "IF_OPER_STATUS_NON_OPERATIONAL", "IF_OPER_STATUS_UNREACHABLE", "IF_OPER_STATUS_DISCONNECTED",
      "IF_OPER_STATUS_CONNECTING",      "IF_OPER_STATUS_CONNECTED",   "IF_OPER_STATUS_OPERATIONAL"};
  // Any value past the six known states gets the fallback text instead of an out-of-range read.
  return status < std::size(kNames) ? kNames[status] : "UNKOWN NIC STATUS";
}

// A null address skips the IP line.
void logNicInfo(const NicInfo& nic, const char* address, std::uint64_t lh) {
  log_printf(0x2, lh, " ");
  log_printf(0x2, lh, "********* NIC  INFO **********");
  if (address) log_printf(0x2, lh, "IP <%s>", address);
  log_printf(0x2, lh, "NIC Speed: %d Mbit/sec.", static_cast<int>(nic.speedMbit));
  log_printf(0x2, lh, "NIC MTU: %d Bytes.", static_cast<int>(nic.mtu));
  log_printf(0x2, lh, "NIC MAC: %s", adapterKeyText(nic.mac).c_str());
  log_printf(0x2, lh, "NIC Status: %s.", nicStatusText(nic.status));
  log_printf(0x2, lh, "************************************************");
  log_printf(0x2, lh, " ");
}

std::vector<Adapter> listAdapters() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    // On failure the caller sees an empty list, the same as a host with no adapters.
    log_printf(0x1, 0, "Driver::updateDeviceList: GetAdaptersInfo failed: %d", errno);
    return {};
  }
  std::vector<Adapter> adapters;
  std::map<std::string, std::uint64_t> macs;
  std::map<std::string, unsigned> flags;
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || !a->ifa_name) continue;
    const std::string name = a->ifa_name;
    // Flags are stored for every entry of a name, so the map also covers interfaces whose IPv4
    // entry comes first.
    flags[name] = a->ifa_flags;
    if (a->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
      if (ll->sll_halen == 6) {
        std::uint64_t mac = 0;
        // sll_addr[0] ends up in the lowest byte: 00-1B-21-0A-0B-0C packs to 0x0C0B0A211B00.
        for (int i = 5; i >= 0; --i) mac = (mac << 8) | ll->sll_addr[i];
        macs[name] = mac;
      }
    } else if (a->ifa_addr->sa_family == AF_INET) {
      // The first IPv4 address of each interface.
      if (std::any_of(adapters.begin(), adapters.end(), [&](const Adapter& x) { return x.name == name; }))
        continue;
      Adapter adapter;
      adapter.name = name;
      adapter.address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
      if (a->ifa_netmask) adapter.mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
      if (adapter.address == htonl(INADDR_ANY) || adapter.address == htonl(INADDR_LOOPBACK)) continue;
      adapters.push_back(adapter);
    }
  }
  ::freeifaddrs(list);
  // MAC and flags are filled only after the walk, because an interface's AF_PACKET entry may come
  // after its AF_INET entry.
  for (auto& adapter : adapters) {
    NicInfo& nic = adapter.nic;
    // Looking the name up with count first avoids inserting into the map; an interface without a
    // 6-byte MAC gets 0.
    nic.mac = macs.count(adapter.name) ? macs[adapter.name] : 0;
    nic.status = nicStatusFromFlags(flags[adapter.name]);
    copyName(nic.description, adapter.name);
    copyName(nic.interfaceDescription, adapter.name);
    // The length excludes the terminator.
    nic.interfaceDescriptionLength = static_cast<std::uint32_t>(std::strlen(nic.interfaceDescription));
    readLinkValues(adapter.name, nic);
  }
  return adapters;
}

}  // namespace wek::gvlink
