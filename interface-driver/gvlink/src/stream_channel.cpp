/*
 * Sets up the receiving socket toward one camera, negotiates its stream channel and runs the
 * firewall keep-alive thread. openGVSP works through the node map in a fixed order: source port,
 * destination and delay registers, host port, packet size, then the test packet that shows where
 * the camera really sends from. It then reads and normalises the adapter's settings section for
 * sync, resend and resend percent. The recursive settings_ lock guards the negotiated values. The
 * firewall thread has its own mutex, condition variable and flag pair, so stopFirewall can wake
 * and join it without waiting out its 30-second interval.
 */
#include "stream_channel.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>

#include "adapters.h"
#include "attach.h"
#include "gvcp.h"
#include "settings.h"
#include "wek/logging/logging.h"

namespace wek::gvlink {
namespace {

constexpr int kFirewallIntervalMs = 30000;
constexpr std::uint32_t kFlagResend = 0x01;
// Together with kFlagResend this makes 0x11 = 17, the default flags openGVSP uses when sync is on.
constexpr std::uint32_t kFlagSync = 0x10;

std::string adapterSection(const DeviceInfo& info) { return adapterKeyText(info.nic.mac); }

}  // namespace

// The remote port stays 0 until openGVSP chooses the camera's source port.
StreamChannel::StreamChannel(std::shared_ptr<const DeviceInfo> info, std::shared_ptr<SyncCtrl> sync)
    : UdpSocket(info->adapterAddress, 0, info->deviceAddress, 0, info->key),
      info_(std::move(info)),
      sync_(std::move(sync)),
      images_(*this, sync_, info_->key) {
  logNicInfo(info_->nic, gvcp::ipText(info_->adapterAddress).c_str(), info_->key);
}

StreamChannel::~StreamChannel() {
  log_printf(0x4, info_->key, "delete StreamChannel ...");
  stopStreaming();
  stopFirewall();
  // nodeMap_ is set only by openGVSP, so a channel never opened skips the register write.
  if (nodeMap_) setInteger(*nodeMap_, "GevSCPHostPort", 0);
}

bool StreamChannel::older() const { return gvcp::olderGeneration(info_->version); }

std::uint16_t StreamChannel::packetSize() const {
  std::lock_guard<std::recursive_mutex> guard(settings_);
  return packetSize_;
}

std::uint32_t StreamChannel::packetPayload() const {
  std::lock_guard<std::recursive_mutex> guard(settings_);
  const std::uint32_t headers = extendedIds_ ? kStreamHeadersExtended : kStreamHeaders;
  // 1500 bytes carry 1464 payload bytes with standard ids and 1452 with extended ids; a size not
  // above the headers, such as 0 before negotiation, gives 0.
  return packetSize_ > headers ? packetSize_ - headers : 0;
}

std::uint32_t StreamChannel::storedPacketDelay() const {
  std::lock_guard<std::recursive_mutex> guard(settings_);
  return packetDelay_;
}

bool StreamChannel::packetResendActive() const {
  std::lock_guard<std::recursive_mutex> guard(settings_);
  return resendActive_;
}

bool StreamChannel::synchronisedStreaming() const {
  std::lock_guard<std::recursive_mutex> guard(settings_);
  return synchronised_;
}

std::uint32_t StreamChannel::resendPercent() const {
  std::lock_guard<std::recursive_mutex> guard(settings_);
  return resendPercent_;
}

void StreamChannel::setResendPercent(std::uint32_t percent) {
  std::lock_guard<std::recursive_mutex> guard(settings_);
  // 250 is logged and stored as 200.
  if (percent > kMaxResendPercent) {
    log_printf(0x1, info_->key, "StreamChannel::setResendPercent too high: %d. Set max: %d", static_cast<int>(percent),
               static_cast<int>(kMaxResendPercent));
    percent = kMaxResendPercent;
  }
  resendPercent_ = percent;
}

void StreamChannel::setPacketResend(std::uint32_t flags) {
  std::lock_guard<std::recursive_mutex> guard(settings_);
  // A cleared resend bit turns resend off at once; a set bit turns it on only when the camera
  // reports support.
  if (!(flags & kFlagResend)) {
    resendActive_ = false;
    return;
  }
  // Without a node map a set bit leaves resendActive_ as it was, as does an unsupported option on
  // a newer camera.
  if (!nodeMap_) return;
  if (older()) {
    resendActive_ = getBoolean(*nodeMap_, "GevSupportedOptionalCommands_PACKETRESEND");
  } else if (setEnum(*nodeMap_, "GevSupportedOptionSelector", "PacketResend") &&
             getBoolean(*nodeMap_, "GevSupportedOption")) {
    resendActive_ = true;
  }
}

std::uint16_t StreamChannel::determineSourcePort(const NodeMap& map) {
  const std::uint64_t lh = info_->key;
  if (older()) {
    log_printf(0x8, lh, "StreamChannel::determineSourcePort: Old version streams from GEV_CTRL_PORT: %d", gvcp::kPort);
    return gvcp::kPort;
  }
  if (setEnum(map, "GevSupportedOptionSelector", "StreamChannelSourceSocket") &&
      getBoolean(map, "GevSupportedOption")) {
    const auto scsp = static_cast<std::uint16_t>(getInteger(map, "GevSCSP", nullptr, nullptr, nullptr, true));
    // 0 means the register gave no port, so the host port is used.
    if (scsp != 0) {
      log_printf(0x8, lh, "StreamChannel::determineSourcePort: Feature <StreamChannelSourceSocket> true. SCSP know in advance: %d",
                 scsp);
      return scsp;
    }
    log_printf(0x8, lh, "StreamChannel::determineSourcePort: Feature <StreamChannelSourceSocket> true. But SCSP Register not found");
  }
  log_printf(0x8, lh, "StreamChannel::determineSourcePort: Set same source port equal host port: %d", hostPort());
  return hostPort();
}

// The packet size the stream starts with: the largest one whose test packet reaches the host.
std::uint16_t StreamChannel::negotiatePacketSize(const NodeMap&) {
  if (older()) return kOlderGenerationPacketSize;
  return determineOptimalPacketSize();
}

std::uint16_t StreamChannel::testPacketSourcePort(const NodeMap& map) {
  const std::uint64_t lh = info_->key;
  setBoolean(map, "GevSCPSDoNotFragment", true);
  setBoolean(map, "GevSCPSFireTestPacket", true);
  // Only the camera's own test packet counts; what others send is passed over.
  const TestPacket got = receiveTestPacket(*this, info_->deviceAddress, packetSize_ > 28 ? packetSize_ - 28u : 1u);
  if (got.result == TestPacketResult::Received) {
    log_printf(0x8, lh, "Traversing firewall succeed. Test packet source port: %d. Fire flag: %d, PS: %d", got.sourcePort,
               static_cast<int>(getBoolean(map, "GevSCPSFireTestPacket")), packetSize_);
    return got.sourcePort;
  }
  if (got.result == TestPacketResult::Timeout)
    log_printf(0x1, lh, "StreamChannel::getTestpacketSourcePort: Traversing firewall failed: 1st test packet timed out.");
  else
    log_printf(0x1, lh, "StreamChannel::getTestpacketSourcePort: source port could not be determined, test packet (size: %d) failed: %s",
               packetSize_, gvcp::statusText(gvcp::kStatusSocketError).c_str());
  // 0 means no source port was seen; openGVSP then keeps the port it chose and starts no firewall
  // thread.
  return 0;
}

std::uint32_t StreamChannel::openGVSP(NodeMapPtr nodeMap) {
  std::lock_guard<std::recursive_mutex> guard(settings_);
  nodeMap_ = std::move(nodeMap);
  const NodeMap& map = *nodeMap_;
  const std::uint64_t lh = info_->key;
  const auto file = settingsFilePath();
  const std::string section = adapterSection(*info_);

  peerPort_ = determineSourcePort(map);
  // Set before any stream register write so the dummy and test packets go to the chosen port.
  setRemotePort(peerPort_);
  // True when the port came from the camera (SCSP register or the older fixed port) rather than
  // the host-port guess; an SCSP equal to the host port counts as a guess.
  const bool sourceAnnounced = older() || peerPort_ != hostPort();
  packetDelay_ = readIniUInt(file, section.c_str(), kKeyPacketDelay, kDefaultPacketDelay);

  std::uint16_t source = 0;
  if (!older()) {
    setInteger(map, "GevSCDA", ntohl(info_->adapterAddress));
    setInteger(map, "GevSCPD", packetDelay_);
    // Read back so packetDelay_ holds the delay the camera took, not the settings value.
    packetDelay_ = static_cast<std::uint32_t>(getInteger(map, "GevSCPD", nullptr, nullptr, nullptr, true));
    if (setInteger(map, "GevSCPHostPort", hostPort())) log_printf(0x8, lh, "setInteger <GevSCPHostPort>");
    if (const auto back = getInteger(map, "GevSCPHostPort", nullptr, nullptr, nullptr, true); back != 0)
      log_printf(0x8, lh, "getInteger <GevSCPHostPort>: %d", static_cast<int>(back));
    sendDummyPacket();
    // Written before the test packet, whose expected length is derived from packetSize_.
    packetSize_ = writePacketSize(map, negotiatePacketSize(map));
    source = testPacketSourcePort(map);
  } else {
    packetSize_ = kOlderGenerationPacketSize;
    setInteger(map, "GevSCPSPacketSize", packetSize_);
    if (setInteger(map, "GevSCPHostPort", hostPort()))
      log_printf(0x8, lh, "setInteger <GevSCPHostPort>: %d", hostPort());
    setInteger(map, "GevSCDA", ntohl(info_->adapterAddress));
    // Older cameras get no test packet, so source is never 0 here and the firewall thread always
    // starts.
    source = gvcp::kPort;
  }

  bool firewall = false;
  if (source != 0) {
    if (source != peerPort_) {
      log_printf(0x8, lh, "Source port of test packet varies form device port: %d --> %d", peerPort_, source);
      // The port the camera really sends from counts, whatever it announced: its stream
      // leaves from where its test packet did.
      peerPort_ = source;
      setRemotePort(peerPort_);
    }
    firewall = true;
  }
  // False only for a newer camera that fell back to the host port and whose test packet did not
  // arrive.
  sourceKnown_ = sourceAnnounced || source != 0;
  if (firewall) startFirewall();

  // A major version above 1 switches packetPayload to the extended header size.
  extendedIds_ = getInteger(map, "GevVersionMajor") > 1;
  // Asks for 1024 packets' worth, capped by kMaxRecvBuffer: 1500-byte packets ask for 1,536,000
  // bytes; the size logged is what the socket answered.
  const int received = setRecvBufferSize(std::min<int>(packetSize_ * 1024, kMaxRecvBuffer));
  log_printf(0x8, lh, "StreamChannel::openGVSP : UDP packet stream packet size: %d, Socket SO_RCVBUF: %d", packetSize_,
             received);

  const bool sync = readIniBool(file, kSectionCamSync, kKeyMultiCameraSync);
  log_printf(0x8, lh, "StreamChannel::openGVSP : sync mode initilization: %d", static_cast<int>(sync));
  std::uint32_t flags = readIniFlags(file, section.c_str(), kKeyFlags, sync ? 17 : 1);
  // The sync section wins over the adapter flags: a missing sync bit is added and saved, but a
  // sync bit set while sync is off stays.
  if (sync && !(flags & kFlagSync)) {
    log_printf(0x1, lh, "StreamChannel::openGVSP: Inconsistent Ini File. Update EthernetFlags according to MultiCameraSync: %d",
               static_cast<int>(sync));
    flags |= kFlagSync;
    writeIniUInt(file, section.c_str(), kKeyFlags, flags);
  }
  synchronised_ = (flags & kFlagSync) != 0;
  setPacketResend(flags);
  if ((flags & kFlagResend) && !resendActive_) log_printf(0x1, lh, "Packet Resend is not available for this camera!");
  if (resendActive_) {
    const std::uint32_t percent = readIniUInt(file, section.c_str(), kKeyResendPercent, kDefaultResendPercent);
    setResendPercent(percent);
    // A clamped percent is written back so the file shows the value in use.
    if (resendPercent_ != percent) writeIniUInt(file, section.c_str(), kKeyResendPercent, resendPercent_);
  } else {
    // Without resend, the percent key is removed from the adapter section.
    deleteIniKey(file, section.c_str(), kKeyResendPercent);
  }
  logConnection("StreamChannel");
  return 0;
}

void StreamChannel::startFirewall() {
  // A running thread is left alone, so a second start does nothing.
  if (firewall_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(firewallLock_);
    // Cleared before the thread starts so a notification left by an earlier stop does not end the
    // new thread's first wait.
    firewallNotified_ = false;
  }
  firewallStop_ = false;
  firewall_ = std::thread([this] { firewallThread(); });
}

void StreamChannel::stopFirewall() {
  firewallStop_ = true;
  if (!firewall_.joinable()) return;
  log_printf(0x4, info_->key, "StreamChannel::stopFirewallThread : joining FirewallThread ...");
  {
    std::lock_guard<std::mutex> guard(firewallLock_);
    // Set under firewallLock_ so the thread cannot check its predicate and fall asleep between
    // this write and the notify.
    firewallNotified_ = true;
  }
  firewallWake_.notify_all();
  firewall_.join();
}

void StreamChannel::firewallThread() {
  const std::uint64_t lh = info_->key;
  log_printf(0x4, lh, "[FIREWALL] - start.");
  // Held except while waiting, so stopFirewall's flag write only lands while the thread sleeps or
  // has not yet taken the lock.
  std::unique_lock<std::mutex> lock(firewallLock_);
  while (!firewallStop_) {
    // The first dummy packet goes out at once, then one per interval until woken by stop.
    if (!sendDummyPacket()) log_printf(0x1, lh, "[FIREWALL] sendDummyPacket failed : INVALID_SOCKET");
    log_printf(0x44, lh, "[FIREWALL] sendDummyPacket on Socket: %d, host port %d <-> device port: %d", fd(), hostPort(),
               remotePort());
    firewallWake_.wait_for(lock, std::chrono::milliseconds(kFirewallIntervalMs),
                           [this] { return firewallNotified_ || firewallStop_.load(); });
  }
  log_printf(0x4, lh, "[FIREWALL] - exit.");
}

}  // namespace wek::gvlink
