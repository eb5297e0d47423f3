// Stream packets as the image thread meets them, read by the driver's GVSP parser, and the
// packet-resend bookkeeping they drive, with its resend thread running as in a stream: leaders
// start a block, payload packets mark their ids, a newer block without its leader asks for
// what it missed, hand-ins every few packets and at the trailer are followed by the resend
// pass, and a trailer without new requests rescans from the start.
//
// Input: flags (bit 0 extended ids), packet size (u16), image size (u24), resend percent,
// then stream datagrams as length-prefixed chunks. Checked beyond the sanitizers: what the
// parser takes as payload is the rest of the datagram after its header; a resend request
// names packets of the image only, never a range that runs backwards, and per block asks
// for no more packets than the limit.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "fuzz_input.h"
#include "gvsp_packet.h"
#include "resend_ctrl.h"

namespace {

using namespace wek::gvlink;

// Bounds what one input may cost: an image of at most this many packets.
constexpr std::uint32_t kMostPackets = 4096;
constexpr std::uint32_t kHandInEvery = 16;

void check(bool ok) {
  if (!ok) std::abort();
}

class CheckingResender : public PacketResender {
 public:
  CheckingResender(std::uint32_t packets, std::uint32_t limit) : packets_(packets), limit_(limit) {}
  void packetResend(std::uint64_t blockId, std::uint32_t first, std::uint32_t last) override {
    check(first <= last);
    check(last <= packets_ + 1);
    if (blockId != block_) {
      block_ = blockId;
      asked_ = 0;
    }
    asked_ += std::uint64_t{last} - first + 1;
    check(asked_ <= limit_);
  }
  // The bookkeeping starts over for a block that is reset.
  void reset(std::uint64_t blockId) {
    block_ = blockId;
    asked_ = 0;
  }

 private:
  const std::uint32_t packets_, limit_;
  std::uint64_t block_ = 0;
  std::uint64_t asked_ = 0;
};

void checkParse(std::span<const std::uint8_t> d, const std::optional<gvsp::Packet>& p) {
  const bool extended = d.size() > 4 && (d[4] & gvsp::kExtendedIdFlag) != 0;
  const std::size_t header = extended ? gvsp::kExtendedHeaderSize : gvsp::kStandardHeaderSize;
  if (d.size() < header) return check(!p.has_value());
  check(p.has_value());
  check(p->extendedIds == extended);
  check(p->payload.data() == d.data() + header && p->payload.size() == d.size() - header);
  check(p->format == (d[4] & 0x0F));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wek::gvlink::fuzz::FuzzInput in(data, size);
  const bool extended = (in.byte() & 1) != 0;
  const std::uint32_t packetSize = in.u16();
  const std::uint32_t imageSize = in.u16() | (std::uint32_t{in.byte()} << 16);
  const std::uint32_t percent = in.byte();
  const std::uint32_t payload = gvsp::payloadPerPacket(packetSize, extended);
  const std::uint32_t n = payload == 0 ? 0 : (imageSize + payload - 1) / payload;
  if (n == 0 || n > kMostPackets) return 0;
  const std::uint32_t limit = static_cast<std::uint32_t>(std::uint64_t{n} * percent / 100);

  ResendCtrl resend(0);
  resend.configure(n, limit);
  CheckingResender resender(n, limit);
  std::atomic<bool> stop{false};
  std::thread thread([&] { resend.run(resender, stop); });

  std::vector<std::uint16_t> states(std::size_t{n} + 2, 0);
  std::uint64_t block = 0;
  std::uint32_t counted = 0;
  // Hands the states in and waits for the pass that follows; true when it asked for any.
  auto handIn = [&](std::uint32_t highest) {
    resend.updatePacketStatus(block, highest, states);
    return resend.waitForPass();
  };
  auto startBlock = [&](std::uint64_t b) {
    // Every pass was waited for, so the resend thread is idle here.
    block = b;
    std::fill(states.begin(), states.end(), std::uint16_t{0});
    states[0] = kPacketReceived;
    counted = 0;
    resend.resetBlock(b);
    resender.reset(b);
  };

  while (!in.empty()) {
    const auto d = in.chunk();
    const auto p = gvsp::parse(d);
    checkParse(d, p);
    if (!p || p->blockId == 0 || (p->status & ~gvsp::kStatusResendFlag) != 0) continue;
    const std::uint32_t id = p->packetId;
    if (p->format == gvsp::kFormatLeader) {
      startBlock(p->blockId);
      continue;
    }
    if (p->format != gvsp::kFormatPayload && p->format != gvsp::kFormatTrailer) continue;
    if ((p->format == gvsp::kFormatPayload && (id == 0 || id > n)) ||
        (p->format == gvsp::kFormatTrailer && id != n + 1))
      continue;
    if (p->blockId != block) {
      // A newer block whose leader was lost: what came before this packet is asked for.
      startBlock(p->blockId);
      if (id > 1) {
        resend.requestRange(block, 0, id - 1);
        resend.waitForPass();
      }
      continue;
    }
    states[id] = kPacketReceived;
    ++counted;
    if (p->format == gvsp::kFormatTrailer) {
      if (!handIn(id) && resend.rescanFromStart(n)) handIn(id);
    } else if (counted % kHandInEvery == 0) {
      handIn(id);
    }
  }
  stop = true;
  resend.stop();
  thread.join();
  return 0;
}
