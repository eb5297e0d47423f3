/*
 * Reads the driver's device list as fixed-size records, groups them by adapter, and formats
 * addresses, masks, MAC numbers and camera types for display. readDeviceList sizes a buffer from a
 * first query and keeps only the whole records the second call filled.
 */
#include "device_list.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace wek::ipsetup {

std::vector<DeviceInfo> readDeviceList(const DriverApi& api) {
  if (!api.getDeviceList) return {};
  std::uint64_t size = 0;
  if (api.getDeviceList(nullptr, &size) != kMoreData) return {};
  // Rounds up to whole records, so 2.5 records' worth of bytes gives 3.
  const std::uint64_t wanted = (size + gvlink::kDeviceInfoSize - 1) / gvlink::kDeviceInfoSize;
  if (wanted == 0 || wanted > kMaxDevices) return {};
  std::vector<DeviceInfo> records(static_cast<std::size_t>(wanted));
  std::uint64_t room = wanted * gvlink::kDeviceInfoSize;
  const std::uint32_t result = api.getDeviceList(records.data(), &room);
  // kMoreData is accepted here, and the records that fit the buffer are still used.
  if (result != 0 && result != kMoreData) return {};
  // The driver writes the size of all records it knows; it filled at most the room given.
  // Records it did not fill (a camera that went away between the calls) are dropped.
  const std::uint64_t written = std::min<std::uint64_t>(room / gvlink::kDeviceInfoSize, wanted);
  records.resize(static_cast<std::size_t>(written));
  return records;
}

AdapterDevices groupByAdapter(std::vector<DeviceInfo> records) {
  // The sort is stable, so records with equal MAC and serial keep the driver's order.
  std::stable_sort(records.begin(), records.end(), [](const DeviceInfo& a, const DeviceInfo& b) {
    if (a.nic.mac != b.nic.mac) return a.nic.mac < b.nic.mac;
    return a.serial < b.serial;
  });
  AdapterDevices groups;
  // The map orders adapters by key text, while each list keeps the serial order from the sort.
  for (const auto& r : records) groups[gvlink::adapterKeyText(r.nic.mac)].push_back(r);
  return groups;
}

std::string dottedAddress(std::uint32_t networkOrder) {
  // The bytes are read in memory order, which network order makes most significant first.
  const auto* b = reinterpret_cast<const unsigned char*>(&networkOrder);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

std::string adapterTitle(const DeviceInfo& record) {
  const auto& text = record.nic.description;
  return dottedAddress(record.adapterAddress) + " / " + std::to_string(prefixLength(record.adapterMask)) + " (" +
         std::string(text, strnlen(text, sizeof text)) + ")";
}

// The popcount ignores byte order, and it equals the prefix only for a contiguous mask.
int prefixLength(std::uint32_t mask) { return std::popcount(mask); }

std::string cameraMacText(const DeviceInfo& record) {
  return gvlink::adapterKeyText((std::uint64_t{record.macHigh} << 32) | record.macLow);
}

std::string cameraTypeName(std::uint32_t type, std::uint32_t /*subtype*/) {
  switch (type) {
    case 0x0100: return "wek.T584VR";
    case 0x0220: return "wek.M742";
    case 0x0240: return "wek.N591";
    case 0x0260: return "wek.P268";
    case 0x1000:
    case 0x1010: return "wek.tarvel";
    case 0x1020: return "wek.tarvel cs";
    case 0x1400: return "wek.huvrel";
    default: return "unknown type";
  }
}

bool isOlderGeneration(const DeviceInfo& record) {
  // Only the first sizeof(version) characters are compared.
  return std::strncmp(record.version, gvlink::kOlderGenerationVersion, sizeof record.version) == 0;
}

bool outsideAdapterNetwork(const DeviceInfo& record) {
  // Each side is its own network under its own mask, so the same address under different masks
  // counts as outside.
  return (record.adapterMask & record.adapterAddress) != (record.deviceMask & record.deviceAddress);
}

std::optional<std::string> slowLinkWarning(const DeviceInfo& record) {
  if (record.nic.speedMbit >= 1000) return std::nullopt;
  return "Camera with IP: " + dottedAddress(record.deviceAddress) + "\n" + "NIC connection established with " +
         std::to_string(record.nic.speedMbit) + " MBit/s";
}

}  // namespace wek::ipsetup
