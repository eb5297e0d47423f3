/*
 * Keeps the process-wide map of cameras found by GVCP discovery, and opens them. updateDeviceList
 * runs discoveryBroadcast on each adapter. That broadcasts a discovery packet, folds each valid
 * answer into the map through applyAnswer, then drops unopened cameras on that adapter that did
 * not answer. dropAdaptersGone afterwards drops unopened cameras whose adapter has vanished. Every
 * map access takes the registry mutex, but socket waits run without it, so lookups from other
 * threads go on during discovery. shutdown detaches the Driver from the registry and empties its
 * map.
 */
#include "driver.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "gvcp.h"
#include "udp_socket.h"
#include "wek/ifdrv/library_object.h"
#include "wek/logging/logging.h"

namespace wek::gvlink {
namespace {

using Registry = wek::ifdrv::DriverSlot<Driver>;

// The library-owned slot holding the single Driver and its mutex; only releaseRegistry frees it.
wek::ifdrv::LibraryObject<Registry> g_registry;

Registry& registry() { return g_registry.get(); }

// Milliseconds on the steady clock, so listen deadlines do not move when the wall clock is
// changed.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string ip(std::uint32_t a) { return gvcp::ipText(a); }

}  // namespace

// Wraps the parsed discovery answer so the header can name it without pulling in the GVCP types.
struct Driver::Answer {
  gvcp::DiscoveryAck ack;
};

std::mutex& Driver::registryMutex() { return registry().mutex; }

std::shared_ptr<Driver> Driver::instance() { return registry().instance(); }

std::shared_ptr<Driver> Driver::existing() { return registry().existing(); }

// The Driver is moved out and its map cleared under the lock, but `gone` outlives the guard. The
// Driver itself is therefore destroyed after the mutex is released, or later if a caller still
// holds a shared pointer to it.
void Driver::shutdown() {
  std::shared_ptr<Driver> gone;
  {
    std::lock_guard<std::mutex> guard(registryMutex());
    gone = std::move(registry().driver);
    if (gone) gone->devices_.clear();
  }
}

void Driver::releaseRegistry() { g_registry.release(); }

std::shared_ptr<Device> Driver::getDevice(std::uint64_t key) {
  std::lock_guard<std::mutex> guard(registryMutex());
  auto it = devices_.find(key);
  return it == devices_.end() ? nullptr : it->second;
}

// Linear scan; if two devices share a number, the one met first in unordered_map order wins.
std::shared_ptr<Device> Driver::getDeviceByNumber(std::uint32_t number) {
  std::lock_guard<std::mutex> guard(registryMutex());
  for (auto& [key, device] : devices_)
    if (device->number() == number) return device;
  return nullptr;
}

std::shared_ptr<Device> Driver::getDeviceByAddress(std::uint32_t address) {
  std::lock_guard<std::mutex> guard(registryMutex());
  for (auto& [key, device] : devices_)
    if (device->info()->deviceAddress == address) return device;
  return nullptr;
}

// Sums the open counts, so a camera opened three times adds 3. Open_Cam_Ext and Close_Cam compare
// this total with 0 or 1 to decide whether the Driver goes away.
int Driver::NumOpenDevices() {
  std::lock_guard<std::mutex> guard(registryMutex());
  int sum = 0;
  for (auto& [key, device] : devices_) {
    const int count = device->openCount();
    if (count > 1)
      log_printf(0x4, key, "Driver::NumOpenDevices: Device #<%d> is opened %d times.",
                 static_cast<int>(device->number()), count);
    sum += count;
  }
  return sum;
}

void Driver::updateDeviceList() {
  std::set<std::uint32_t> present;
  for (const Adapter& adapter : listAdapters()) {
    // The adapter counts as present before discovery runs, so an adapter whose socket throws keeps
    // its cameras instead of losing them in dropAdaptersGone.
    present.insert(adapter.address);
    try {
      discoveryBroadcast(adapter);
    } catch (const SocketException& e) {
      // Logged on the discovery handle, since the failure belongs to the adapter rather than to
      // any device key.
      log_printf(0x1, kDiscoveryLogHandle, "Adapter: %s", ip(adapter.address).c_str());
      log_printf(0x1, kDiscoveryLogHandle, "%s", e.what());
    }
  }
  dropAdaptersGone(present);
}

void Driver::discoveryBroadcast(const Adapter& adapter, int listenMs) {
  // Bound to the adapter's own address with an ephemeral port and aimed at the broadcast address
  // on the GVCP port; answers arrive on this same socket.
  UdpSocket socket(adapter.address, 0, htonl(INADDR_BROADCAST), gvcp::kPort, kDiscoveryLogHandle,
                   adapter.name);
  socket.allowBroadcast();
  if (!socket.send(gvcp::buildDiscovery())) {
    log_printf(0x1, kDiscoveryLogHandle, "UdpSocket::discoveryBroadcast: send broadcast form Adapter IP: %s failed",
               ip(adapter.address).c_str());
    // A failed send returns before dropUnseen, so no camera is removed on this pass.
    return;
  }
  std::set<std::uint64_t> seen;
  const std::int64_t end = nowMs() + listenMs;
  // Each wait gets only the time left until the fixed deadline. With listenMs 300 and an answer
  // after 120 ms, the next wait is about 180 ms, so a stream of answers never stretches the
  // window.
  for (std::int64_t left = listenMs; left > 0; left = end - nowMs()) {
    const int w = socket.waitForData(static_cast<int>(left));
    if (w < 0) {
      log_printf(0x1, kDiscoveryLogHandle, "UdpSocket::discoveryBroadcast: SOCKET_ERROR on discovery select");
      return;  // incomplete: nothing is removed
    }
    // Nothing more arrived in the time left, so the window is over.
    if (w == 0) break;
    std::uint8_t buffer[gvcp::kDiscoveryAckSize] = {};
    Received got;
    // A failed read skips only this datagram; listening continues until the deadline.
    if (!socket.receive(buffer, got)) continue;
    auto ack = gvcp::parseDiscoveryAck(buffer, got.length);
    // Only the camera itself speaks for its address.
    if (!ack || got.from.sin_addr.s_addr != ack->address ||
        got.from.sin_port != htons(gvcp::kPort))
      continue;
    // Unaccepted types are not added to `seen`, so an unopened entry already stored under the same
    // key on this adapter is dropped below.
    if (!gvcp::accepted(*ack)) {
      log_printf(0x2, kDiscoveryLogHandle,
                 "UdpSocket::discoveryBroadcast: detected unknown type: 0x%x with IP <%s>, version: %s, manufact info: %s",
                 ack->type, ip(ack->address).c_str(), std::string(gvcp::fieldText(ack->version)).c_str(),
                 std::string(gvcp::fieldText(ack->manufacturerInfo)).c_str());
      continue;
    }
    seen.insert(gvcp::deviceKey(*ack));
    applyAnswer(adapter, Answer{*ack});
  }
  // Runs only after the full window, because a camera that had not yet answered would otherwise be
  // dropped.
  dropUnseen(adapter.address, seen);
}

// Called once per accepted answer, after the packet has been received, so the mutex covers only
// the map update.
void Driver::applyAnswer(const Adapter& adapter, const Answer& answer) {
  const auto& ack = answer.ack;
  const std::uint64_t key = gvcp::deviceKey(ack);
  std::lock_guard<std::mutex> guard(registryMutex());
  auto it = devices_.find(key);
  if (it == devices_.end()) {
    auto info = std::make_shared<const DeviceInfo>(
        gvcp::makeDeviceInfo(ack, adapter.address, adapter.mask, adapter.nic));
    devices_[key] = std::make_shared<Device>(info);
    log_printf(0x2, key,
               "UdpSocket::discoveryBroadcast: New device <IP: %s> discovered at adapter <IP: %s>, valid: %d, version: %s, manufact info: %s",
               ip(ack.address).c_str(), ip(adapter.address).c_str(), static_cast<int>(ack.valid),
               std::string(gvcp::fieldText(ack.version)).c_str(),
               std::string(gvcp::fieldText(ack.manufacturerInfo)).c_str());
    return;
  }
  // A changed record replaces the old one: readers keep the record they took.
  const auto old = it->second->info();
  // Works on a copy: the shared record is const and is swapped whole, so a reader never sees a
  // half-applied update.
  DeviceInfo next = *old;
  if (next.deviceAddress != ack.address || next.deviceMask != ack.mask) {
    log_printf(0x2, key, "UdpSocket::discoveryBroadcast: <IP %s, Subnet %s> changed to <IP %s, Subnet %s>, valid: %d",
               ip(next.deviceAddress).c_str(), ip(next.deviceMask).c_str(), ip(ack.address).c_str(),
               ip(ack.mask).c_str(), static_cast<int>(ack.valid));
    next.deviceAddress = ack.address;
    next.deviceMask = ack.mask;
  }
  if (next.adapterAddress != adapter.address || next.adapterMask != adapter.mask) {
    log_printf(0x2, key, "UdpSocket::discoveryBroadcast: Adapter was reconfigured from <IP: %s> to <IP: %s> ( Device <IP: %s> )",
               ip(next.adapterAddress).c_str(), ip(adapter.address).c_str(), ip(ack.address).c_str());
    next.adapterAddress = adapter.address;
    next.adapterMask = adapter.mask;
  }
  // Only the MAC of the NIC record is copied over; other NIC fields keep their stored values.
  if (next.nic.mac != adapter.nic.mac) {
    log_printf(0x2, key, "UdpSocket::discoveryBroadcast: Device <IP: %s> was moved from Adpter %s to %s, valid: %d",
               ip(ack.address).c_str(), adapterKeyText(next.nic.mac).c_str(),
               adapterKeyText(adapter.nic.mac).c_str(), static_cast<int>(ack.valid));
    next.nic.mac = adapter.nic.mac;
  }
  // Compares bytes with the old record; when nothing differs, the Device keeps the record it
  // already shares.
  if (std::memcmp(&next, old.get(), sizeof next) != 0)
    it->second->replaceInfo(std::make_shared<const DeviceInfo>(next));
}

// Only entries registered under this adapter's address are candidates; cameras on other adapters
// wait for their own pass.
void Driver::dropUnseen(std::uint32_t adapterAddress, const std::set<std::uint64_t>& seen) {
  std::lock_guard<std::mutex> guard(registryMutex());
  for (auto it = devices_.begin(); it != devices_.end();) {
    const auto info = it->second->info();
    // A camera this process has open stays until it is closed: its handle must still reach
    // it, and a close must still release it.
    if (info->adapterAddress == adapterAddress && !seen.count(it->first) && it->second->openCount() == 0) {
      log_printf(0x2, it->first, "UdpSocket::discoveryBroadcast: Device <IP: %s> not discovered anymore",
                 ip(info->deviceAddress).c_str());
      it = devices_.erase(it);  // a caller still holding the device keeps it alive
    } else {
      ++it;
    }
  }
}

// Removes unopened cameras whose adapter address is no longer among the listed adapters; open ones
// stay, as in dropUnseen.
void Driver::dropAdaptersGone(const std::set<std::uint32_t>& present) {
  std::lock_guard<std::mutex> guard(registryMutex());
  for (auto it = devices_.begin(); it != devices_.end();) {
    const auto info = it->second->info();
    if (!present.count(info->adapterAddress) && it->second->openCount() == 0) {
      log_printf(0x2, it->first, "UdpSocket::discoveryBroadcast: Adapter <IP: %s> not discovered anymore",
                 ip(info->adapterAddress).c_str());
      log_printf(0x2, it->first, "UdpSocket::discoveryBroadcast: Device <IP: %s> not discovered anymore",
                 ip(info->deviceAddress).c_str());
      it = devices_.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<DeviceInfo> Driver::deviceInfos() {
  // Only shared pointers are taken under the lock; copying, logging and sorting happen after it is
  // released.
  std::vector<std::shared_ptr<const DeviceInfo>> records;
  {
    std::lock_guard<std::mutex> guard(registryMutex());
    for (auto& [key, device] : devices_) records.push_back(device->info());
  }
  std::vector<DeviceInfo> list;
  list.reserve(records.size());
  for (const auto& r : records) {
    list.push_back(*r);
    log_printf(0x20, r->key,
               "Get_Device_List: serial: %d, type: 0x%X, subtype: 0x%X, DevMAC: %llx, AdaMAC: %llx, AdapterIP: %s, DeviceIP: %s",
               static_cast<int>(r->serial), r->type, r->subtype,
               static_cast<unsigned long long>((std::uint64_t{r->macHigh} << 32) | r->macLow),
               static_cast<unsigned long long>(r->nic.mac), ip(r->adapterAddress).c_str(),
               ip(r->deviceAddress).c_str());
  }
  // Stable sort by serial, so entries with equal serials keep the map's iteration order.
  std::stable_sort(list.begin(), list.end(),
                   [](const DeviceInfo& a, const DeviceInfo& b) { return a.serial < b.serial; });
  return list;
}

std::uint32_t Driver::forceIP(std::uint64_t key, std::uint32_t address, std::uint32_t mask,
                              std::uint32_t gateway) {
  const auto device = getDevice(key);
  // An unknown key sends nothing and still reports 0.
  if (!device) return kOk;
  const DeviceInfo info = *device->info();
  try {
    std::string interfaceName;
    // The last adapter with the matching address supplies the interface name; if none matches, the
    // name stays empty.
    for (const Adapter& a : listAdapters())
      if (a.address == info.adapterAddress) interfaceName = a.name;
    UdpSocket socket(info.adapterAddress, 0, htonl(INADDR_BROADCAST), gvcp::kPort,
                     kDiscoveryLogHandle, interfaceName);
    const auto packet = gvcp::buildForceIp(info.macHigh, info.macLow, address, mask, gateway);
    // Older-generation cameras get 25 s to acknowledge, others 5 s.
    const int timeoutMs = gvcp::olderGeneration(info.version) ? 25000 : 5000;
    socket.allowBroadcast();
    if (!socket.send(packet)) {
      log_printf(0x1, key, "UdpSocket::forceIP: send broadcast form Adapter IP: %s failed",
                 ip(info.adapterAddress).c_str());
    } else {
      const std::int64_t end = nowMs() + timeoutMs;
      for (std::int64_t left = timeoutMs; left > 0; left = end - nowMs()) {
        const int w = socket.waitForData(static_cast<int>(left));
        // Unlike discovery, a wait error does not end the loop; waiting resumes until the deadline
        // runs out.
        if (w < 0) {
          log_printf(0x1, key, "UdpSocket::forceIP: SOCKET_ERROR on force ip select");
          continue;
        }
        if (w == 0) break;
        std::uint8_t buffer[gvcp::kForceIpAckSize] = {};
        Received got;
        if (!socket.receive(buffer, got)) continue;
        // The acknowledge comes from the camera, at its old or its new address.
        const auto from = got.from.sin_addr.s_addr;
        if ((from == info.deviceAddress || from == address) && gvcp::isForceIpAck(buffer, got.length))
          break;
      }
    }
  } catch (const SocketException& e) {
    log_printf(0x1, key, "Adapter: %s", ip(info.adapterAddress).c_str());
    log_printf(0x1, key, "%s", e.what());
  }
  // Rediscovery runs outside the try, even after a failed send or socket error, so the stored
  // address reflects the camera either way.
  updateDeviceList();
  const auto now = getDevice(key);
  if (!now) {
    log_printf(0x1, key, "Driver::forceIP: device not in device map any more.");
    return kOk;
  }
  const auto current = now->info()->deviceAddress;
  // A mismatch is only logged; the caller still gets 0.
  if (current != address)
    log_printf(0x1, key, "Driver::forceIP: <IP: %s> failed. Prev <IP: %s>, current <IP: %s>",
               ip(address).c_str(), ip(info.deviceAddress).c_str(), ip(current).c_str());
  return kOk;
}

// With an address, the camera at that address is chosen whatever its open count. Without one, the
// first unopened camera in map order is chosen.
std::uint64_t Driver::openDevice(std::uint32_t number, std::uint32_t address) {
  std::shared_ptr<Device> chosen;
  if (address != 0) {
    chosen = getDeviceByAddress(address);
    if (!chosen) {
      log_printf(0x1, 0, "Driver::openDevice: IP <%s> has not been discovered", ip(address).c_str());
      return 0;
    }
  } else {
    std::lock_guard<std::mutex> guard(registryMutex());
    for (auto& [key, device] : devices_)
      if (device->openCount() == 0) {
        chosen = device;
        break;
      }
    if (!chosen) {
      log_printf(0x1, 0, "Driver::openDevice: no more devices, all devices opened by this process.");
      return 0;
    }
  }
  // The registry lock has been released by now, so the open runs without the mutex held.
  return chosen->open(number, sync_);
}

}  // namespace wek::gvlink
