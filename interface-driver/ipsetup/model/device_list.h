// The device scan of the set-up program: the GigE driver's device list read in whole
// records and grouped by the adapter that reaches each camera.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "wek/gvlink/device_info.h"

namespace wek::ipsetup {

using gvlink::DeviceInfo;

// The driver entry points the program uses.
struct DriverApi {
  std::uint32_t (*getDeviceList)(void* list, std::uint64_t* size) = nullptr;
  std::uint32_t (*forceDeviceIp)(std::uint64_t key, std::uint32_t address, std::uint32_t mask,
                                 std::uint32_t gateway) = nullptr;
  std::uint32_t (*getVersion)(int*, int*, int*, int*) = nullptr;
};

inline constexpr std::uint32_t kMoreData = 0xA0000006;
// More cameras than any network set-up holds; a larger answer is not believed.
inline constexpr std::uint64_t kMaxDevices = 4096;

// Adapter key -> the adapter's cameras, ordered by serial number; keys in text order.
using AdapterDevices = std::map<std::string, std::vector<DeviceInfo>>;

// Reads the device list: a size query, then one list call. Only the records the driver
// reported as written are kept.
std::vector<DeviceInfo> readDeviceList(const DriverApi& api);
// Groups records by adapter key, sorted by adapter MAC number then serial number.
AdapterDevices groupByAdapter(std::vector<DeviceInfo> records);

// "a.b.c.d" of an address in network byte order.
std::string dottedAddress(std::uint32_t networkOrder);
// "<adapter address> / <prefix> (<adapter description>)" of a camera's adapter.
std::string adapterTitle(const DeviceInfo& record);
// The number of set bits of a mask.
int prefixLength(std::uint32_t mask);
// The camera's MAC number (upper 16 bits, lower 32 bits) as an adapter-key text.
std::string cameraMacText(const DeviceInfo& record);
std::string cameraTypeName(std::uint32_t type, std::uint32_t subtype);
bool isOlderGeneration(const DeviceInfo& record);
// True when the camera's network under its mask is not the adapter's under the adapter's.
bool outsideAdapterNetwork(const DeviceInfo& record);
// The warning for a link slower than 1000 Mbit/s, or nothing.
std::optional<std::string> slowLinkWarning(const DeviceInfo& record);

}  // namespace wek::ipsetup
