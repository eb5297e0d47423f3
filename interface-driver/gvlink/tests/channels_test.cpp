// The control, telegram and message channels against a camera the test plays itself on
// loopback: the test's socket receives each request and answers as the case says, so stale,
// foreign and malformed answers arrive exactly where the case puts them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "control_channel.h"
#include "description_url.h"
#include "gvcp.h"
#include "message_channel.h"
#include "telegram.h"
#include "telegram_channel.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::gvlink {
namespace {

// One UDP socket on a loopback address, the test's side of the wire.
class Peer {
 public:
  // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The return
  // codes are not checked.
  explicit Peer(const char* address = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr(address);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Peer() { close(fd_); }
  std::uint16_t port() const { return port_; }
  // The next datagram within the time; empty when none came.
  std::vector<std::uint8_t> receive(int timeoutMs = static_cast<int>(testsupport::kWaitLimit.count())) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return {};
    // Datagrams over 2048 bytes are cut short, and a failed read gives an empty result.
    std::vector<std::uint8_t> b(2048);
    socklen_t len = sizeof from_;
    const ssize_t n = recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&from_), &len);
    b.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return b;
  }
  // Answers the sender of the last datagram received.
  void reply(const std::vector<std::uint8_t>& bytes) {
    // from_ is only filled by receive, so a reply before any receive goes to a zeroed address.
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from_), sizeof from_);
  }
  void sendTo(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    to.sin_port = htons(port);
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  sockaddr_in from_{};
};

// A call into a channel on a thread of its own. Its end is awaited with a deadline, also when
// the test leaves early: the call still uses the test's channel and socket.
template <class T>
class Call {
 public:
  // The body starts at once on its own thread.
  Call(std::string what, std::function<T()> body)
      : what_(std::move(what)), future_(std::async(std::launch::async, std::move(body))) {}
  Call(Call&&) = default;
  // Waits up to kWaitLimit and then ends the program. Returning while the body still runs would
  // leave it using the test's stack variables and sockets.
  ~Call() {
    if (future_.valid() && future_.wait_for(testsupport::kWaitLimit) != std::future_status::ready)
      testsupport::abort_hung(what_);
  }
  // A zero-length wait, so it only tests the state without blocking.
  bool ended() const { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // Gives the body's result or rethrows its exception, within the wait limit.
  T get() { return testsupport::get_within(future_, what_); }
  // Ends the program when the call is still running after the deadline `end`.
  void checkDeadline(std::chrono::steady_clock::time_point end) const {
    if (std::chrono::steady_clock::now() >= end && !ended()) testsupport::abort_hung(what_);
  }

 private:
  std::string what_;
  std::future<T> future_;
};

std::chrono::steady_clock::time_point deadline() { return std::chrono::steady_clock::now() + testsupport::kWaitLimit; }

// Both addresses are loopback, so the channels' traffic reaches the Peer sockets. The resend test
// passes "GigE Gen2 / USB 2.0" instead to get the older-generation path.
std::shared_ptr<const DeviceInfo> loopbackCamera(const char* version = "GigE Gen2 / USB 3.0") {
  auto info = std::make_shared<DeviceInfo>();
  info->key = 0x2A000001;
  info->adapterAddress = inet_addr("127.0.0.1");
  info->deviceAddress = inet_addr("127.0.0.1");
  std::strncpy(info->version, version, sizeof info->version - 1);
  return info;
}

std::uint16_t requestId(const std::vector<std::uint8_t>& request) {
  // The request id sits in bytes 6 and 7, high byte first: bytes 0x01, 0x02 give 0x0102.
  return static_cast<std::uint16_t>((request[6] << 8) | request[7]);
}

// A READREG acknowledge with `id`, status and the value.
std::vector<std::uint8_t> readRegAck(std::uint16_t id, std::uint16_t status = 0, std::uint32_t value = 0x11223344,
                                     std::uint16_t claimedLength = 4) {
  // The layout is status at offset 0, acknowledge code at 2, payload length at 4, id at 6 and
  // value at 8. claimedLength lets a case claim more payload than the 4 bytes sent.
  std::vector<std::uint8_t> a(12);
  gvcp::writeBe16(&a[0], status);
  gvcp::writeBe16(&a[2], gvcp::kAckReadReg);
  gvcp::writeBe16(&a[4], claimedLength);
  gvcp::writeBe16(&a[6], id);
  gvcp::writeBe32(&a[8], value);
  return a;
}

class ControlChannelOnLoopback : public ::testing::Test {
 protected:
  // Declared before channel so its port exists when the channel is constructed; members are
  // initialised in declaration order.
  Peer camera;
  ControlChannel channel{loopbackCamera(), 0, camera.port()};

  Call<std::uint16_t> readRegister(std::uint8_t* value) {
    return Call<std::uint16_t>("the register read to end", [this, value] { return channel.read(value, 0x0A00, 4); });
  }
};

// The camera never answers. All three tries carry id 1, the call ends with kStatusReceiveError,
// and the failed transaction does not use up its id.
TEST_F(ControlChannelOnLoopback, SilentCameraCostsThreeSendsOfTheSameIdAndTheIdStays) {
  std::uint8_t value[4] = {};
  auto result = readRegister(value);
  std::vector<std::uint16_t> ids;
  for (int i = 0; i < 3; ++i) {
    const auto request = camera.receive();
    ASSERT_EQ(request.size(), 12u) << "try " << i;
    ids.push_back(requestId(request));
  }
  const std::uint16_t status = result.get();
  EXPECT_EQ(status, gvcp::kStatusReceiveError);
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{1, 1, 1}));
  // receive(0) only checks what is already queued, so a late fourth send would show here.
  EXPECT_TRUE(camera.receive(0).empty()) << "no fourth send";
  EXPECT_EQ(channel.nextRequestId(), 1);
  EXPECT_EQ(gvcp::statusText(status), "GEV Error 0xC005: Receive Error");
}

TEST_F(ControlChannelOnLoopback, StaleAcknowledgeIsWaitedPastWithoutASecondSend) {
  // The next transaction gets id 7. The acknowledge for id 6 is skipped, the one for id 7
  // completes the read without a resend, and the next id becomes 8.
  channel.restartRequestIds(7);
  std::uint8_t value[4] = {};
  auto result = readRegister(value);
  const auto request = camera.receive();
  ASSERT_EQ(requestId(request), 7);
  camera.reply(readRegAck(6));  // the answer to a transaction that gave up
  camera.reply(readRegAck(7));
  EXPECT_EQ(result.get(), 0);
  // The value bytes come out in the order writeBe32 placed them.
  EXPECT_EQ(std::vector<std::uint8_t>(value, value + 4), (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(channel.nextRequestId(), 8);
}

TEST_F(ControlChannelOnLoopback, WrongAnswersNeverExtendATry) {
  // Every request is answered with acknowledges of other ids only: each try still ends
  // after its own wait, and the transaction after the third.
  std::uint8_t value[4] = {};
  auto result = readRegister(value);
  int sends = 0;
  // Polls in 50 ms steps, answering each request with ten acknowledges of ids 100..109. It stops
  // when the call ends, with the deadline guarding against a hang.
  for (const auto end = deadline(); !result.ended();) {
    result.checkDeadline(end);
    if (camera.receive(50).empty()) continue;
    ++sends;
    for (std::uint16_t stale = 100; stale < 110; ++stale) camera.reply(readRegAck(stale));
  }
  while (!camera.receive(0).empty()) ++sends;
  EXPECT_EQ(result.get(), gvcp::kStatusReceiveError);
  EXPECT_EQ(sends, 3);
}

TEST_F(ControlChannelOnLoopback, RequestIdsWrapFrom65535To1) {
  // After 65535 the ids continue with 1, skipping 0. Each read is answered with its own id.
  channel.restartRequestIds(65535);
  std::uint16_t previous = 0;
  for (std::uint16_t expected : {65535, 1, 2}) {
    std::uint8_t value[4] = {};
    auto result = readRegister(value);
    auto request = camera.receive();
    // A try that timed out on a busy machine leaves a copy of the last request behind.
    for (const auto end = deadline(); !request.empty() && requestId(request) == previous;) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "still only copies of request " << previous;
      request = camera.receive();
    }
    ASSERT_EQ(requestId(request), expected);
    previous = expected;
    camera.reply(readRegAck(expected));
    EXPECT_EQ(result.get(), 0);
  }
}

// Read, unlike read, reports failure by exception, whose text must contain the status text. A
// camera status (0x8003) comes through as is; an acknowledge claiming 40 payload bytes when 4
// arrived gives kStatusSocketError. In both cases the buffer keeps its 9s.
TEST_F(ControlChannelOnLoopback, FailuresReachThePortAsExceptionsAndLeaveTheBufferAlone) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> ack;
    std::uint16_t status;
  } cases[] = {
      {"camera error status", readRegAck(1, 0x8003), 0x8003},
      {"payload longer than received", readRegAck(2, 0, 0, 40), gvcp::kStatusSocketError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t value[4] = {9, 9, 9, 9};
    Call<std::string> result("the failing read to end", [&] {
      try {
        channel.Read(value, 0x0A00, 4);
        return std::string("no exception");
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
    });
    camera.receive();
    camera.reply(c.ack);
    EXPECT_NE(result.get().find(gvcp::statusText(c.status)), std::string::npos);
    EXPECT_EQ(std::vector<std::uint8_t>(value, value + 4), (std::vector<std::uint8_t>{9, 9, 9, 9}));
  }
  // A null buffer throws, and so does a range past the end of the 32-bit address space (0xFFFFFFFC
  // + 8 > 2^32).
  EXPECT_THROW(channel.Read(nullptr, 0, 4), std::exception);
  std::uint8_t big[8];
  EXPECT_THROW(channel.Read(big, 0xFFFFFFFC, 8), std::exception) << "beyond the 32-bit address space";
}

TEST_F(ControlChannelOnLoopback, MemoryReadsGoIn512ByteChunksWithTheRestInWholeRegisters) {
  // 1030 bytes are requested, followed by two guard bytes of 0x77 that must survive.
  std::vector<std::uint8_t> buffer(1030, 0xEE);
  buffer.resize(1032, 0x77);  // two bytes beyond what is asked for
  Call<std::uint16_t> result("the memory read to end",
                             [&] { return channel.read(buffer.data(), 0x100000, 1030); });
  // Every request is answered (a repeated one again): what counts is which were asked for.
  std::set<std::pair<std::uint32_t, std::uint16_t>> asked;
  // Requests of any size other than 16 bytes are ignored. Each acknowledge carries 12 header bytes
  // plus n data bytes, with length 4 + n, and each data byte is the low byte of its offset from
  // 0x100000, so buffer[k] must equal k mod 256.
  for (const auto end = deadline(); !result.ended();) {
    result.checkDeadline(end);
    const auto request = camera.receive(50);
    if (request.size() != 16) continue;
    const std::uint32_t address = gvcp::readBe32(request, 8);
    const std::uint16_t n = gvcp::readBe16(request, 14);
    asked.insert({address, n});
    std::vector<std::uint8_t> ack(12 + n);
    gvcp::writeBe16(&ack[2], gvcp::kAckReadMem);
    gvcp::writeBe16(&ack[4], static_cast<std::uint16_t>(4 + n));
    gvcp::writeBe16(&ack[6], requestId(request));
    gvcp::writeBe32(&ack[8], address);
    for (std::uint16_t k = 0; k < n; ++k) ack[12 + k] = static_cast<std::uint8_t>(address - 0x100000 + k);
    camera.reply(ack);
  }
  EXPECT_EQ(result.get(), 0);
  // 1030 bytes go as 512 + 512, and the remaining 6 are rounded up to 8, two whole 4-byte
  // registers. The unchanged guard bytes show the extra 2 are not copied.
  EXPECT_EQ(asked, (std::set<std::pair<std::uint32_t, std::uint16_t>>{{0x100000, 512}, {0x100200, 512}, {0x100400, 8}}));
  for (std::size_t k = 0; k < 1030; ++k) ASSERT_EQ(buffer[k], static_cast<std::uint8_t>(k)) << k;
  EXPECT_EQ(buffer[1030], 0x77);
  EXPECT_EQ(buffer[1031], 0x77);
}

TEST_F(ControlChannelOnLoopback, AccessTextDecidesWhatTheNodeMapMaySee) {
  // The node map gets no access until the exclusive access text is set, and any other text takes
  // it away again.
  EXPECT_EQ(channel.GetAccessMode(), GenApi::NA);
  channel.setAccessText(kExclusiveAccess);
  EXPECT_EQ(channel.GetAccessMode(), GenApi::RW);
  channel.setAccessText("ControlAccess");
  EXPECT_EQ(channel.GetAccessMode(), GenApi::NA);
}

TEST(ControlChannelResend, OlderGenerationAsksChannelOne) {
  Peer camera;
  ControlChannel channel(loopbackCamera("GigE Gen2 / USB 2.0"), 0, camera.port());
  channel.restartRequestIds(0x0102);
  // The expected datagrams are fixed byte for byte. The second call passes a 64-bit block id and
  // true as its last argument, which gives a longer request.
  channel.resendPacket(7, 10, 12, false);
  EXPECT_EQ(camera.receive(), (std::vector<std::uint8_t>{0x42, 0x00, 0x00, 0x40, 0x00, 0x0C, 0x01, 0x02, 0x00, 0x01,
                                                         0x00, 0x07, 0, 0, 0, 0x0A, 0, 0, 0, 0x0C}));
  channel.resendPacket(0x0000000100000007ull, 10, 12, true);
  EXPECT_EQ(camera.receive(),
            (std::vector<std::uint8_t>{0x42, 0x10, 0x00, 0x40, 0x00, 0x14, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0, 0,
                                       0, 0x0A, 0, 0, 0, 0x0C, 0, 0, 0, 1, 0, 0, 0, 7}));
}

TEST(GevStatusText, KnownAndUnknownStatuses) {
  EXPECT_EQ(gvcp::statusText(0x8006), "GEV Error 0x8006: Access Denied");
  EXPECT_EQ(gvcp::statusText(0xC02E), "GEV Error 0xC02E: Feature not Integer");
  EXPECT_EQ(gvcp::statusText(0x1234), "GEV Error 0x1234: Unknown Error");
  // Unknown codes get "Unknown Error"; the last case expects the hex digits in lower case.
  EXPECT_EQ(gvcp::statusText(0xC00F), "GEV Error 0xc00f: Unknown Error");
}

// ---- telegrams -------------------------------------------------------------------------------

TEST(TelegramChannelOnLoopback, TheTelegramGoesOutOnceAtItsOwnLengthWithItsChecksumRight) {
  Peer camera;
  TelegramChannel channel(loopbackCamera(), camera.port());
  // Length 9 in a block of 20, with a wrong checksum byte; one try, which taking the
  // telegram lock uses up: the telegram still goes out once.
  std::vector<std::uint8_t> request = telegram::build(0x0E1F, std::vector<std::uint8_t>{1, 2, 3, 4});
  // The last byte is spoiled and the block padded to 20 bytes with 0xAB. The channel must still
  // send only the telegram's own length, with the checksum rebuilt, as the comparison below
  // checks.
  request.back() ^= 0x55;
  request.resize(20, 0xAB);
  std::uint8_t answer[5] = {};
  Call<std::uint32_t> result("the telegram to end",
                            [&] { return channel.controlCommand(request.data(), 20, answer, sizeof answer, 1); });
  const auto sent = camera.receive();
  EXPECT_EQ(sent, telegram::build(0x0E1F, std::vector<std::uint8_t>{1, 2, 3, 4}));
  // An answer built with code 0x0E9F and no payload completes the call; its first byte lands in
  // answer[0].
  camera.reply(telegram::build(0x0E9F, {}));
  EXPECT_EQ(result.get(), 0u);
  EXPECT_EQ(answer[0], 0x9F);
}

// ---- description URLs ------------------------------------------------------------------------

TEST(DescriptionUrls, ChoiceOfSource) {
  // The cases show the following. A valid first URL wins. The second URL is used when the first is
  // unusable or names a missing file. The zip suffix is matched in any case. A memory path
  // containing ".." is still accepted, but with keepCopy false.
  testsupport::TempDir folder;
  std::ofstream(folder.path() / "cam.xml") << "<RegisterDescription/>";
  using Kind = DescriptionSource::Kind;
  struct Case {
    const char* first;
    const char* second;
    Kind kind;
    const char* name;
    std::uint32_t address, length;
    bool zipped, keepCopy;
  } cases[] = {
      {"Local:wek.xml;100000;3A5F", "", Kind::Memory, "wek.xml", 0x100000, 0x3A5F, false, true},
      {"local:///wek.ZIP;10;20?SchemaVersion=1.1.0", "", Kind::Memory, "wek.ZIP", 0x10, 0x20, true, true},
      {"http://example.invalid/x.xml", "LOCAL:wek.xml;10;20", Kind::Memory, "wek.xml", 0x10, 0x20, false, true},
      {"Local:a.x;10;20", "", Kind::None, "", 0, 0, false, false},
      {"Local:wek.xml;0;20", "", Kind::None, "", 0, 0, false, false},
      {"Local:wek.xml;zz;20", "", Kind::None, "", 0, 0, false, false},
      {"Local:wek.xml;10;7FFFFFFF", "", Kind::None, "", 0, 0, false, false},
      {"Local:wekxml;10;20", "", Kind::None, "", 0, 0, false, false},
      {"Local:../../etc/wek.xml;10;20", "", Kind::Memory, "../../etc/wek.xml", 0x10, 0x20, false, false},
      {"Local:wek.xml;10;20", "file:///cam.xml", Kind::File, "cam.xml", 0, 0, false, false},
      {"file:cam.xml", "", Kind::File, "cam.xml", 0, 0, false, false},
      {"file:///missing.xml", "Local:wek.xml;10;20", Kind::Memory, "wek.xml", 0x10, 0x20, false, true},
      {"file:///../cam.xml", "", Kind::None, "", 0, 0, false, false},
      {"file:///C|/genicam/cam.xml", "", Kind::None, "", 0, 0, false, false},
      {"file:///etc/passwd", "", Kind::None, "", 0, 0, false, false},
      {"", "", Kind::None, "", 0, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " | " + c.second);
    // The last argument is passed through as is in every case.
    const auto s = chooseDescription(c.first, c.second, folder.path(), 1);
    EXPECT_EQ(s.kind, c.kind);
    if (s.kind == Kind::None) continue;
    EXPECT_EQ(s.fileName, c.name);
    EXPECT_EQ(s.address, c.address);
    EXPECT_EQ(s.length, c.length);
    EXPECT_EQ(s.zipped, c.zipped);
    // keepCopy is checked only for memory sources, and path only for file sources.
    if (s.kind == Kind::Memory) { EXPECT_EQ(s.keepCopy, c.keepCopy); }
    if (s.kind == Kind::File) { EXPECT_EQ(s.path, folder.path() / c.name); }
  }
}

// A "file:" URL in its path form names a file in the GenICam folder or below it, and nothing
// outside it, also through ".." or a link.
TEST(DescriptionUrls, FileUrlPathFormsStayInTheGenicamFolder) {
  testsupport::TempDir root;
  // The genicam folder holds a file with a space in its name and a subfolder. Outside it lies
  // outside.xml, and link.xml inside the folder is a symlink to that outside file.
  const auto folder = root.path() / "wek" / "genicam";
  std::filesystem::create_directories(folder / "sub");
  std::ofstream(folder / "cam model.xml") << "<RegisterDescription/>";
  std::ofstream(folder / "sub" / "cam.xml") << "<RegisterDescription/>";
  std::ofstream(root.path() / "wek" / "outside.xml") << "<RegisterDescription/>";
  std::filesystem::create_symlink(root.path() / "wek" / "outside.xml", folder / "link.xml");
  const std::string absolute = "file:///" + folder.string();
  const struct {
    std::string url;
    const char* found;  // below the GenICam folder; nullptr: none
  } cases[] = {
      {"file:cam%20model.xml", "cam model.xml"},
      {"file:///C|/ProgramData/wek/genicam/cam%20model.xml", "cam model.xml"},
      {"FILE:///c|/programdata/wek/genicam/sub/cam.xml", "sub/cam.xml"},
      {"file:///C|\\ProgramData\\wek\\genicam\\sub\\cam.xml", "sub/cam.xml"},
      {"file:sub/cam.xml", "sub/cam.xml"},
      {absolute + "/sub/cam.xml", "sub/cam.xml"},
      {"file:../outside.xml", nullptr},
      {"file:sub/../../outside.xml", nullptr},
      {"file:///C|/ProgramData/wek/outside.xml", nullptr},
      {"file:///C|/ProgramData/wek/genicam/../outside.xml", nullptr},
      {"file:///" + (root.path() / "wek" / "outside.xml").string(), nullptr},
      {"file:link.xml", nullptr},
      {"file:///D|/genicam/cam.xml", nullptr},
      {"file:a.x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // With no second URL, only the first URL can decide.
    const auto s = chooseDescription(c.url, "", folder, 1);
    if (!c.found) {
      EXPECT_EQ(s.kind, DescriptionSource::Kind::None);
      continue;
    }
    EXPECT_EQ(s.kind, DescriptionSource::Kind::File);
    EXPECT_EQ(s.path, folder / c.found);
    EXPECT_EQ(s.fileName, std::filesystem::path(c.found).filename().string());
  }
}

// ---- message channel -------------------------------------------------------------------------

std::vector<std::uint8_t> event(std::uint16_t id, std::uint8_t flags, std::uint16_t command = gvcp::kCmdEvent) {
  // An 8-byte header plus 16 payload bytes, with the length field saying 16. The key byte, flags,
  // command and id go in the header; the event id goes at offset 10.
  std::vector<std::uint8_t> e(8 + 16, 0);
  e[0] = gvcp::kKey;
  e[1] = flags;
  gvcp::writeBe16(&e[2], command);
  gvcp::writeBe16(&e[4], 16);
  gvcp::writeBe16(&e[6], id);
  gvcp::writeBe16(&e[10], 0x9001);  // event id
  return e;
}

TEST(MessageChannelOnLoopback, AcknowledgesTheCameraOnlyAndStopsAtOnce) {
  Peer camera("127.0.0.1");
  // A second loopback address, so this sender differs from the camera by address, not only by
  // port.
  Peer stranger("127.0.0.2");
  auto info = std::make_shared<DeviceInfo>(*loopbackCamera());
  // A copy of the loopback info, so setRemotePort's target is this test's own device.
  MessageChannel channel(info);
  channel.setRemotePort(camera.port());
  ASSERT_EQ(channel.startThread(), 0u);
  // With the camera's port known, a dummy packet opens the path first.
  EXPECT_EQ(camera.receive(), (std::vector<std::uint8_t>{0x42, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x01}));

  // Five datagrams arrive in order: a stranger's event, bytes of another protocol, an event
  // without the acknowledge flag, and two events that ask for an acknowledge.
  stranger.sendTo(channel.localPort(), event(0x0005, 0x80));
  camera.sendTo(channel.localPort(), {0x01, 0x02, 0x03});          // another protocol
  camera.sendTo(channel.localPort(), event(0x0006, 0x00));          // no acknowledge asked
  camera.sendTo(channel.localPort(), event(0x1234, 0x80));
  camera.sendTo(channel.localPort(), event(0x1235, 0x01, gvcp::kCmdEventData));
  // Served in order: the first datagram back is the acknowledge of 0x1234 (after the dummy
  // packet the unasked event gets).
  auto got = camera.receive();
  // A dummy packet may come before the first acknowledge; it is recognised by its 8-byte size and
  // byte 3 being 0x80, and skipped.
  if (got.size() == 8 && got[3] == 0x80) got = camera.receive();
  EXPECT_EQ(got, (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x12, 0x34}));
  EXPECT_EQ(camera.receive(), (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0xC3, 0x00, 0x00, 0x12, 0x35}));
  // receive(0) only checks what is already queued.
  EXPECT_TRUE(stranger.receive(0).empty()) << "nothing is sent to anyone else";
  // The channel must stop at once and report that it is no longer running.
  channel.stop();
  EXPECT_FALSE(channel.running());
}

}  // namespace
}  // namespace wek::gvlink
