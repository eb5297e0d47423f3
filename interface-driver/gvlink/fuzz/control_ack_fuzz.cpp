// Acknowledges of register and memory reads and writes as the driver's control channel takes
// them from a camera on the loopback interface: before each transaction the camera queues
// the datagrams of the input, each either carrying the transaction's request id (the answer)
// or another one (a late answer to an earlier request), and every transaction gets at least
// one datagram with its id, so that none waits out its time-out.
//
// Input: the access (0 read register, 1 read memory, 2 write register, 3 write memory), for
// memory its length less one (u16), the first request id (u16), then per datagram a flag
// byte (bit 0: carries the request id) and a length-prefixed chunk of its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control_channel.h"
#include "fuzz_input.h"
#include "gvcp.h"
#include "loopback_camera.h"

namespace {

using namespace wek::gvlink;

constexpr std::size_t kMostLength = 4 * kGvcpChunk;
constexpr int kMostDatagrams = 16;

std::uint16_t idAfter(std::uint16_t id, std::size_t steps) {
  for (std::size_t i = 0; i < steps; ++i) id = id == 0xFFFF ? 1 : static_cast<std::uint16_t>(id + 1);
  return id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static wek::gvlink::fuzz::LoopbackCamera camera;
  wek::gvlink::fuzz::FuzzInput in(data, size);
  const int access = in.byte() % 4;
  const bool memory = access == 1 || access == 3;
  const std::size_t length = memory ? 1 + in.u16() % kMostLength : 4;
  const std::size_t transactions = memory ? (length + kGvcpChunk - 1) / kGvcpChunk : 1;

  ControlChannel channel(wek::gvlink::fuzz::LoopbackCamera::info(), 0, camera.port());
  channel.restartRequestIds(in.u16());
  const std::uint16_t firstId = channel.nextRequestId();
  for (std::size_t t = 0; t < transactions; ++t) {
    const std::uint16_t id = idAfter(firstId, t);
    bool answered = false;
    for (int i = 0; i < kMostDatagrams && !in.empty() && !answered; ++i) {
      const bool matching = (in.byte() & 1) != 0;
      const auto chunk = in.chunk();
      std::vector<std::uint8_t> d(chunk.begin(), chunk.end());
      if (matching) {
        // An answer is at least a header: one shorter would not end the transaction.
        if (d.size() < gvcp::kHeaderSize) d.resize(gvcp::kHeaderSize, 0);
        gvcp::writeBe16(d.data() + 6, id);
        answered = true;
      } else if (d.size() >= gvcp::kHeaderSize && gvcp::readBe16(d, 6) == id) {
        gvcp::writeBe16(d.data() + 6, static_cast<std::uint16_t>(id ^ 0x8000));
      }
      camera.sendTo(channel.localPort(), d);
    }
    if (!answered) {
      std::uint8_t ack[gvcp::kHeaderSize] = {};
      gvcp::writeBe16(ack + 6, id);
      camera.sendTo(channel.localPort(), ack);
    }
  }

  std::vector<std::uint8_t> buffer(length, 0xA5);
  switch (access) {
    case 0:
    case 1: (void)channel.read(buffer.data(), 0x100000, length); break;
    default: (void)channel.write(buffer.data(), 0x100000, length); break;
  }
  (void)camera.takeSent();
  return 0;
}
