// The discovery and FORCEIP packets byte for byte, what an acknowledge must be to count,
// the camera filter, the record built from an acknowledge and the adapter key text.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstring>
#include <vector>

#include "adapters.h"
#include "gvcp.h"

namespace wek::gvlink {
namespace {

// A discovery acknowledge as a camera sends it.
std::vector<std::uint8_t> discoveryAck(std::size_t length = 256, std::uint32_t type = 0x0240,
                                       const char* version = "GigE Gen2 / USB 3.0") {
  // The datagram starts all zero, so every field this builder does not set reads 0 in the parsed
  // acknowledge.
  std::vector<std::uint8_t> d(length, 0);
  const std::uint8_t header[] = {0x00, 0x00, 0x00, 0x03, 0x00, 0xF8, 0x00, 0x01};
  // The copy is cut to the buffer's length, so a request for fewer than 8 bytes gets only that
  // much of the header and no write past the vector.
  std::memcpy(d.data(), header, std::min<std::size_t>(8, length));
  // Shorter datagrams keep a zero body; the last field written below ends at byte 8 + 0xA8 + 48 =
  // 224, which needs the full 256.
  if (length < 256) return d;
  // Body offsets are counted after the 8-byte header, so p[0x24] is byte 8 + 36 = 44 of the
  // datagram.
  std::uint8_t* p = d.data() + 8;
  p[0x0A] = 0x00; p[0x0B] = 0x0B;                                   // MAC high
  p[0x0C] = 0x2A; p[0x0D] = 0x01; p[0x0E] = 0x02; p[0x0F] = 0x03;   // MAC low
  p[0x18] = 1;                                                      // valid
  p[0x24] = 192; p[0x25] = 0; p[0x26] = 2; p[0x27] = 10;            // current IP
  // The record test expects info.type to be 0x0240 again, so the parser reads this field in the
  // same host order it is written in here.
  std::memcpy(p + 0x28, &type, 4);                                  // little-endian on this host
  p[0x2C] = 0x07;                                                   // subtype
  p[0x34] = 255; p[0x35] = 255; p[0x36] = 255; p[0x37] = 0;         // mask
  // Read low byte first, 0x39 and 0x30 give 0x3039 = 12345, the serial the record test expects.
  p[0x40] = 0x39; p[0x41] = 0x30;                                   // serial 12345
  // strncpy pads the rest of the 32 bytes with zeros, so a shorter version is terminated, and an
  // empty one leaves the field all zero.
  std::strncpy(reinterpret_cast<char*>(p + 0x88), version, 32);
  // The 48 bytes have no terminator, which is what lets the record test check that fieldText keeps
  // the last character.
  std::memset(p + 0xA8, 'M', 48);                                   // fills its field
  return d;
}

TEST(GvlinkGvcp, DiscoveryCommandBytes) {
  const auto p = gvcp::buildDiscovery();
  const std::vector<std::uint8_t> want = {0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01};
  // Comparing as vectors makes a packet of another length fail too, and gtest prints both sides
  // byte by byte.
  EXPECT_EQ(std::vector<std::uint8_t>(p.begin(), p.end()), want);
}

TEST(GvlinkGvcp, ForceIpCommandBytes) {
  // inet_addr gives network-order values, so the expected bytes below are the dotted quads in
  // their written order.
  const std::uint32_t ip = inet_addr("192.0.2.77"), mask = inet_addr("255.255.255.0"),
                      gw = inet_addr("192.0.2.254");
  // The MAC is passed as a 16-bit high half and a 32-bit low half; together they are the six bytes
  // laid out below.
  const auto p = gvcp::buildForceIp(0x000B, 0x2A010203, ip, mask, gw);
  // Bytes that are not set below must stay zero in the built packet.
  std::vector<std::uint8_t> want(64, 0);
  const std::uint8_t head[] = {0x42, 0x11, 0x00, 0x04, 0x00, 0x38, 0x00, 0x02};
  std::memcpy(want.data(), head, 8);
  const std::uint8_t mac[] = {0x00, 0x0B, 0x2A, 0x01, 0x02, 0x03};
  std::memcpy(want.data() + 8 + 2, mac, 6);
  const std::uint8_t a[] = {192, 0, 2, 77}, m[] = {255, 255, 255, 0}, g[] = {192, 0, 2, 254};
  std::memcpy(want.data() + 8 + 20, a, 4);
  std::memcpy(want.data() + 8 + 36, m, 4);
  // Address, mask and gateway sit at body offsets 20, 36 and 52; the gateway ends at byte 8 + 52 +
  // 4 = 64, the end of the packet.
  std::memcpy(want.data() + 8 + 52, g, 4);
  EXPECT_EQ(std::vector<std::uint8_t>(p.begin(), p.end()), want);
}

TEST(GvlinkGvcp, DummyPacketBytes) {
  const auto p = gvcp::buildDummy();
  const std::vector<std::uint8_t> want = {0x42, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(std::vector<std::uint8_t>(p.begin(), p.end()), want);
}

TEST(GvlinkGvcp, DiscoveryAcknowledgeAcceptance) {
  struct Case {
    const char* what;
    std::size_t length;
    // Index 0 can stand for no change because no case needs a different byte 0.
    std::size_t byte;  // byte to change, 0: none
    std::uint8_t value;
    bool used;
  } cases[] = {
      {"256 bytes", 256, 0, 0, true},
      {"255 bytes", 255, 0, 0, false},
      {"257 bytes", 257, 0, 0, false},
      {"wrong command", 256, 3, 0x05, false},
      {"failure status", 256, 1, 0x01, false},
      {"other request id", 256, 7, 0x02, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Building at least 256 bytes fills the body, then resize cuts or pads: 255 loses the last
    // byte and 257 gains a zero one, and both must be refused because only exactly 256 counts.
    auto d = discoveryAck(std::max<std::size_t>(c.length, 256));
    d.resize(c.length, 0);
    if (c.byte) d[c.byte] = c.value;
    // Here the stored size is also the received length.
    EXPECT_EQ(gvcp::parseDiscoveryAck(d, d.size()).has_value(), c.used);
  }
  // The real length counts, not what was stored of it.
  const auto d = discoveryAck();
  // 300 stands for a datagram longer than what was stored, as when the receive buffer cut it; the
  // 256 valid bytes must not make it count.
  EXPECT_FALSE(gvcp::parseDiscoveryAck(d, 300).has_value());
}

TEST(GvlinkGvcp, CameraFilter) {
  struct Case {
    std::uint32_t type;
    const char* version;
    bool accepted;
  } cases[] = {
      {0x0240, "GigE Gen2 / USB 3.0", true}, {0x0100, "GigE Gen2", true},
      {0x0220, "GigE Gen2 / USB 2.0", true}, {0x0260, "GigE Gen2x", true},
      {0x1000, "GigE Gen2", true},           {0x1010, "GigE Gen2", true},
      {0x1020, "GigE Gen2", true},           {0x0250, "GigE Gen2 / USB 3.0", false},
      {0x0240, "GigE Gen3", false},          {0x0240, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // Each case is a well-formed 256-byte acknowledge, so the assertion only guards the parse and
    // acceptance turns on type and version alone; the table shows that a version that merely
    // begins with "GigE Gen2" ("GigE Gen2x") passes while type 0x0250, "GigE Gen3" and an empty
    // version do not.
    const auto ack = gvcp::parseDiscoveryAck(discoveryAck(256, c.type, c.version), 256);
    ASSERT_TRUE(ack);
    // The type goes into the message because the trace names only the version, and several cases
    // share one.
    EXPECT_EQ(gvcp::accepted(*ack), c.accepted) << std::hex << c.type;
  }
}

TEST(GvlinkGvcp, RecordFromAcknowledgeIsZeroedAndTerminated) {
  const auto ack = gvcp::parseDiscoveryAck(discoveryAck(), 256);
  ASSERT_TRUE(ack);
  NicInfo nic;
  nic.mac = 0x0C0B0A211B00;
  const DeviceInfo info = gvcp::makeDeviceInfo(*ack, inet_addr("192.0.2.1"), inet_addr("255.255.255.0"), nic);
  // A raw byte view lets the loop below check parts of the record that no named field covers.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
  // The key equals the MAC's low half, 0x2A010203.
  EXPECT_EQ(info.key, 0x2A010203u);
  EXPECT_EQ(info.macHigh, 0x000B);
  EXPECT_EQ(info.macLow, 0x2A010203u);
  // The device address is the current IP written at body offset 0x24 of the acknowledge,
  // 192.0.2.10.
  EXPECT_EQ(info.deviceAddress, inet_addr("192.0.2.10"));
  EXPECT_EQ(info.deviceMask, inet_addr("255.255.255.0"));
  EXPECT_EQ(info.serial, 12345u);
  EXPECT_EQ(info.type, 0x0240u);
  EXPECT_EQ(info.subtype, 7u);
  EXPECT_STREQ(info.version, "GigE Gen2 / USB 3.0");
  // A text that fills its field is kept whole, its last character too.
  EXPECT_EQ(gvcp::fieldText(info.manufacturerInfo), std::string(48, 'M'));
  // These bytes of the record get nothing from the acknowledge and must read 0, so nothing left in
  // memory leaks into them.
  for (std::size_t unset : {std::size_t{36}, std::size_t{37}, std::size_t{38}, std::size_t{39},
                            std::size_t{602}, std::size_t{603}, std::size_t{668}, std::size_t{671}})
    EXPECT_EQ(bytes[unset], 0) << "byte " << unset;
}

TEST(GvlinkGvcp, ForceIpAcknowledge) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool ok;
  } cases[] = {
      {{0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02}, true},
      {{0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01}, false},  // another request
      {{0x80, 0x06, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02}, false},  // failure status
      {{0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02}, false},  // another command
      {{0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}, false},        // short
  };
  // The accepted row differs from each refused row in one place; a 7-byte datagram is too short to
  // hold the header and is refused outright.
  for (const auto& c : cases) EXPECT_EQ(gvcp::isForceIpAck(c.bytes, c.bytes.size()), c.ok);
}

TEST(GvlinkAdapterKey, Texts) {
  struct Case {
    std::uint64_t mac;
    const char* text;
  } cases[] = {
      {0x0C0B0A211B00, "0xc-b-a-21-1b-0"},
      {0, "0x0-0-0-0-0-0"},
      {0xFFFFFFFFFFFF, "0xff-ff-ff-ff-ff-ff"},
      {0x010000000000, "0x1-0-0-0-0-0"},
      {0x01000000000000, "0x0-1-0-0-0-0-0-0"},
      {0xFF00000000000010, "0xff-0-0-0-0-0-0-10"},
  };
  // Each MAC byte becomes lowercase hex without leading zeros, joined by '-' after "0x":
  // 0x0C0B0A211B00 gives c-b-a-21-1b-0. Six groups are printed while the value fits in 48 bits,
  // and all eight once a higher bit is set, as in 0x01000000000000.
  for (const auto& c : cases) EXPECT_EQ(adapterKeyText(c.mac), c.text);
}

TEST(GvlinkAdapterState, FlagsMapToTheOperationalStates) {
  struct Case {
    unsigned flags;
    std::uint32_t status;
    const char* text;
  } cases[] = {
      {0, 0, "IF_OPER_STATUS_NON_OPERATIONAL"},
      {IFF_UP, 2, "IF_OPER_STATUS_DISCONNECTED"},
      {IFF_UP | kIfLowerUp | kIfDormant, 3, "IF_OPER_STATUS_CONNECTING"},
      {IFF_UP | kIfLowerUp | IFF_RUNNING, 5, "IF_OPER_STATUS_OPERATIONAL"},
  };
  for (const auto& c : cases) {
    // Down, up only, up with a lower-layer link that is dormant, and running map to 0, 2, 3 and 5.
    EXPECT_EQ(nicStatusFromFlags(c.flags), c.status) << c.flags;
    EXPECT_STREQ(nicStatusText(c.status), c.text);
  }
  // A status outside the table gets the fallback text, spelled exactly as the code returns it.
  EXPECT_STREQ(nicStatusText(6), "UNKOWN NIC STATUS");
}

}  // namespace
}  // namespace wek::gvlink
