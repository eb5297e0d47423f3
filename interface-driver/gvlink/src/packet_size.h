// Choosing the GVSP packet size: the camera's limits narrowed to its grid and to the
// adapter's MTU, the search for the largest size whose test packet reaches the host, and
// the reception of one test packet.
#pragma once

#include <cstdint>
#include <functional>

#include "udp_socket.h"

namespace wek::gvlink {

struct PacketSizeLimits {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  std::uint32_t inc = 1;
};

// From the camera's GevSCPSPacketSize minimum, maximum and increment and the adapter's MTU:
// the smallest and largest sizes worth testing, on the camera's grid above the minimum.
// Limits that cross (a maximum below the minimum, an MTU below it) end at the minimum; an
// increment of 0 counts as 1.
PacketSizeLimits packetSizeLimits(std::int64_t minimum, std::int64_t maximum, std::int64_t increment,
                                  std::uint32_t mtu);

// The grid of a camera whose description gives the packet size increment as 0, found by
// asking the camera: `take` writes a size and answers the size the camera then reports.
// From a size the camera keeps (what it makes of the middle of its range), sizes below it
// are written one by one until the camera keeps one or brings one onto another size of its
// grid: the distance is the increment. 1 when the camera keeps every size, or none within
// `maxSteps` tries.
std::uint32_t probePacketSizeIncrement(std::int64_t minimum, std::int64_t maximum,
                                       const std::function<std::int64_t(std::int64_t)>& take,
                                       int maxSteps = 1024);

// Rounds a size into the limits and down onto their grid.
std::uint32_t fitPacketSize(const PacketSizeLimits& limits, std::uint32_t size);

// The largest size of the grid between the limits that `valid` accepts: the maximum when it
// passes, else a bisection of the grid; the minimum when nothing passes.
std::uint32_t searchPacketSize(const PacketSizeLimits& limits, const std::function<bool(std::uint32_t)>& valid);

enum class TestPacketResult { Received, Timeout, SocketError };

struct TestPacket {
  TestPacketResult result = TestPacketResult::Timeout;
  std::size_t length = 0;       // UDP payload bytes that came
  std::uint16_t sourcePort = 0;
  bool patternGood = false;     // the bytes after the header follow the test generator
};

// Waits up to `waitMs` for a test packet from `cameraAddress` (network order); datagrams
// from anyone else, and GVSP packets that are no test packet (block id not 0), are passed
// over. `expected` is the UDP payload size the camera was asked for.
TestPacket receiveTestPacket(UdpSocket& socket, std::uint32_t cameraAddress, std::size_t expected, int waitMs = 200);

}  // namespace wek::gvlink
