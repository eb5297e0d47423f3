/*
 * Emulates a GigE Vision camera on a Linux host. open() finds an IPv4 interface, binds the
 * control, telegram, stream, other-stream and message UDP sockets, and fills the register space
 * from the configuration. run() then loops on one thread: it drops control when heartbeats stop,
 * sends free-running images when due, and waits on all five sockets. GVCP commands become register
 * reads and writes, several of which have side effects (privilege, packet size, acquisition, image
 * geometry). Telegrams go to TelegramServer, whose outcome is written back into the same registers
 * before any requested images are streamed.
 */
#include "wek/gige_camera/camera_emulator.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "register_space.h"
#include "stream_sender.h"
#include "telegram_server.h"
#include "wek/gige_camera/bootstrap_registers.h"
#include "wek/gige_camera/description.h"
#include "wek/gige_camera/gvcp.h"
#include "wek/gige_camera/telegram.h"
#include "wek/gige_camera/wire_bytes.h"

namespace wek::gige {

namespace {

using Clock = std::chrono::steady_clock;

// Owns one file descriptor and closes it on destruction or reset. It can be moved but not copied,
// so exactly one Socket closes a given descriptor; a moved-from Socket holds -1 and closes
// nothing.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { reset(); }
  Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  // The self-check keeps `s = std::move(s)` from closing the descriptor it is about to keep.
  Socket& operator=(Socket&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  int fd() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Port 0 lets the kernel pick a free port, which boundPort reports afterwards. Throws
// std::system_error if creating or binding fails.
Socket udpSocket(uint16_t port, bool broadcast) {
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (s.fd() < 0) throw std::system_error(errno, std::generic_category(), "socket");
  int one = 1;
  // Only the control socket needs SO_BROADCAST, so that a discovery ack can go to the broadcast
  // address.
  if (broadcast) setsockopt(s.fd(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  // IP_PKTINFO makes recvmsg report the arriving interface, which receive stores in
  // Datagram::ifindex and sendVia uses to answer out of that same interface.
  setsockopt(s.fd(), IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::system_error(errno, std::generic_category(), "bind UDP port " + std::to_string(port));
  return s;
}

// Returns the port in host byte order, or 0 if getsockname fails, because the zeroed address is
// left untouched.
uint16_t boundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

struct Datagram {
  std::vector<uint8_t> bytes;
  sockaddr_in from{};
  int ifindex = 0;
  // The datagram's full length as reported with MSG_TRUNC; it can exceed bytes.size() when the
  // datagram was longer than the buffer.
  size_t realLength = 0;
};

// Returns false once the non-blocking read finds nothing, so the caller's `while` drains the
// socket and then stops. The same Datagram is reused, so the buffer is regrown to 9000 bytes
// before each read.
bool receive(int fd, Datagram& d) {
  d.bytes.resize(9000);
  iovec iov{d.bytes.data(), d.bytes.size()};
  alignas(cmsghdr) char control[128];
  msghdr msg{};
  msg.msg_name = &d.from;
  msg.msg_namelen = sizeof d.from;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_TRUNC);
  if (n < 0) return false;
  d.realLength = static_cast<size_t>(n);
  // With MSG_TRUNC, n can be larger than the buffer, e.g. 12000 for a 12000-byte datagram; the
  // data is then cut to 9000 bytes while realLength keeps 12000.
  d.bytes.resize(std::min(d.bytes.size(), static_cast<size_t>(n)));
  // Reset first so a datagram without a PKTINFO control message does not inherit the previous
  // datagram's interface.
  d.ifindex = 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
      d.ifindex = reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_ifindex;
  return true;
}

// Sends out of one interface, from its address (needed for a camera on two adapters, and
// for an answer to a host outside the camera's new subnet after FORCEIP).
void sendVia(int fd, std::span<const uint8_t> bytes, const sockaddr_in& to, int ifindex) {
  iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr msg{};
  msg.msg_name = const_cast<sockaddr_in*>(&to);
  msg.msg_namelen = sizeof to;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // An ifindex of 0 leaves out the control message, so ordinary routing picks the interface and
  // source address.
  if (ifindex > 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = ifindex;
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
  }
  (void)sendmsg(fd, &msg, MSG_DONTWAIT);
}

struct InterfaceAddress {
  std::string name;
  int index = 0;
  uint32_t ip = 0, mask = 0;
};

// The IPv4 address of an interface chosen by index, by name, or the first non-loopback one.
std::optional<InterfaceAddress> findInterface(int index, const std::string& name) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<InterfaceAddress> found;
  // Stops at the first match. A positive index takes priority over the name; with index 0 and an
  // empty name, the first non-loopback IPv4 entry wins.
  for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK)) continue;
    int idx = static_cast<int>(if_nametoindex(i->ifa_name));
    if (index > 0 && idx != index) continue;
    if (index == 0 && !name.empty() && name != i->ifa_name) continue;
    InterfaceAddress a;
    a.name = i->ifa_name;
    a.index = idx;
    a.ip = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    // An entry without a netmask keeps mask 0.
    if (i->ifa_netmask) a.mask = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
    found = a;
  }
  freeifaddrs(list);
  return found;
}

// Sets the address before the mask and returns true only when both ioctls succeed.
bool setInterfaceAddress(const std::string& name, uint32_t ip, uint32_t mask) {
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (s.fd() < 0 || name.size() >= IFNAMSIZ) return false;
  ifreq r{};
  // The name is shorter than IFNAMSIZ and r is zeroed, so ifr_name stays null-terminated.
  std::memcpy(r.ifr_name, name.c_str(), name.size());
  auto* a = reinterpret_cast<sockaddr_in*>(&r.ifr_addr);
  a->sin_family = AF_INET;
  a->sin_addr.s_addr = htonl(ip);
  if (ioctl(s.fd(), SIOCSIFADDR, &r) != 0) return false;
  a->sin_addr.s_addr = htonl(mask);
  return ioctl(s.fd(), SIOCSIFNETMASK, &r) == 0;
}

// Reads bits 16-23 of the pixel format as a bit count. A value of 8 or less gives 1 byte per
// pixel; anything larger, such as 12 or 16, gives 2.
uint32_t bytesPerPixel(uint32_t pixelFormat) { return ((pixelFormat >> 16) & 0xFF) <= 8 ? 1 : 2; }

}  // namespace

struct CameraEmulator::Impl {
  CameraConfig config;
  RegisterSpace regs;
  // gvcp and telegram listen on fixed ports. stream, otherStream and message are bound to
  // kernel-chosen ports, and their source ports are announced in the registers.
  Socket gvcp, stream, otherStream, message, telegram;
  StreamSender sender;
  TelegramServer telegrams;
  Clock::time_point started = Clock::now();

  // Control channel privilege: the primary application and when it was last heard.
  sockaddr_in primary{};
  // Set when control is held from the start; checkHeartbeat then never lets the privilege lapse.
  bool privilegePinned = false;
  // Refreshed by every GVCP datagram from the primary and by taking control; compared against the
  // heartbeat timeout.
  Clock::time_point lastPrimaryContact{};

  bool freeRunning = false;
  Clock::time_point nextFreeRunImage{};
  // Counted against config.freeRunImages, where 0 means no limit.
  uint32_t freeRunSent = 0;  // images since the acquisition start
  // Incremented before each event and never 0, even after wrapping.
  uint16_t eventRequestId = 0;

  explicit Impl(CameraConfig c)
      : config(std::move(c)), sender(config.streamFaults, config.historyBlocks), telegrams(config) {}

  // ---- set-up ------------------------------------------------------------------------
  void open() {
    // Looked up before the sockets exist: it gives the address when config.ip is 0 and fills in an
    // empty interface name. It throws only if an address is needed and no interface has one.
    auto itf = findInterface(0, config.interfaceName);
    if (config.ip == 0) {
      if (!itf) throw std::runtime_error("no IPv4 interface" + (config.interfaceName.empty() ? "" : " " + config.interfaceName));
      config.ip = itf->ip;
      config.mask = itf->mask;
    }
    if (config.interfaceName.empty() && itf) config.interfaceName = itf->name;

    gvcp = udpSocket(3956, true);
    telegram = udpSocket(kTelegramPort, false);
    stream = udpSocket(0, false);
    otherStream = udpSocket(0, false);
    message = udpSocket(0, false);
    // Must run after the sockets are bound, because it reads their ports with boundPort.
    fillRegisters();
  }

  void fillRegisters() {
    const CameraConfig& c = config;
    regs.set(reg::kVersion, (uint32_t{c.gevMajor} << 16) | c.gevMinor);
    regs.set(reg::kDeviceMode, 0x80000001);
    regs.set(reg::kMacHigh, (uint32_t{c.mac[0]} << 8) | c.mac[1]);
    // The MAC is split into two registers: bytes 0-1 form the low half of kMacHigh, and bytes 2-5
    // form kMacLow in big-endian order.
    regs.set(reg::kMacLow, loadBe32(&c.mac[2]));
    regs.set(reg::kIpConfigOptions, 0x80000007);
    regs.set(reg::kIpConfigCurrent, 0x80000004);
    regs.set(reg::kCurrentIp, c.ip);
    regs.set(reg::kCurrentMask, c.mask);
    regs.set(reg::kCurrentGateway, c.gateway);
    regs.setText(reg::kManufacturerName, 32, c.manufacturer);
    regs.setText(reg::kModelName, 32, c.model);
    regs.setText(reg::kDeviceVersion, 32, c.deviceVersion);
    regs.setText(reg::kManufacturerInfo, 48, c.manufacturerInfo);
    regs.setText(reg::kSerialNumber, 16, std::to_string(c.serial));
    regs.set(reg::kNumberOfInterfaces, 1);
    regs.set(reg::kNumberOfMessageChannels, 1);
    regs.set(reg::kNumberOfStreamChannels, 1);
    uint32_t cap = reg::kCapUserDefinedName | reg::kCapSerialNumber | reg::kCapHeartbeatDisable | reg::kCapEvent |
                   reg::kCapWriteMem | (c.testData ? reg::kCapTestData : 0) | (c.packetResend ? reg::kCapPacketResend : 0);
    regs.set(reg::kGvcpCapability, cap);
    regs.set(reg::kHeartbeatTimeout, c.heartbeatTimeoutMs);
    regs.set(reg::kTimestampFrequencyLow, 1000000000);
    regs.set(reg::kMessageChannelTimeout, 300);
    regs.set(reg::kMessageChannelSourcePort, c.messageSourceSocket ? boundPort(message.fd()) : 0);
    const uint32_t sc = reg::kStreamChannelBase;
    // The older generation streams from the control socket (see streamTarget), so it announces the
    // GVCP port as the stream source.
    uint32_t streamPort = c.olderGeneration() ? kGvcpPort : boundPort(stream.fd());
    regs.set(sc + reg::kScPacketSize, c.olderGeneration() ? 1500 : c.packetSizeDefault);
    regs.set(sc + reg::kScPacketDelay, 0);
    regs.set(sc + reg::kScSourcePort, c.streamSourceSocket ? streamPort : 0);
    regs.set(sc + reg::kScCapability, c.streamSourceSocket ? reg::kScCapSourcePort : 0);
    regs.set(reg::kWidth, c.width);
    regs.set(reg::kHeight, c.height);
    regs.set(reg::kWidthMax, c.widthMax);
    regs.set(reg::kHeightMax, c.heightMax);
    regs.set(reg::kPixelFormat, c.pixelFormat);
    regs.set(reg::kAcquisitionMode, 2);
    regs.set(reg::kPacketSizeIncrement, c.describeZeroPacketSizeInc ? 0 : c.packetSizeInc);
    uint32_t options = (c.packetResend ? 1u << reg::option::kPacketResend : 0) |
                       (c.messageSourceSocket ? 1u << reg::option::kMessageChannelSourceSocket : 0) |
                       (c.streamSourceSocket ? 1u << reg::option::kStreamChannelSourceSocket : 0) |
                       (c.testData ? 1u << reg::option::kTestData : 0) | (1u << reg::option::kEvent) |
                       (1u << reg::option::kHeartbeatDisable);
    regs.set(reg::kSupportedOptions, options);
    updatePayloadSize();
    // kCcpExclusive also stops reads by others (mayRead). The primary is an address and port no
    // host will send from, so no one can take or release control.
    if (c.controlAlreadyHeld) {
      regs.set(reg::kControlChannelPrivilege, reg::kCcpExclusive);
      privilegePinned = true;
      primary.sin_addr.s_addr = htonl(0x00000001);  // nobody on this network
      primary.sin_port = htons(1);
    }

    std::string xml = buildDescriptionXml(c);
    std::vector<uint8_t> bytes(xml.begin(), xml.end());
    std::string fileName = kDescriptionFileName;
    if (c.descriptionForm == DescriptionForm::Zipped) {
      bytes = zipSingleFile(kDescriptionFileName, bytes);
      fileName = kZippedDescriptionFileName;
    }
    size_t realSize = bytes.size();
    // The padding is zeros; e.g. a 1001-byte file is stored as 1004 bytes, while the URL still
    // gives the real size of 1001.
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);  // READMEM works in whole registers
    regs.setDescription(std::move(bytes));
    std::string local = localUrl(fileName, reg::kDescriptionBase, realSize);
    // Replaces only the first "@LOCAL@" in a URL (its 7 characters) with the local-description
    // URL; a URL without it is kept as is.
    auto expand = [&](std::string url) {
      if (auto at = url.find("@LOCAL@"); at != std::string::npos) url.replace(at, 7, local);
      return url;
    };
    regs.setText(reg::kFirstUrl, reg::kUrlSize, expand(c.firstUrl));
    regs.setText(reg::kSecondUrl, reg::kUrlSize, expand(c.secondUrl));
  }

  void updatePayloadSize() {
    if (config.streamFaults.zeroPayloadSize) return regs.set(reg::kPayloadSize, 0);
    // Example: 640 x 480 with a 1-byte format gives 307200. Called after every change to width,
    // height or pixel format.
    regs.set(reg::kPayloadSize, regs.get(reg::kWidth) * regs.get(reg::kHeight) * bytesPerPixel(regs.get(reg::kPixelFormat)));
  }

  // ---- privilege -----------------------------------------------------------------------
  uint32_t privilege() const { return regs.get(reg::kControlChannelPrivilege) & (reg::kCcpExclusive | reg::kCcpControl); }
  // The port must match as well as the address, so another socket on the primary's own host is not
  // the primary.
  bool isPrimary(const sockaddr_in& from) const {
    return privilege() != 0 && from.sin_addr.s_addr == primary.sin_addr.s_addr && from.sin_port == primary.sin_port;
  }
  // Only exclusive access keeps other hosts from reading; plain control access still lets everyone
  // read.
  bool mayRead(const sockaddr_in& from) const {
    return !(regs.get(reg::kControlChannelPrivilege) & reg::kCcpExclusive) || isPrimary(from);
  }
  bool mayWrite(const sockaddr_in& from, uint32_t address) const {
    if (privilege() == 0) return true;
    if (isPrimary(from)) return true;
    (void)address;
    return false;
  }

  // Clearing the stream and message ports also mutes later sends: sendEvent returns at port 0, and
  // streamTarget points at port 0.
  void releasePrivilege() {
    regs.set(reg::kControlChannelPrivilege, 0);
    primary = {};
    // A device that loses its primary application stops streaming to it.
    const uint32_t sc = reg::kStreamChannelBase;
    regs.set(sc + reg::kScPort, 0);
    regs.set(reg::kMessageChannelPort, 0);
    freeRunning = false;
  }

  void checkHeartbeat(Clock::time_point now) {
    if (privilege() == 0 || privilegePinned) return;
    if (regs.get(reg::kGvcpConfiguration) & 1) return;  // heartbeat disabled
    // Register values below 100 ms, including 0, are treated as 100 ms.
    auto timeout = std::chrono::milliseconds(std::max<uint32_t>(regs.get(reg::kHeartbeatTimeout), 100));
    if (now - lastPrimaryContact > timeout) releasePrivilege();
  }

  // ---- register writes with side effects ---------------------------------------------------
  uint16_t writeRegister(uint32_t address, uint32_t value, const sockaddr_in& from, int ifindex) {
    if (uint16_t s = regs.checkRegister(address); s != gvcp_status::kSuccess) return s;
    // Takes, upgrades or releases control. Writing 0 releases it, but only the current primary may
    // do that while control is held.
    if (address == reg::kControlChannelPrivilege) {
      uint32_t wanted = value & (reg::kCcpExclusive | reg::kCcpControl);
      if (privilege() != 0 && !isPrimary(from)) return gvcp_status::kAccessDenied;
      if (wanted == 0) {
        releasePrivilege();
      } else {
        regs.set(address, wanted);
        // The writer becomes the primary even if it held nothing before, which moves control to
        // it.
        primary = from;
        lastPrimaryContact = Clock::now();
      }
      return gvcp_status::kSuccess;
    }
    if (!mayWrite(from, address)) return gvcp_status::kAccessDenied;
    const uint32_t sc = reg::kStreamChannelBase;
    switch (address) {
      case reg::kHeartbeatTimeout:
        // Writes below 500 are raised to 500; with heartbeatTimeoutFixed the write still succeeds
        // but changes nothing.
        if (!config.heartbeatTimeoutFixed) regs.set(address, std::max<uint32_t>(value, 500));
        return gvcp_status::kSuccess;
      case reg::kGvcpConfiguration:
      case reg::kMessageChannelDestination:
      case reg::kMessageChannelTimeout:
      case reg::kMessageChannelRetryCount:
      case reg::kUserDefinedName:
      case reg::kUserDefinedName + 4:
      case reg::kUserDefinedName + 8:
      case reg::kUserDefinedName + 12:
      case reg::kPersistentIp:
      case reg::kPersistentMask:
      case reg::kPersistentGateway:
      case reg::kTimestampControl:
      case sc + reg::kScDestination:
      case sc + reg::kScPacketDelay:
      case sc + reg::kScConfiguration:
      case reg::kOffsetX:
      case reg::kOffsetY:
      case reg::kAcquisitionMode:
      case reg::kSupportedOptionSelector:
      case reg::kTlParamsLocked:
        regs.set(address, value);
        return gvcp_status::kSuccess;
      case reg::kMessageChannelPort:
      case sc + reg::kScPort:
        // Only the low 16 bits are kept, since they hold a UDP port.
        regs.set(address, value & 0xFFFF);
        return gvcp_status::kSuccess;
      case sc + reg::kScPacketSize:
        return writePacketSize(value, ifindex);
      case reg::kWidth:
      case reg::kHeight:
      case reg::kPixelFormat: {
        if (regs.get(reg::kTlParamsLocked) != 0) return gvcp_status::kAccessDenied;
        // Width and height are bounded by the configured maximums; the pixel format only has to be
        // nonzero.
        uint32_t max = address == reg::kWidth ? config.widthMax : address == reg::kHeight ? config.heightMax : 0xFFFFFFFF;
        if (value == 0 || value > max) return gvcp_status::kInvalidParameter;
        regs.set(address, value);
        updatePayloadSize();
        return gvcp_status::kSuccess;
      }
      // Start and stop act at once and store nothing in the register space.
      case reg::kAcquisitionStart:
        startAcquisition();
        return gvcp_status::kSuccess;
      case reg::kAcquisitionStop:
        freeRunning = false;
        return gvcp_status::kSuccess;
      default:
        return gvcp_status::kWriteProtect;
    }
  }

  // Besides storing the size, sets the stream socket's path-MTU mode from the do-not-fragment bit
  // and can fire a test packet.
  uint16_t writePacketSize(uint32_t value, int ifindex) {
    (void)ifindex;
    const uint32_t address = reg::kStreamChannelBase + reg::kScPacketSize;
    uint32_t size = value & reg::kScpsSizeMask;
    if (config.olderGeneration()) size = 1500;
    // Sizes the camera cannot take are brought to its grid, as cameras do.
    size = std::clamp(size, config.packetSizeMin, config.packetSizeMax);
    // Example with packetSizeMin 500, increment 8 and a large enough maximum: 1503 becomes 1503 -
    // (1003 % 8) = 1500. The result is rounded down, never up.
    size -= (size - config.packetSizeMin) % config.packetSizeInc;
    // The do-not-fragment bit is kept with the size; the fire-test-packet bit is acted on but not
    // stored.
    regs.set(address, (value & reg::kScpsDoNotFragment) | size);
    int df = (value & reg::kScpsDoNotFragment) ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    const StreamTarget target = streamTarget();
    setsockopt(target.socket, IPPROTO_IP, IP_MTU_DISCOVER, &df, sizeof df);
    if (value & reg::kScpsFireTestPacket) sender.sendTestPacket(target);
    return gvcp_status::kSuccess;
  }

  // ---- stream ----------------------------------------------------------------------------
  StreamTarget streamTarget() {
    const uint32_t sc = reg::kStreamChannelBase;
    StreamTarget t;
    t.socket = config.olderGeneration() ? gvcp.fd() : stream.fd();
    t.otherSocket = otherStream.fd();
    // A camera whose stream really leaves from another port than the one it announces.
    if (config.streamFaults.unannouncedSourcePort && !config.olderGeneration()) std::swap(t.socket, t.otherSocket);
    t.destination.sin_family = AF_INET;
    t.destination.sin_addr.s_addr = htonl(regs.get(sc + reg::kScDestination));
    t.destination.sin_port = htons(static_cast<uint16_t>(regs.get(sc + reg::kScPort) & 0xFFFF));
    t.packetSize = regs.get(sc + reg::kScPacketSize) & reg::kScpsSizeMask;
    t.extendedIds = config.extendedIds();
    t.packetDelayNs = regs.get(sc + reg::kScPacketDelay);  // time-stamp ticks of 1 ns
    return t;
  }

  // Pixel (x, y) of image `seed` holds x + 3y + 7*seed, stored low byte first. For seed 2 at x 1,
  // y 1 the value is 18, so the bytes are 18 (and 0 when there are 2 bytes per pixel).
  std::vector<uint8_t> makePixels(uint64_t seed) {
    uint32_t w = regs.get(reg::kWidth), h = regs.get(reg::kHeight), bpp = bytesPerPixel(regs.get(reg::kPixelFormat));
    // The size is computed in size_t so that a large width times height does not wrap in 32 bits.
    std::vector<uint8_t> pixels(size_t{w} * h * bpp);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t v = x + 3 * y + 7 * static_cast<uint32_t>(seed);
        size_t at = (size_t{y} * w + x) * bpp;
        pixels[at] = static_cast<uint8_t>(v);
        if (bpp == 2) pixels[at + 1] = static_cast<uint8_t>(v >> 8);
      }
    return pixels;
  }

  uint64_t sendOneImage(uint64_t seed) {
    ImageDescription d{regs.get(reg::kPixelFormat), regs.get(reg::kWidth), regs.get(reg::kHeight),
                       regs.get(reg::kOffsetX), regs.get(reg::kOffsetY),
                       static_cast<uint64_t>((Clock::now() - started).count())};
    std::vector<uint8_t> pixels = makePixels(seed);
    uint64_t block = sender.sendImage(streamTarget(), d, pixels);
    // A block id of 0 means the sender sent nothing, so no event follows.
    if (block != 0 && config.transferEvents) sendEvent(0x0004, block, static_cast<uint32_t>(pixels.size()));  // end of transfer
    return block;
  }

  void startAcquisition() {
    // A host that asks for each image by telegram has set the access time; any other host
    // (a generic receiver) gets images as they come.
    if (telegrams.accessTimeMs() != 0) return;
    // Acquisition mode 1 sends one image at once; any other value starts free running, with the
    // first image due immediately.
    if (regs.get(reg::kAcquisitionMode) == 1) {
      sendOneImage(sender.nextBlockId());
      return;
    }
    freeRunning = true;
    freeRunSent = 0;
    nextFreeRunImage = Clock::now();
  }

  // Images follow one another at the configured period, counted from when the last one was
  // due; a camera that fell behind (an image longer than the period, a busy control
  // channel) starts the next one at once instead of catching up in a burst.
  void sendFreeRunImage() {
    sendOneImage(sender.nextBlockId());
    if (config.freeRunImages != 0 && ++freeRunSent >= config.freeRunImages) freeRunning = false;
    nextFreeRunImage += std::chrono::milliseconds(config.freeRunIntervalMs);
    // Example with a 100 ms interval: if an image due at t=0 takes 30 ms, the next is due at 100
    // ms. If it takes 150 ms, the next is due at 150 ms rather than 100.
    nextFreeRunImage = std::max(nextFreeRunImage, Clock::now());
  }

  // How long the loop may wait for datagrams: its poll period, or less when a free-running
  // image is due sooner.
  timespec waitTime(Clock::time_point now) const {
    Clock::duration wait = std::chrono::milliseconds(20);
    // Example: an image due in 7 ms gives a 7 ms wait, an overdue one gives 0, and without free
    // running the wait is 20 ms. The cap means the seconds field is always 0.
    if (freeRunning) wait = std::clamp<Clock::duration>(nextFreeRunImage - now, Clock::duration::zero(), wait);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  }

  void sendEvent(uint16_t eventId, uint64_t block, uint32_t bytes) {
    uint16_t port = static_cast<uint16_t>(regs.get(reg::kMessageChannelPort) & 0xFFFF);
    uint32_t ip = regs.get(reg::kMessageChannelDestination);
    // Events need both a destination address and a port; without them nothing is sent and the
    // request id is left unchanged.
    if (port == 0 || ip == 0) return;
    // After 65535 the id goes to 1, skipping 0.
    if (++eventRequestId == 0) eventRequestId = 1;
    uint64_t now = static_cast<uint64_t>((Clock::now() - started).count());
    std::vector<uint8_t> packet;
    if (config.eventData) {
      uint8_t data[4];
      // With event data, the image's byte count travels as 4 big-endian bytes.
      storeBe32(data, bytes);
      packet = buildEventData(eventId, 0, block, now, data, eventRequestId, config.eventAckRequired);
    } else {
      packet = buildEvent(eventId, 0, block, now, eventRequestId, config.eventAckRequired);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(ip);
    (void)sendto(message.fd(), packet.data(), packet.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

  // ---- GVCP --------------------------------------------------------------------------------
  void answer(const Datagram& d, const GvcpCommandHeader& h, uint16_t status, uint16_t ack, std::span<const uint8_t> payload) {
    // Commands that do not set the ack-required flag get no reply, even on error.
    if (!(h.flags & gvcp_flag::kAckRequired)) return;
    auto bytes = buildGvcpAck(status, ack, h.requestId, payload);
    // gvcpWrongSource sends the reply from the otherStream port instead of the control port.
    sendVia(config.gvcpWrongSource ? otherStream.fd() : gvcp.fd(), bytes, d.from, d.ifindex);
  }

  void handleGvcp(const Datagram& d) {
    auto h = parseGvcpCommand(d.bytes);
    if (!h) return;  // not GVCP, or a length the datagram does not hold
    std::span<const uint8_t> payload(d.bytes.data() + kGvcpHeaderSize, h->length);
    // Any command from the primary counts as a heartbeat, and this happens before dispatch, so
    // even a failing command keeps control alive.
    if (isPrimary(d.from)) lastPrimaryContact = Clock::now();
    const bool access = h->command == gvcp_cmd::kReadReg || h->command == gvcp_cmd::kWriteReg ||
                        h->command == gvcp_cmd::kReadMem || h->command == gvcp_cmd::kWriteMem;
    // gvcpErrorStatus makes every register or memory access fail with that status. The ack code is
    // the command code plus one, as for unknown commands.
    if (access && config.gvcpErrorStatus != 0)
      return answer(d, *h, config.gvcpErrorStatus, static_cast<uint16_t>(h->command + 1), {});
    switch (h->command) {
      case gvcp_cmd::kDiscovery: return discovery(d, *h);
      case gvcp_cmd::kForceIp: return forceIp(d, *h, payload);
      case gvcp_cmd::kReadReg: return readRegisters(d, *h, payload);
      case gvcp_cmd::kWriteReg: return writeRegisters(d, *h, payload);
      case gvcp_cmd::kReadMem: return readMemory(d, *h, payload);
      case gvcp_cmd::kWriteMem: return writeMemory(d, *h, payload);
      case gvcp_cmd::kPacketResend: return packetResend(*h, payload);
      case gvcp_cmd::kEventAck:
      case gvcp_cmd::kEventDataAck: return;
      default: return answer(d, *h, gvcp_status::kNotImplemented, static_cast<uint16_t>(h->command + 1), {});
    }
  }

  void discovery(const Datagram& d, const GvcpCommandHeader& h) {
    // Reports the address of the interface the request arrived on, so a machine with several
    // adapters answers each one with its own address. The registers are used only if that lookup
    // fails.
    auto itf = findInterface(d.ifindex, "");
    DiscoveryInfo info;
    info.versionMajor = config.gevMajor;
    info.versionMinor = config.gevMinor;
    info.mac = config.mac;
    info.vendorValid = config.validWord;
    info.vendorType = config.typeCode;
    info.vendorSubType = config.subTypeCode;
    info.vendorSerial = config.serial;
    info.ip = itf ? itf->ip : regs.get(reg::kCurrentIp);
    info.mask = itf ? itf->mask : regs.get(reg::kCurrentMask);
    info.gateway = regs.get(reg::kCurrentGateway);
    info.manufacturerName = config.manufacturer;
    info.modelName = config.model;
    info.deviceVersion = config.deviceVersion;
    info.manufacturerInfo = config.manufacturerInfo;
    info.serialNumber = std::to_string(config.serial);
    auto bytes = buildDiscoveryAck(info, h.requestId);
    // The ack is padded with zeros, or cut, to the configured size.
    bytes.resize(config.discoveryAckSize, 0);
    sockaddr_in to = d.from;
    if ((h.flags & gvcp_flag::kBroadcastAck) && config.broadcastDiscoveryAck) to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    sendVia(gvcp.fd(), bytes, to, d.ifindex);
  }

  void forceIp(const Datagram& d, const GvcpCommandHeader& h, std::span<const uint8_t> payload) {
    auto r = parseForceIp(payload);
    // Requests that do not parse, or name another MAC, get no reply.
    if (!r || r->mac != config.mac) return;  // for another camera
    // Only the interface the camera was told to be may change its address: a FORCEIP from
    // the wire never reconfigures any other interface of the machine.
    auto itf = findInterface(d.ifindex, "");
    bool own = itf && config.interfaceNamed && itf->name == config.interfaceName;
    // An ip of 0 changes nothing but is still acknowledged below. The registers follow the new
    // address only if the interface really took it.
    if (r->ip != 0 && config.forceIpTakesAddress && own) {
      if (setInterfaceAddress(itf->name, r->ip, r->mask)) {
        regs.set(reg::kCurrentIp, r->ip);
        regs.set(reg::kCurrentMask, r->mask);
        regs.set(reg::kCurrentGateway, r->gateway);
      }
    }
    if (config.silentForceIp) return;
    answer(d, h, gvcp_status::kSuccess, gvcp_cmd::kForceIpAck, {});
  }

  void readRegisters(const Datagram& d, const GvcpCommandHeader& h, std::span<const uint8_t> payload) {
    std::vector<uint8_t> values;
    uint16_t status = gvcp_status::kSuccess;
    // Each address takes 4 bytes; an empty or ragged list, or one over the payload limit, fails as
    // a whole.
    if (payload.empty() || payload.size() % 4 != 0 || payload.size() > kGvcpMaxPayload) status = gvcp_status::kInvalidParameter;
    else if (!mayRead(d.from)) status = gvcp_status::kAccessDenied;
    // Stops at the first bad address and returns only the values read before it. Example: with
    // three addresses where the second is unknown, one value and that address's error status come
    // back.
    for (size_t i = 0; status == gvcp_status::kSuccess && i < payload.size(); i += 4) {
      uint32_t address = loadBe32(&payload[i]);
      status = regs.checkRegister(address);
      if (status != gvcp_status::kSuccess) break;
      values.resize(values.size() + 4);
      storeBe32(&values[values.size() - 4], regs.get(address));
    }
    answer(d, h, status, gvcp_cmd::kReadRegAck, values);
  }

  void writeRegisters(const Datagram& d, const GvcpCommandHeader& h, std::span<const uint8_t> payload) {
    uint16_t status = gvcp_status::kSuccess;
    uint16_t written = 0;
    // Each pair is an address and a value, 8 bytes in all.
    if (payload.empty() || payload.size() % 8 != 0) status = gvcp_status::kInvalidParameter;
    // Pairs are applied in order and stop at the first failure; earlier writes stay applied, and
    // the ack's count tells how many succeeded.
    for (size_t i = 0; status == gvcp_status::kSuccess && i < payload.size(); i += 8) {
      status = writeRegister(loadBe32(&payload[i]), loadBe32(&payload[i + 4]), d.from, d.ifindex);
      if (status == gvcp_status::kSuccess) ++written;
    }
    uint8_t ack[4] = {0, 0, static_cast<uint8_t>(written >> 8), static_cast<uint8_t>(written)};
    answer(d, h, status, gvcp_cmd::kWriteRegAck, ack);
  }

  void readMemory(const Datagram& d, const GvcpCommandHeader& h, std::span<const uint8_t> payload) {
    if (payload.size() < 8) return answer(d, h, gvcp_status::kInvalidParameter, gvcp_cmd::kReadMemAck, {});
    uint32_t address = loadBe32(&payload[0]);
    // The count is in bytes 6-7; bytes 4-5 are not read.
    uint16_t count = loadBe16(&payload[6]);
    std::vector<uint8_t> out(4);
    // The reply starts by echoing the address, even when access is denied.
    storeBe32(out.data(), address);
    if (!mayRead(d.from)) return answer(d, h, gvcp_status::kAccessDenied, gvcp_cmd::kReadMemAck, out);
    std::vector<uint8_t> data;
    uint16_t status = regs.readMemory(address, count, data);
    out.insert(out.end(), data.begin(), data.end());
    answer(d, h, status, gvcp_cmd::kReadMemAck, out);
  }

  // Memory writes reach the same registers one 32-bit word at a time.
  void writeMemory(const Datagram& d, const GvcpCommandHeader& h, std::span<const uint8_t> payload) {
    uint16_t status = gvcp_status::kSuccess;
    uint16_t written = 0;
    // Thanks to the short-circuit, size - 4 is only computed once the size is at least 8, so it
    // cannot wrap.
    if (payload.size() < 8 || payload.size() % 4 != 0 || payload.size() - 4 > kGvcpMaxMemBlock) status = gvcp_status::kInvalidParameter;
    uint32_t address = payload.size() >= 4 ? loadBe32(&payload[0]) : 0;
    for (size_t i = 4; status == gvcp_status::kSuccess && i < payload.size(); i += 4) {
      // Word i/4 - 1 goes to address + i - 4; e.g. the third word of a write at 0x100 goes to
      // 0x108.
      status = writeRegister(address + static_cast<uint32_t>(i - 4), loadBe32(&payload[i]), d.from, d.ifindex);
      // The ack counts bytes, so two successful words report 8.
      if (status == gvcp_status::kSuccess) written = static_cast<uint16_t>(written + 4);
    }
    uint8_t ack[4] = {0, 0, static_cast<uint8_t>(written >> 8), static_cast<uint8_t>(written)};
    answer(d, h, status, gvcp_cmd::kWriteMemAck, ack);
  }

  // Resend requests are never acknowledged, whatever their outcome.
  void packetResend(const GvcpCommandHeader& h, std::span<const uint8_t> payload) {
    auto r = parsePacketResend(h.flags, payload);
    if (!r) return;
    // The older generation names its stream channel 1.
    uint16_t channel = config.olderGeneration() ? 1 : 0;
    // Channel 0 is always accepted, as well as the generation's own channel number.
    if (r->streamChannel != channel && r->streamChannel != 0) return;
    if (!config.packetResend) return;
    sender.resend(streamTarget(), *r);
  }

  // ---- telegrams -----------------------------------------------------------------------------
  void handleTelegram(const Datagram& d) {
    TelegramContext ctx;
    ctx.from = d.from;
    ctx.width = regs.get(reg::kWidth);
    ctx.height = regs.get(reg::kHeight);
    ctx.pixelFormat = regs.get(reg::kPixelFormat);
    ctx.packetDelay = regs.get(reg::kStreamChannelBase + reg::kScPacketDelay);
    TelegramOutcome out = telegrams.handle(d.bytes, ctx);
    const uint32_t sc = reg::kStreamChannelBase;
    if (out.setStreamPort) {
      regs.set(sc + reg::kScPort, *out.setStreamPort);
      // The stream goes to the address the telegram came from, on the port the telegram names.
      regs.set(sc + reg::kScDestination, ntohl(d.from.sin_addr.s_addr));
    }
    if (out.setPixelFormat) regs.set(reg::kPixelFormat, *out.setPixelFormat);
    if (out.setPacketDelay) regs.set(sc + reg::kScPacketDelay, *out.setPacketDelay);
    if (out.setWidth) regs.set(reg::kWidth, *out.setWidth);
    if (out.setHeight) regs.set(reg::kHeight, *out.setHeight);
    if (out.setPacketPayload) {
      // The telegram gives the payload per packet; the register holds the whole packet, so the
      // IP/UDP and GVSP header sizes are added. The flag bits above the size mask are kept.
      uint32_t size = *out.setPacketPayload + static_cast<uint32_t>(kIpUdpHeaderSize + gvspHeaderSize(config.extendedIds()));
      regs.set(sc + reg::kScPacketSize, (regs.get(sc + reg::kScPacketSize) & ~reg::kScpsSizeMask) | (size & reg::kScpsSizeMask));
    }
    // Run even when nothing changed, so the payload size always matches the current geometry.
    updatePayloadSize();
    for (auto& bytes : out.answers) {
      // The sleep blocks the whole loop and happens before every answer, not once.
      if (out.answerDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(out.answerDelayMs));
      (void)sendto(telegram.fd(), bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&d.from), sizeof d.from);
    }
    // Each seed from the telegram server produces one image with that seed.
    for (uint64_t seed : out.images) {
      if (sendOneImage(seed) == 0) continue;
    }
  }

  // ---- loop ----------------------------------------------------------------------------------
  void run(const std::atomic<bool>& stop) {
    // Checked on every pass, together with the parent check, so the emulator exits by itself.
    const auto deadline = started + std::chrono::seconds(config.lifetimeSeconds);
    Datagram d;
    while (!stop.load()) {
      auto now = Clock::now();
      if (now >= deadline) return;
      // getppid changes when the parent exits and the process is adopted by another, so a parent
      // that has gone ends the loop.
      if (config.parentPid > 0 && getppid() != config.parentPid) return;
      checkHeartbeat(now);
      if (freeRunning && now >= nextFreeRunImage) {
        sendFreeRunImage();
        // The clock is read again after sending, so the wait is measured from when the image
        // finished.
        now = Clock::now();
      }
      pollfd fds[5] = {{gvcp.fd(), POLLIN, 0}, {telegram.fd(), POLLIN, 0}, {stream.fd(), POLLIN, 0},
                       {message.fd(), POLLIN, 0}, {otherStream.fd(), POLLIN, 0}};
      const timespec wait = waitTime(now);
      int n = ppoll(fds, 5, &wait, nullptr);
      // A signal that interrupts ppoll just starts the next pass; any other error ends run() with
      // an exception.
      if (n < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
      // On timeout or EINTR, jump back so the deadline, heartbeat and free-run checks run again.
      if (n <= 0) continue;
      if (fds[0].revents & POLLIN) {
        while (receive(gvcp.fd(), d)) handleGvcp(d);
      }
      if (fds[1].revents & POLLIN) {
        while (receive(telegram.fd(), d)) handleTelegram(d);
      }
      // The host's packets towards the stream and message source ports only open its
      // firewall; they are read and dropped.
      for (int i = 2; i < 5; ++i)
        if (fds[i].revents & POLLIN)
          while (receive(fds[i].fd, d)) {
          }
    }
  }
};

// Impl is complete only in this file, which is why the destructor is defaulted here rather than in
// the header. open() must be called before run().
CameraEmulator::CameraEmulator(CameraConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
CameraEmulator::~CameraEmulator() = default;
void CameraEmulator::open() { impl_->open(); }
void CameraEmulator::run(const std::atomic<bool>& stop) { impl_->run(stop); }

// Reports the kernel-chosen stream and message source ports, e.g. "ready 40001 40002". It is
// meaningful only after open() has bound the sockets.
std::string CameraEmulator::readyLine() const {
  return "ready " + std::to_string(boundPort(impl_->stream.fd())) + " " + std::to_string(boundPort(impl_->message.fd()));
}

}  // namespace wek::gige
