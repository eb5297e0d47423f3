// One image as the driver's image receiver takes it from a camera on the loopback interface,
// with its resend thread running: the input scripts what arrives on the stream socket once the
// image is asked for (the camera's leader, payload and trailer packets of the asked block or
// the next one, the camera's payload packets cut short or grown (and carrying other bytes
// than the picture's), and datagrams of any bytes),
// and which packets stay lost when asked for again; every other packet asked for again is
// sent again.
//
// Checked beyond the sanitizers: an image reported good is one of the camera's pictures
// throughout, of a block the camera sent packets of (in the script or asked again). The camera's picture of block b holds the byte (offset + 31 b) mod 256 at each
// offset; a scripted datagram that is a payload packet of at least its share and within the
// packet size is given the camera's bytes for its block and id in its share first (the
// receiver cannot tell it from the camera's), so any other byte in a good image came from a
// datagram that was not a whole packet of it.
//
// Input: flags (bit 0 extended ids), packet size step (packet size 100 + 4 x step), image
// size (u16, at least 1), resend percent, then script steps (a kind byte and its arguments):
//   0 camera packet: block step (0 or 1 after the asked block), packet id (u16, modulo n + 2)
//   1 camera payload packet of a wrong length: block step, id, length change (signed byte)
//   2 any datagram: a length-prefixed chunk
//   3 lost for good: packet id (u16, modulo n + 2) of either block
// Each attempt after the first finds the request failed, so one image costs at most two
// attempts.
#include <arpa/inet.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "fuzz_input.h"
#include "gvsp_packet.h"
#include "image_receiver.h"
#include "loopback_camera.h"
#include "resend_ctrl.h"
#include "udp_socket.h"
#include "wek/gige_camera/gvsp.h"

namespace {

using namespace wek::gvlink;

constexpr std::uint64_t kAskedBlock = 5;
constexpr int kMostSteps = 64;
constexpr std::uint32_t kFailedRequest = 0x80000001;
// Bytes of a block this far away differ from the block's by 128 at every offset.
constexpr std::uint64_t kForeign = 128;

std::uint8_t pictureByte(std::uint64_t block, std::uint64_t offset) {
  return static_cast<std::uint8_t>(offset + 31 * block);
}

// The camera's packets of this stream.
struct StreamShape {
  bool extended = false;
  std::uint32_t packetSize = 0, imageSize = 0, payload = 0, packets = 0;

  std::vector<std::uint8_t> header(std::uint16_t status, std::uint64_t block, std::uint8_t format, std::uint32_t id) const {
    std::vector<std::uint8_t> h(wek::gige::gvspHeaderSize(extended));
    wek::gige::putGvspHeader(h.data(), {status, block, format, id, extended});
    return h;
  }
  std::size_t share(std::uint32_t id) const {
    if (id == 0 || id > packets) return 0;
    const std::uint64_t offset = std::uint64_t{id - 1} * payload;
    return static_cast<std::size_t>(std::min<std::uint64_t>(payload, imageSize - offset));
  }
  // Whether the receiver takes a payload packet with `bytes` of payload in a datagram of
  // `datagram` bytes as the camera's: at least its share (a longer one is padded, of which the
  // share counts) and no longer than the packet size.
  bool whole(std::uint32_t id, std::size_t bytes, std::size_t datagram) const {
    const std::size_t own = share(id);
    if (own == 0) return bytes == 0;
    return bytes >= own && datagram + 28 <= packetSize;
  }
  void fillShare(std::uint8_t* at, std::uint64_t block, std::uint32_t id, std::size_t bytes) const {
    const std::uint64_t offset = std::uint64_t{id - 1} * payload;
    for (std::size_t i = 0; i < bytes; ++i) at[i] = pictureByte(block, offset + i);
  }
  // The camera's packet `id` of `block`, its payload `change` bytes longer or shorter.
  std::vector<std::uint8_t> packet(std::uint64_t block, std::uint32_t id, int change = 0,
                                   std::uint16_t status = 0) const {
    if (id == 0) {
      auto p = header(status, block, gvsp::kFormatLeader, 0);
      p.resize(p.size() + 36, 0);
      return p;
    }
    if (id == packets + 1) {
      auto p = header(status, block, gvsp::kFormatTrailer, id);
      p.resize(p.size() + 8, 0);
      return p;
    }
    auto p = header(status, block, gvsp::kFormatPayload, id);
    const std::size_t own = share(id);
    const std::size_t bytes = change < 0 ? own - std::min<std::size_t>(own, static_cast<std::size_t>(-change))
                                         : own + static_cast<std::size_t>(change);
    const std::size_t at = p.size();
    p.resize(at + bytes, 0);
    // A packet the receiver cannot take does not belong to the picture: its bytes differ from
    // it everywhere.
    fillShare(p.data() + at, whole(id, bytes, p.size()) ? block : block + kForeign, id, std::min(bytes, own));
    return p;
  }
};

// Packets asked for again go out again from the camera, except those lost for good.
class LoopbackResender : public PacketResender {
 public:
  LoopbackResender(const wek::gvlink::fuzz::LoopbackCamera& camera, std::uint16_t port, const StreamShape& shape,
                   std::set<std::uint32_t> lost)
      : camera_(camera), port_(port), shape_(shape), lost_(std::move(lost)) {}
  void packetResend(std::uint64_t blockId, std::uint32_t first, std::uint32_t last) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      blocks_.insert(blockId);
    }
    for (std::uint64_t id = first; id <= last && id <= shape_.packets + 1; ++id)
      if (!lost_.count(static_cast<std::uint32_t>(id)))
        camera_.sendTo(port_, shape_.packet(blockId, static_cast<std::uint32_t>(id), 0, gvsp::kStatusResendFlag));
  }
  // The blocks whose packets went out again (the camera serves any block it is asked for).
  std::set<std::uint64_t> blocks() {
    std::lock_guard<std::mutex> guard(lock_);
    return blocks_;
  }

 private:
  std::mutex lock_;
  std::set<std::uint64_t> blocks_;
  const wek::gvlink::fuzz::LoopbackCamera& camera_;
  const std::uint16_t port_;
  const StreamShape& shape_;
  const std::set<std::uint32_t> lost_;
};

// The first request is answered and the script goes out; any later one fails.
class ScriptRequester : public ImageRequester {
 public:
  ScriptRequester(const wek::gvlink::fuzz::LoopbackCamera& camera, std::uint16_t port,
                  std::vector<std::vector<std::uint8_t>> script)
      : camera_(camera), port_(port), script_(std::move(script)) {}
  void post(const ImageRequest&) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (++posts_ == 1)
      for (const auto& d : script_) camera_.sendTo(port_, d);
  }
  RequestState state(std::uint32_t& error) override {
    std::lock_guard<std::mutex> guard(lock_);
    error = posts_ > 1 ? kFailedRequest : 0;
    return RequestState::Answered;
  }
  std::uint32_t takeResult(std::chrono::milliseconds, std::uint32_t) override {
    std::lock_guard<std::mutex> guard(lock_);
    return posts_ > 1 ? kFailedRequest : 0;
  }

 private:
  const wek::gvlink::fuzz::LoopbackCamera& camera_;
  const std::uint16_t port_;
  const std::vector<std::vector<std::uint8_t>> script_;
  std::mutex lock_;
  int posts_ = 0;
};

// The image is the camera's picture of one of the blocks that came.
void checkPicture(const std::vector<std::uint8_t>& image, const std::set<std::uint64_t>& blocks) {
  for (std::uint64_t block : blocks) {
    bool same = true;
    for (std::size_t i = 0; i < image.size() && same; ++i) same = image[i] == pictureByte(block, i);
    if (same) return;
  }
  std::fprintf(stderr, "image receiver: an image reported good is not one of the camera's pictures\n");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static wek::gvlink::fuzz::LoopbackCamera camera;
  wek::gvlink::fuzz::FuzzInput in(data, size);
  StreamShape shape;
  shape.extended = (in.byte() & 1) != 0;
  shape.packetSize = 100 + 4u * in.byte();
  shape.imageSize = std::max<std::uint32_t>(1, in.u16());
  const std::uint32_t percent = in.byte();
  shape.payload = gvsp::payloadPerPacket(shape.packetSize, shape.extended);
  if (shape.payload == 0) return 0;
  shape.packets = (shape.imageSize + shape.payload - 1) / shape.payload;

  UdpSocket socket(htonl(INADDR_LOOPBACK), 0, htonl(INADDR_LOOPBACK), camera.port(), 1);
  socket.setRecvBufferSize(4 << 20);
  const std::uint16_t port = socket.localPort();

  std::vector<std::vector<std::uint8_t>> script;
  std::set<std::uint32_t> lost;
  std::set<std::uint64_t> blocks = {kAskedBlock, kAskedBlock + 1};
  for (int step = 0; step < kMostSteps && !in.empty(); ++step) {
    const int kind = in.byte() % 4;
    if (kind == 2) {
      const auto chunk = in.chunk();
      std::vector<std::uint8_t> d(chunk.begin(), chunk.end());
      // A payload packet the receiver takes carries the camera's bytes in its share: nothing
      // could tell it from the camera's own.
      if (const auto p = gvsp::parse(d);
          p && p->format == gvsp::kFormatPayload && shape.whole(p->packetId, p->payload.size(), d.size())) {
        const std::size_t at = d.size() - p->payload.size();
        shape.fillShare(d.data() + at, p->blockId, p->packetId, shape.share(p->packetId));
        blocks.insert(p->blockId);
      }
      script.push_back(std::move(d));
      continue;
    }
    if (kind == 3) {
      lost.insert(in.u16() % (shape.packets + 2));
      continue;
    }
    const std::uint64_t block = kAskedBlock + (in.byte() & 1);
    const std::uint32_t id = in.u16() % (shape.packets + 2);
    const int change = kind == 1 ? static_cast<std::int8_t>(in.byte()) : 0;
    script.push_back(shape.packet(block, id, change));
  }

  ResendCtrl resend(1);
  LoopbackResender resender(camera, port, shape, lost);
  ScriptRequester requester(camera, port, std::move(script));
  std::atomic<bool> stop{false};
  ImageReceiver receiver(socket, resend, requester, nullptr, stop, 1);
  ReceiveSetup setup;
  setup.packetSize = shape.packetSize;
  setup.extendedIds = shape.extended;
  setup.imageSize = shape.imageSize;
  setup.resendPercent = percent;
  setup.packetDelay = 0;
  setup.imageTimeout = std::chrono::milliseconds(60);  // bounds an attempt that sees no packet
  setup.cameraAddress = htonl(INADDR_LOOPBACK);
  setup.sourcePort = camera.port();
  receiver.configure(setup);
  resend.clearStop();
  std::thread resendThread([&] { resend.run(resender, stop); });

  std::vector<std::uint8_t> image(shape.imageSize, 0xEE);
  std::uint32_t status = buffer_status::kPending;
  GvBuffer buffer;
  buffer.data = image.data();
  buffer.length = shape.imageSize;
  buffer.status = &status;
  (void)receiver.fill(buffer, 1);
  if (status == buffer_status::kComplete) {
    blocks.merge(resender.blocks());
    checkPicture(image, blocks);
  }

  stop = true;
  resend.stop();
  resendThread.join();
  (void)camera.takeSent();
  return 0;
}
