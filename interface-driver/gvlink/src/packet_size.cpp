/*
 * Narrows the camera's packet size range to the sizes worth testing, finds the camera's grid when
 * its description gives none, fits sizes onto that grid, bisects the grid for the largest size a
 * test accepts, and receives one test packet. The limits that packetSizeLimits returns are the
 * input that fitPacketSize and searchPacketSize expect.
 */
#include "packet_size.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "gvsp_packet.h"

namespace wek::gvlink {

PacketSizeLimits packetSizeLimits(std::int64_t minimum, std::int64_t maximum, std::int64_t increment,
                                  std::uint32_t mtu) {
  PacketSizeLimits l;
  const std::int64_t inc = increment > 0 ? increment : 1;
  const std::int64_t lo = std::clamp<std::int64_t>(minimum, 0, 0xFFFF);
  // The tested range starts one step above the minimum and ends one step below the maximum, and
  // max is then rounded down onto the grid counted from min. Example: 576, 9000 and 4 with MTU
  // 1500 give min 580 and max 8996, and the MTU then cuts max to 1500 - 920 % 4 = 1500.
  std::int64_t min = std::min<std::int64_t>(lo + inc, 0xFFFF);
  std::int64_t max = std::min<std::int64_t>(maximum, 0xFFFF) - inc;
  if (max < min) max = min;
  max -= (max - min) % inc;
  if (static_cast<std::int64_t>(mtu) < max) max = static_cast<std::int64_t>(mtu) < min ? min : mtu - (mtu - min) % inc;
  l.min = static_cast<std::uint32_t>(min);
  l.max = static_cast<std::uint32_t>(max);
  l.inc = static_cast<std::uint32_t>(std::min<std::int64_t>(inc, 0xFFFF));
  return l;
}

std::uint32_t probePacketSizeIncrement(std::int64_t minimum, std::int64_t maximum,
                                       const std::function<std::int64_t(std::int64_t)>& take, int maxSteps) {
  if (maximum <= minimum) return 1;
  const std::int64_t kept = take(minimum + (maximum - minimum) / 2);
  if (kept <= minimum || kept > maximum) return 1;
  std::int64_t size = kept - 1;
  // Example with a grid of 4 that rounds down: the middle 4788 is kept, 4787 comes back as 4784,
  // and the increment is 4788 - 4784 = 4.
  for (int step = 0; step < maxSteps && size >= minimum; ++step, --size) {
    const std::int64_t got = take(size);
    if (got == size) return static_cast<std::uint32_t>(std::min<std::int64_t>(kept - size, 0xFFFF));
    // Brought onto a size of its grid below (a camera that rounds down) or above the one
    // it kept (one that rounds up would give the one it kept until then).
    if (got != kept && got >= minimum && got <= maximum)
      return static_cast<std::uint32_t>(std::min<std::int64_t>(got < kept ? kept - got : got - kept, 0xFFFF));
  }
  return 1;
}

std::uint32_t fitPacketSize(const PacketSizeLimits& l, std::uint32_t size) {
  size = std::clamp(size, l.min, l.max);
  // Example with limits 580 to 1500 by 4: 1499 becomes 1499 - 919 % 4 = 1496.
  return size - (size - l.min) % l.inc;
}

std::uint32_t searchPacketSize(const PacketSizeLimits& l, const std::function<bool(std::uint32_t)>& valid) {
  if (valid(l.max)) return l.max;
  // Sizes as steps of the grid above the minimum; low passes (or is the minimum), high fails.
  std::uint32_t low = 0, high = (l.max - l.min) / l.inc;
  while (high - low > 1) {
    const std::uint32_t mid = low + (high - low) / 2;
    // Only grid sizes strictly between min and max are tried here: max has already failed, and min
    // is returned untested when nothing passes.
    if (valid(l.min + mid * l.inc))
      low = mid;
    else
      high = mid;
  }
  return l.min + low * l.inc;
}

namespace {

bool followsTestPattern(std::span<const std::uint8_t> data) {
  // Each byte must equal the low byte of a 16-bit shift register that starts at all ones and
  // shifts right once per byte, folding in a fixed mask when its low bit was set.
  std::uint16_t state = 0xFFFF;
  for (std::uint8_t b : data) {
    if (b != static_cast<std::uint8_t>(state)) return false;
    state = static_cast<std::uint16_t>((state >> 1) ^ ((state & 1) ? 0x8016 : 0));
  }
  return true;
}

}  // namespace

TestPacket receiveTestPacket(UdpSocket& socket, std::uint32_t cameraAddress, std::size_t expected, int waitMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  // At least a GVSP header long, so bytes 2 and 3 and the subspan after the header stay in range
  // even when `expected` is smaller.
  std::vector<std::uint8_t> buffer(std::max<std::size_t>(expected, gvsp::kStandardHeaderSize));
  TestPacket out;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return out;
    const int w = socket.waitForData(static_cast<int>(left));
    if (w < 0) {
      out.result = TestPacketResult::SocketError;
      return out;
    }
    if (w == 0) return out;
    Received got;
    if (!socket.receive(buffer, got)) continue;
    if (got.from.sin_addr.s_addr != cameraAddress) continue;
    // got.length may exceed what the buffer holds; only the stored bytes are checked.
    const std::size_t have = std::min(got.length, buffer.size());
    // The block id is read only where the datagram has one: test packets carry block 0.
    if (have < gvsp::kStandardHeaderSize || buffer[2] != 0 || buffer[3] != 0) continue;
    out.result = TestPacketResult::Received;
    out.length = got.length;
    out.sourcePort = ntohs(got.from.sin_port);
    out.patternGood = followsTestPattern(std::span<const std::uint8_t>(buffer.data(), have).subspan(gvsp::kStandardHeaderSize));
    return out;
  }
}

}  // namespace wek::gvlink
