/*
 * Estimates the MB/s a set of cameras puts on an adapter and judges it against the adapter's link.
 * cameraLoad interpolates a per-type table over the packet delay, estimateThroughput sums or
 * averages those loads, and limitsForLink with judgeLoad grade the total. The remaining helpers
 * format values and hints for display.
 */
#include "load_estimate.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace wek::ipsetup {
namespace {

constexpr std::uint32_t kStep = 20;
constexpr std::array<double, 10> kLoadCommon{65.1, 42.3, 26.6, 19.4, 15.2, 12.6, 11.0, 9.0, 8.0, 7.0};
constexpr std::array<double, 10> kLoadTarvelCs{96.6, 57.8, 33.2, 23.3, 17.9, 14.6, 12.0, 11.0, 9.0, 8.0};

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

double cameraLoad(std::uint32_t type, std::uint32_t delay) {
  // Type 0x1020 has its own table; every other type uses the common one.
  const auto& table = type == 0x1020 ? kLoadTarvelCs : kLoadCommon;
  // The tables hold entries every 20 from 0 to 180, so any delay below 180 keeps low at most 8 and
  // table[low + 1] in range.
  if (delay >= kMaxPacketDelay) return table.back();
  const std::uint32_t low = delay / kStep;
  const std::uint32_t kLow = low * kStep;
  if (delay == kLow) return table[low];
  const std::uint32_t kHigh = kLow + kStep;
  // Linear interpolation: delay 30 on the common table is (10*26.6 + 10*42.3)/20 = 34.45.
  return ((delay - kLow) * table[low + 1] + (kHigh - delay) * table[low]) / double(kStep);
}

double estimateThroughput(const std::vector<gvlink::DeviceInfo>& cameras, std::uint32_t delay, bool synchronised) {
  if (cameras.empty()) return 0;
  double sum = 0;
  for (const auto& c : cameras) sum += cameraLoad(c.type, delay);
  // Two common cameras at delay 0 give 130.2, or 65.1 when synchronised; the empty check spares a
  // division by zero.
  return synchronised ? sum / double(cameras.size()) : sum;
}

LoadLimits limitsForLink(std::uint32_t speedMbit) {
  if (speedMbit == 1000) return {};
  // Link speed in MB/s (Mbit/8) scaled by two factors: 100 Mbit gives lower 9.6625 and upper
  // 11.5625, while 1000 keeps the struct's defaults.
  return {speedMbit * 0.125 * 0.773, speedMbit * 0.125 * 0.925};
}

LoadLevel judgeLoad(double x, const LoadLimits& limits) {
  // A load of exactly upper counts as Close, and exactly lower as Fine.
  if (x > limits.upper) return LoadLevel::Exceeded;
  if (x > limits.lower) return LoadLevel::Close;
  return LoadLevel::Fine;
}

const char* loadLevelHint(LoadLevel level) {
  switch (level) {
    case LoadLevel::Exceeded:
      return "Concurrent image transfer will exceed throughput capacity of the GigE Interface.\n"
             "Consider camera synchronisation and/or higher packet delay.\n\n"
             "Note: Usage of 10Gb/s switch is not considered in estimation.";
    case LoadLevel::Close:
      return "Throughput occupied by concurrent image transfer is close to its maximum capacity.\n"
             "Additional load on the network may result in image loss during streaming.\n\n"
             "Note: Usage of 10Gb/s switch is not considered in estimation.";
    case LoadLevel::Fine:
      break;
  }
  return "Camera configurations result in a valid throughput utilization for the image transfer.\n"
         "However, additional load on the network may result in image loss during streaming.";
}

std::string estimateText(double x) { return fixed(x, 2) + " MBytes/s"; }

std::uint32_t slowestLink(const std::vector<gvlink::DeviceInfo>& cameras) {
  // 1000 makes limitsForLink return the default limits.
  if (cameras.empty()) return 1000;
  return std::min_element(cameras.begin(), cameras.end(),
                          [](const auto& a, const auto& b) { return a.nic.speedMbit < b.nic.speedMbit; })
      ->nic.speedMbit;
}

std::string bandwidthText(std::uint32_t speedMbit) {
  if (speedMbit < 1000) return "Bandwidth: " + std::to_string(speedMbit) + " Mb/s";
  // 2500 gives "Bandwidth: 2.500 Gb/s"; 100 gives "Bandwidth: 100 Mb/s".
  return "Bandwidth: " + fixed(speedMbit / 1000.0, 3) + " Gb/s";
}

// 1500 is not jumbo; 1501 is.
bool isJumboMtu(std::uint32_t mtu) { return mtu > 1500; }

}  // namespace wek::ipsetup
