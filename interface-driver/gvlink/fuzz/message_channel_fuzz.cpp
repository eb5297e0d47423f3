// Datagrams a camera may send to the driver's message channel (EVENT, EVENTDATA, anything
// else), taken by the channel's own message thread from a camera on the loopback interface.
// After the input's datagrams the camera sends an EVENT that asks for an acknowledge and
// waits for it: the thread has then handled everything before it, and it still answers.
//
// Input: the camera's datagrams as length-prefixed chunks. Checked beyond the sanitizers:
// every datagram the thread sends back is an 8-byte acknowledge of an event command, and the
// closing EVENT is acknowledged with its request id within the wait.
#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"
#include "gvcp.h"
#include "loopback_camera.h"
#include "message_channel.h"

namespace {

using namespace wek::gvlink;

constexpr int kMostDatagrams = 32;
constexpr std::uint16_t kClosingId = 0xBEEF;
// Below the runner's 10 s per input, so that this message comes first.
constexpr auto kAnswerWait = std::chrono::seconds(5);

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "message channel: %s\n", what);
  std::abort();
}

// True for the acknowledge of the closing EVENT; aborts on anything that is no acknowledge.
bool closingAcknowledge(const std::vector<std::uint8_t>& d) {
  check(d.size() == gvcp::kHeaderSize, "sent something other than an 8-byte acknowledge");
  const std::uint16_t command = gvcp::readBe16(d, 2);
  check(command == gvcp::kAckEvent || command == gvcp::kAckEventData, "acknowledged with another command");
  return command == gvcp::kAckEvent && gvcp::readBe16(d, 6) == kClosingId;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static wek::gvlink::fuzz::LoopbackCamera camera;
  wek::gvlink::fuzz::FuzzInput in(data, size);
  MessageChannel channel(wek::gvlink::fuzz::LoopbackCamera::info());
  check(channel.startThread() == 0, "the message thread did not start");
  for (int i = 0; i < kMostDatagrams && !in.empty(); ++i) camera.sendTo(channel.localPort(), in.chunk());

  std::uint8_t closing[gvcp::kHeaderSize + 16] = {gvcp::kKey, 0x01};
  gvcp::writeBe16(closing + 2, gvcp::kCmdEvent);
  gvcp::writeBe16(closing + 4, 16);
  gvcp::writeBe16(closing + 6, kClosingId);
  camera.sendTo(channel.localPort(), closing);

  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  bool acknowledged = false;
  while (!acknowledged) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    check(left.count() > 0, "the closing EVENT was not acknowledged within 5 s: the message thread is stuck or gone");
    pollfd p{camera.fd(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    for (const auto& d : camera.takeSent()) acknowledged = acknowledged || closingAcknowledge(d);
  }
  channel.stop();
  return 0;
}
