// The records of the GigE Vision interface driver that the IP set-up program reads: one
// DeviceInfo per discovered camera (672 bytes, little-endian) with the NicInfo of the
// adapter that reaches it, and the adapter key that names the adapter's settings section.
// The layouts are fixed byte for byte; the structs only name the offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wek::gvlink {

// Operational states of an adapter, as NicInfo::status holds them.
enum NicStatus : std::uint32_t {
  kNicNonOperational = 0,
  kNicUnreachable = 1,
  kNicDisconnected = 2,
  kNicConnecting = 3,
  kNicConnected = 4,
  kNicOperational = 5,
};

struct NicInfo {
  std::uint32_t speedMbit = 1000;
  std::uint32_t mtu = 1500;
  std::uint32_t status = kNicOperational;
  std::uint8_t unset0[4] = {};
  std::uint64_t mac = 0;  // first address byte least significant, upper two bytes 0
  char description[256] = {};
  std::uint32_t zero = 0;
  char interfaceDescription[256] = {};
  std::uint32_t interfaceDescriptionLength = 0;
};
static_assert(sizeof(NicInfo) == 544);
static_assert(offsetof(NicInfo, speedMbit) == 0);
static_assert(offsetof(NicInfo, mtu) == 4);
static_assert(offsetof(NicInfo, status) == 8);
static_assert(offsetof(NicInfo, mac) == 16);
static_assert(offsetof(NicInfo, description) == 24);
static_assert(offsetof(NicInfo, zero) == 280);
static_assert(offsetof(NicInfo, interfaceDescription) == 284);
static_assert(offsetof(NicInfo, interfaceDescriptionLength) == 540);

struct DeviceInfo {
  std::uint64_t key = 0;
  std::uint32_t adapterAddress = 0;  // the four addresses in network byte order
  std::uint32_t adapterMask = 0;
  std::uint32_t deviceAddress = 0;
  std::uint32_t deviceMask = 0;
  NicInfo nic;
  char version[32] = {};  // zero-terminated
  std::uint16_t macHigh = 0;
  std::uint8_t unset1[2] = {};
  std::uint32_t macLow = 0;
  char manufacturerInfo[48] = {};  // zero-terminated
  std::uint32_t serial = 0;
  std::uint32_t type = 0;
  std::uint32_t subtype = 0;
  std::uint8_t unset2[4] = {};
};
static_assert(sizeof(DeviceInfo) == 672);
static_assert(offsetof(DeviceInfo, key) == 0);
static_assert(offsetof(DeviceInfo, adapterAddress) == 8);
static_assert(offsetof(DeviceInfo, adapterMask) == 12);
static_assert(offsetof(DeviceInfo, deviceAddress) == 16);
static_assert(offsetof(DeviceInfo, deviceMask) == 20);
static_assert(offsetof(DeviceInfo, nic) == 24);
static_assert(offsetof(DeviceInfo, version) == 568);
static_assert(offsetof(DeviceInfo, macHigh) == 600);
static_assert(offsetof(DeviceInfo, macLow) == 604);
static_assert(offsetof(DeviceInfo, manufacturerInfo) == 608);
static_assert(offsetof(DeviceInfo, serial) == 656);
static_assert(offsetof(DeviceInfo, type) == 660);
static_assert(offsetof(DeviceInfo, subtype) == 664);

inline constexpr std::size_t kDeviceInfoSize = sizeof(DeviceInfo);

// The device version text of the older camera generation.
inline constexpr char kOlderGenerationVersion[] = "GigE Gen2 / USB 2.0";

// "0x" and the bytes of the MAC number, most significant first, each in lower-case
// hexadecimal without leading zeros, joined by "-"; six bytes, eight when the number needs
// them. The adapter 00-1B-21-0A-0B-0C (number 0x0C0B0A211B00) gives "0xc-b-a-21-1b-0".
inline std::string adapterKeyText(std::uint64_t mac) {
  const int bytes = mac >= (std::uint64_t{1} << 48) ? 8 : 6;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  for (int i = bytes - 1; i >= 0; --i) {
    const unsigned b = static_cast<unsigned>((mac >> (8 * i)) & 0xFF);
    if (b >= 16) text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
    if (i > 0) text += '-';
  }
  return text;
}

}  // namespace wek::gvlink
