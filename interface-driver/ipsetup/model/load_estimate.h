// The network load an adapter's cameras are expected to produce at a packet delay, and the
// limits of the adapter's link it is judged against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wek/gvlink/device_info.h"

namespace wek::ipsetup {

inline constexpr std::uint32_t kMaxPacketDelay = 180;

// MB/s of one camera of the type at the delay (delays above the table's last take its value).
double cameraLoad(std::uint32_t type, std::uint32_t delay);
// The sum over the cameras; with synchronised streaming the cameras send in turn, so the
// load of one camera on average.
double estimateThroughput(const std::vector<gvlink::DeviceInfo>& cameras, std::uint32_t delay, bool synchronised);

struct LoadLimits {
  double lower = 96.6;   // MB/s up to which the load is fine
  double upper = 115.6;  // MB/s above which it exceeds the link
};
LoadLimits limitsForLink(std::uint32_t speedMbit);

enum class LoadLevel { Fine, Close, Exceeded };
LoadLevel judgeLoad(double megabytesPerSecond, const LoadLimits& limits);
// The tool tip explaining a level.
const char* loadLevelHint(LoadLevel level);
// "%1 MBytes/s" with two decimals.
std::string estimateText(double megabytesPerSecond);

// The slowest link among the cameras' adapters (1000 when there are none).
std::uint32_t slowestLink(const std::vector<gvlink::DeviceInfo>& cameras);
// "Bandwidth: ..." for a link speed, and whether an MTU is a jumbo one worth a warning.
std::string bandwidthText(std::uint32_t speedMbit);
bool isJumboMtu(std::uint32_t mtu);

}  // namespace wek::ipsetup
