// Telegram answers as the driver's telegram channel takes them from a camera on the loopback
// interface: the answers to a caller's telegram passed through, to the transfer-mode query
// and the access-time set-up, and to image requests served by the request thread. The
// camera queues the input's datagrams before the exchange begins; a short command time-out
// bounds the exchanges that find no answer among them.
//
// Input: the exchange (0 a caller's telegram, 1 transfer-mode query, 2 access time, 3 image
// request), the caller's telegram as a length-prefixed chunk (for 0) or segment, first and
// last image (for 3), the caller's answer size (u16), then the camera's datagrams as
// length-prefixed chunks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "loopback_camera.h"
#include "telegram.h"
#include "telegram_channel.h"

namespace {

using namespace wek::gvlink;

constexpr int kMostDatagrams = 16;
constexpr std::uint32_t kCommandTimeoutMs = 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static wek::gvlink::fuzz::LoopbackCamera camera;
  wek::gvlink::fuzz::FuzzInput in(data, size);
  const int exchange = in.byte() % 4;
  std::vector<std::uint8_t> request;
  std::uint16_t segment = 0;
  std::uint32_t first = 0, last = 0;
  if (exchange == 0) {
    const auto chunk = in.chunk();
    request.assign(chunk.begin(), chunk.end());
  } else if (exchange == 3) {
    segment = in.u16();
    first = in.u32();
    last = in.u32();
  }
  const std::uint16_t answerSize = in.u16();

  TelegramChannel channel(wek::gvlink::fuzz::LoopbackCamera::info(), camera.port());
  channel.setCommandTimeout(kCommandTimeoutMs);
  channel.keepAccess();  // nothing to undo at the end
  for (int i = 0; i < kMostDatagrams && !in.empty(); ++i) camera.sendTo(channel.localPort(), in.chunk());

  switch (exchange) {
    case 0: {
      std::vector<std::uint8_t> answer(answerSize);
      (void)channel.controlCommand(request.empty() ? nullptr : request.data(), static_cast<std::uint32_t>(request.size()),
                                   answer.empty() ? nullptr : answer.data(), static_cast<std::uint32_t>(answer.size()), 1);
      break;
    }
    case 1: {
      wek::driver::IMAGE_TRANSFER_MODE_PARAM mode{};
      std::uint16_t widthWords = 0;
      (void)channel.getImageTransferMode(mode, widthWords);
      break;
    }
    case 2: (void)channel.setAccessTime(kAccessTimeMs, 0); break;
    default: {
      if (!channel.startRequestThread()) break;
      std::uint32_t error = 0;
      if (channel.postImageRequest(segment, first, last, 1)) (void)channel.waitImageAnswer(2000, error);
      break;
    }
  }
  (void)camera.takeSent();
  return 0;
}
