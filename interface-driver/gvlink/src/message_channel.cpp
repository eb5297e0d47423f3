/*
 * Runs a camera's message channel over its own UDP socket. openMessageChannel writes the host's
 * address and port into the camera's node map, learns the camera's source port from a feature or
 * register where it can, and starts the message thread. That thread polls the socket and an
 * eventfd and acknowledges event commands whose flags ask for it. On each poll timeout it sends a
 * dummy packet instead. stop writes the eventfd and joins the thread, so it may run from any
 * thread and more than once.
 */
#include "message_channel.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "control_channel.h"
#include "gvcp.h"
#include "wek/logging/logging.h"

namespace wek::gvlink {
namespace {

constexpr std::uint32_t kFail = 0x1;
constexpr std::uint32_t kDetail = 0x4;
constexpr std::uint32_t kSocketError = 0x80322020;
// Either flag bit asks for an acknowledge: the standard's and the one these cameras set.
constexpr std::uint8_t kAckRequested = 0x01 | 0x80;

}  // namespace

MessageChannel::MessageChannel(std::shared_ptr<const DeviceInfo> info)
    : UdpSocket(info->adapterAddress, 0, info->deviceAddress, 0, info->key), info_(std::move(info)) {
  // Non-blocking eventfd: a write from stop() makes poll return at once instead of after
  // kMessageWaitMs.
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) throw SocketException("eventfd for the message thread failed.");
}

MessageChannel::~MessageChannel() {
  log_printf(kDetail, logHandle(), "delete MessageChannel ...");
  stop();
  ::close(wake_);
}

void MessageChannel::stop() {
  // Set before the wake so the woken thread sees it and leaves its loop.
  stop_ = true;
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

std::uint32_t MessageChannel::openMessageChannel(const NodeMap& map, ControlChannel& control) {
  const std::uint64_t lh = logHandle();
  setInteger(map, "GevMCDA", ntohl(localAddress()));
  setInteger(map, "GevMCPHostPort", localPort());
  if (isFeatureWritable(map, "GevSupportedOptionSelector")) {
    setEnum(map, "GevSupportedOptionSelector", "MessageChannelSourceSocket");
    // The port comes from GevMCSP when the option is supported, else from the register when that
    // is nonzero. Otherwise it stays unknown and sendDummy sends nothing.
    sourcePortKnown_ = getBoolean(map, "GevSupportedOption");
    std::uint8_t raw[4] = {};
    const std::uint32_t reg =
        control.read(raw, gvcp::kRegMessageSourcePort, sizeof raw) == 0 ? gvcp::readBe32(raw, 0) : 0;
    if (sourcePortKnown_) {
      setRemotePort(static_cast<std::uint16_t>(getInteger(map, "GevMCSP", nullptr, nullptr, nullptr, true) & 0xFFFF));
    } else if (reg != 0) {
      sourcePortKnown_ = true;
      setRemotePort(static_cast<std::uint16_t>(reg & 0xFFFF));
    }
  }
  if (const std::uint32_t r = startThread()) return r;
  log_printf(0x2, lh, "MessageChannel::openMessageChannel succeed.");
  logConnection("MessageChannel");
  return 0;
}

std::uint32_t MessageChannel::startThread() {
  // A second open with the thread still running answers success and starts nothing.
  if (thread_.joinable()) return 0;
  stop_ = false;
  try {
    thread_ = std::thread([this] { messageThread(); });
  } catch (const std::system_error&) {
    // Restored so that a later stop() does not treat the channel as running.
    stop_ = true;
    log_printf(kFail, logHandle(), "MessageChannel::openMessageChannel: cannot start MessageThread.");
    return kSocketError;
  }
  return 0;
}

void MessageChannel::sendDummy() {
  const std::uint64_t lh = logHandle();
  // Without the camera's source port there is nowhere to send it.
  if (remotePort() == 0) return;
  if (!sendDummyPacket()) log_printf(kFail, lh, "[MESSAGE] sendDummyPacket failed : INVALID_SOCKET");
  log_printf(0x44, lh, "[MESSAGE] sendDummyPacket on Socket: %d, device port: %d", fd(), remotePort());
}

std::uint32_t MessageChannel::messageThread() {
  const std::uint64_t lh = logHandle();
  sendDummy();
  std::uint8_t buffer[kMessageBufferSize];
  while (!stop_) {
    pollfd fds[2] = {{fd(), POLLIN, 0}, {wake_, POLLIN, 0}};
    const int n = ::poll(fds, 2, kMessageWaitMs);
    // A signal only retries. Any other poll error, or an error flag on the socket, ends the thread
    // with kSocketError.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[0].revents & (POLLERR | POLLNVAL))) {
      log_printf(kFail, lh, "[MESSAGE] Socket Error on select");
      stop_ = true;
      return kSocketError;
    }
    // The wake is checked before the socket, so a stop wins even when datagrams are waiting.
    if (stop_ || (fds[1].revents & POLLIN)) break;
    // A timeout with nothing received sends another dummy packet.
    if (n == 0) {
      sendDummy();
      continue;
    }
    Received got;
    if (!receive(buffer, got)) {
      log_printf(kFail, lh, "UdpSocket::recvPkt : Socket Error.");
      continue;
    }
    // Only the camera's messages count; with its source port known, only from that port.
    if (!fromRemote(got)) continue;
    // The reported length may exceed the buffer. Only stored bytes are read, and fields beyond
    // them are read as 0.
    const std::size_t stored = std::min(got.length, sizeof buffer);
    const std::uint16_t command = stored >= 4 ? gvcp::readBe16(buffer, 2) : 0;
    const bool event = command == gvcp::kCmdEvent || command == gvcp::kCmdEventData;
    if (stored < gvcp::kHeaderSize || buffer[0] != gvcp::kKey || !event) {
      log_printf(kFail, lh, "[MESSAGE] unknown event command: 0x%x, recv length: %d", command, static_cast<int>(got.length));
      continue;
    }
    const char* name = command == gvcp::kCmdEvent ? "EVENT_CMD" : "EVENTDATA_CMD";
    const std::uint16_t length = gvcp::readBe16(buffer, 4);
    const std::uint16_t eventId = stored >= 12 ? gvcp::readBe16(buffer, 10) : 0;
    log_printf(kDetail, lh, "[MESSAGE] received message %s, event ID: %d, size: %d.", name, eventId, length);
    // A message that asks for no acknowledge is answered with a dummy packet.
    if (!(buffer[1] & kAckRequested)) {
      sendDummy();
      continue;
    }
    log_printf(kDetail, lh, "[MESSAGE] received message %s, size: %d.", name, static_cast<int>(got.length));
    // A header-sized acknowledge: the ack command in bytes 2 to 3, the request id copied from
    // bytes 6 to 7, and all other bytes left zero.
    std::uint8_t ack[gvcp::kHeaderSize] = {};
    gvcp::writeBe16(ack + 2, command == gvcp::kCmdEvent ? gvcp::kAckEvent : gvcp::kAckEventData);
    ack[6] = buffer[6];
    ack[7] = buffer[7];
    // Sent to the datagram's sender rather than to the stored remote port.
    if (!sendTo(ack, got.from)) {
      log_printf(kFail, lh, "UdpSocket::sendPkt: Socket Error: %d", errno);
      log_printf(kFail, lh, "[MESSAGE] send event ack failed : INVALID_SOCKET");
    }
  }
  log_printf(kDetail, lh, "[MESSAGE] - exit.");
  return 0;
}

}  // namespace wek::gvlink
