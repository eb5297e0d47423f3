// The socket every channel talks through, over real loopback sockets: the receive-buffer
// limits, clearing what waits, the stream test packet and the firewall packet.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "gvcp.h"
#include "udp_socket.h"
#include "wek/testsupport/bounded_wait.h"

namespace wek::gvlink {
namespace {

// Loopback in network byte order, as sin_addr and the UdpSocket constructor take it.
const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// A plain peer socket on loopback.
struct Peer {
  // Binding to port 0 lets the system choose a free port; getsockname reads it back so tests can
  // address this peer and check it as a sender.
  Peer() {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = kLoopback;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Peer() { ::close(fd); }
  // Sends one datagram from this peer's bound port, so the receiver sees `port` as its source.
  void sendTo(std::uint16_t toPort, const std::vector<std::uint8_t>& bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = kLoopback;
    to.sin_port = htons(toPort);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  int fd = -1;
  std::uint16_t port = 0;
};

// For each request, the size setRecvBufferSize returns must equal what recvBufferSize reports
// afterwards and reach at least the case's floor.
TEST(GvlinkUdpSocket, ReceiveBufferRequestsAreLimited) {
  UdpSocket socket(kLoopback, 0, kLoopback, 9, 1);
  EXPECT_NE(socket.localPort(), 0) << "the port the system chose is known";
  struct Case {
    int request;
    int atLeast;
  } cases[] = {{1, kMinRecvBuffer}, {-5, kMinRecvBuffer}, {65536, 65536}, {1 << 30, kMinRecvBuffer}};
  for (const auto& c : cases) {
    const int got = socket.setRecvBufferSize(c.request);
    EXPECT_GE(got, c.atLeast) << c.request;
    EXPECT_EQ(got, socket.recvBufferSize());
  }
}

// Several datagrams in one call, each with its sender and real length; one longer than a
// slot keeps its first bytes and says how long it was; more than the batch holds waits for
// the next call.
TEST(GvlinkUdpSocket, BatchReceiveKeepsEachDatagramAndItsRealLength) {
  UdpSocket socket(kLoopback, 0, kLoopback, 9, 1);
  Peer a, b;
  const std::vector<std::vector<std::uint8_t>> sent = {
      {1, 2, 3}, std::vector<std::uint8_t>(16, 0x44), std::vector<std::uint8_t>(17, 0x55), {}, {9}};
  // Even indexes go from a and odd ones from b, so each datagram's source port can be checked by
  // its index.
  for (std::size_t i = 0; i < sent.size(); ++i) (i % 2 ? b : a).sendTo(socket.localPort(), sent[i]);
  // Four slots of 16 bytes: five datagrams need two receive calls, and the 17-byte one overflows
  // its slot.
  DatagramBatch batch(4, 16);
  // Waits only until something is readable; the loop below keeps collecting over calls until all
  // five are in.
  ASSERT_TRUE(testsupport::eventually([&] { return socket.waitForData(0) > 0; }, "the datagrams to arrive"));
  std::vector<std::pair<Received, std::vector<std::uint8_t>>> got;
  // Each pass appends whatever receiveBatch returned (0 to 4 datagrams), so results from separate
  // calls line up in send order.
  ASSERT_TRUE(testsupport::eventually(
      [&] {
        const int n = socket.receiveBatch(batch);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 4);
        for (int i = 0; i < n; ++i) {
          const auto bytes = batch.stored(static_cast<std::size_t>(i));
          got.emplace_back(batch.received(static_cast<std::size_t>(i)), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        }
        return got.size() >= sent.size();
      },
      "all five datagrams through batches of four"));
  ASSERT_EQ(got.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    // length is the real size, 17 for index 2 and 0 for the empty one, whatever the slot stored.
    EXPECT_EQ(got[i].first.length, sent[i].size());
    EXPECT_EQ(ntohs(got[i].first.from.sin_port), (i % 2 ? b : a).port);
    // Stored bytes are the first min(size, 16): index 2 keeps 16 of its 17.
    const std::size_t kept = std::min<std::size_t>(sent[i].size(), 16);
    EXPECT_EQ(got[i].second, std::vector<std::uint8_t>(sent[i].begin(), sent[i].begin() + kept));
  }
  // With nothing queued receiveBatch returns 0 rather than waiting.
  EXPECT_EQ(socket.receiveBatch(batch), 0) << "nothing more waits";
}

// Binding to an address the host does not own fails and the constructor throws SocketException;
// the second construction only reads its message.
TEST(GvlinkUdpSocket, BindToAnAddressNotOnTheHostThrows) {
  EXPECT_THROW(UdpSocket(inet_addr("203.0.113.99"), 0, kLoopback, 9, 1), SocketException);
  try {
    UdpSocket(inet_addr("203.0.113.99"), 0, kLoopback, 9, 1);
  } catch (const SocketException& e) {
    EXPECT_STREQ(e.what(), "[SocketException]bind local sockaddr_in failed.");
  }
}

TEST(GvlinkUdpSocket, TestPacketsAndClearing) {
  Peer peer;
  UdpSocket socket(kLoopback, 0, kLoopback, peer.port, 1);
  // configured is the buffer size handed in, length the size recvTestPkt leaves it at, status its
  // return value.
  struct Case {
    std::vector<std::uint8_t> packet;
    std::size_t configured;
    std::uint16_t status;
    std::size_t length;
  } cases[] = {
      {{0, 0, 0, 0, 9, 9, 9, 9}, 8, 0, 8},
      {{0, 0, 0, 0, 9, 9}, 8, 0, 6},               // shorter than configured: the buffer shrinks
      {{0, 0, 0, 0, 9, 9, 9, 9, 9, 9}, 8, 0, 8},   // longer: what fits is kept
      {{0, 0, 0, 7, 9, 9, 9, 9}, 8, gvcp::kStatusNotTestPacket, 8},
      {{0, 0}, 8, gvcp::kStatusNotTestPacket, 2},  // too short to hold a block id
  };
  // Each case is read straight back, so no packet is left over for the next; from must name the
  // peer's port every time.
  for (const auto& c : cases) {
    peer.sendTo(socket.localPort(), c.packet);
    std::vector<std::uint8_t> buffer(c.configured);
    std::uint16_t from = 0;
    EXPECT_EQ(socket.recvTestPkt(buffer, from), c.status);
    // The buffer is resized to the bytes kept: 6 for the short packet, 8 for the ten-byte one, 2
    // for the two-byte one.
    EXPECT_EQ(buffer.size(), c.length);
    EXPECT_EQ(from, peer.port);
  }
  // Nothing waits: the wait runs out.
  std::vector<std::uint8_t> buffer(8);
  std::uint16_t from = 0;
  // Nothing was sent since the last read, so the wait ends with kStatusTimeout.
  EXPECT_EQ(socket.recvTestPkt(buffer, from), gvcp::kStatusTimeout);
  // Whatever waits is read away.
  for (int i = 0; i < 3; ++i) peer.sendTo(socket.localPort(), {1, 2, 3});
  // Three waiting datagrams are read away; the call returns 0 and waitForData(0) then finds
  // nothing.
  EXPECT_EQ(socket.clearSocket(64), 0);
  EXPECT_EQ(socket.waitForData(0), 0);
}

TEST(GvlinkUdpSocket, DummyPacketReachesThePeer) {
  Peer peer;
  UdpSocket socket(kLoopback, 0, kLoopback, peer.port, 1);
  // The packet goes to the remote port given at construction, here the peer's.
  ASSERT_TRUE(socket.sendDummyPacket());
  std::uint8_t got[16] = {};
  sockaddr_in from{};
  socklen_t len = sizeof from;
  // poll bounds the wait, so a lost packet fails the test instead of blocking recvfrom.
  pollfd p{peer.fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, static_cast<int>(wek::testsupport::kWaitLimit.count())), 1)
      << "waited for the dummy packet to reach the peer";
  const ssize_t n = ::recvfrom(peer.fd, got, sizeof got, 0, reinterpret_cast<sockaddr*>(&from), &len);
  ASSERT_EQ(n, 8);
  const std::vector<std::uint8_t> want = {0x42, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(std::vector<std::uint8_t>(got, got + 8), want);
  // The source port is the socket's own local port, so the packet left through this socket.
  EXPECT_EQ(ntohs(from.sin_port), socket.localPort());
}

}  // namespace
}  // namespace wek::gvlink
