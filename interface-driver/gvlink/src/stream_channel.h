// The receiving end of one camera's GigE Vision stream.
//
// The device creates it at open, calls openGVSP once with the camera's node map and drops
// it at close; the destructor stops streaming and the firewall thread and hands the
// camera's stream channel back (GevSCPHostPort = 0). openGVSP chooses the camera's source
// port, writes the stream channel registers, reads the adapter's stream settings and starts
// the firewall thread that keeps a path through host firewalls open for the camera's
// packets. The image side (startStreaming, the buffer queue, the image and resend threads)
// sits behind the small interface at the end of the class.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "image_stream.h"
#include "node_map.h"
#include "packet_size.h"
#include "sync_ctrl.h"
#include "udp_socket.h"
#include "wek/gvlink/device_info.h"
#include "wek/platform/types.h"

namespace wek::gvlink {

class ControlChannel;
class TelegramChannel;

// One caller buffer queued for an image: the caller keeps memory, event and status word
// valid until the event is set. A first image other than 0 asks an older-generation camera
// to read images from its memory segment.
struct ImageBuffer {
  HANDLE event = nullptr;
  std::uint16_t segment = 0;
  std::int32_t first = 0;
  std::int32_t last = 0;
  void* data = nullptr;
  std::uint32_t length = 0;
  std::uint32_t* status = nullptr;
};

// A caller's buffer as the entry points hand it over.
inline std::shared_ptr<ImageBuffer> makeImageBuffer(HANDLE event, std::uint32_t segment, std::uint32_t first,
                                                    std::uint32_t last, void* data, std::uint32_t length,
                                                    std::uint32_t* status) {
  auto b = std::make_shared<ImageBuffer>();
  b->event = event;
  b->segment = static_cast<std::uint16_t>(segment);
  b->first = static_cast<std::int32_t>(first);
  b->last = static_cast<std::int32_t>(last);
  b->data = data;
  b->length = length;
  b->status = status;
  return b;
}

inline constexpr std::uint32_t kDefaultPacketDelay = 4000;
inline constexpr std::uint32_t kDefaultResendPercent = 30;
inline constexpr std::uint32_t kMaxResendPercent = 200;
inline constexpr std::uint16_t kOlderGenerationPacketSize = 1500;
// IP, UDP and GVSP headers around each packet's payload (standard and extended ids).
inline constexpr std::uint32_t kStreamHeaders = 36;
inline constexpr std::uint32_t kStreamHeadersExtended = 48;

// Asks for lost packets through the camera's control channel.
std::shared_ptr<PacketResender> makeControlResender(std::shared_ptr<ControlChannel> control, bool extendedIds);
// Asks for images through the telegram channel's request thread.
std::shared_ptr<ImageRequester> makeTelegramRequester(std::shared_ptr<TelegramChannel> telegram);

class StreamChannel : public UdpSocket {
 public:
  StreamChannel(std::shared_ptr<const DeviceInfo> info, std::shared_ptr<SyncCtrl> sync);
  ~StreamChannel() override;

  // Negotiates the stream channel with the camera; answers 0.
  std::uint32_t openGVSP(NodeMapPtr nodeMap);

  std::uint16_t hostPort() const { return localPort(); }
  // GVSP packet size including IP and UDP headers (0 until negotiated).
  std::uint16_t packetSize() const;
  // The packet size less the headers: what a packet carries.
  std::uint32_t packetPayload() const;
  bool extendedIds() const { return extendedIds_.load(); }
  std::uint32_t storedPacketDelay() const;
  bool packetResendActive() const;
  bool synchronisedStreaming() const;
  std::uint32_t resendPercent() const;
  void setResendPercent(std::uint32_t percent);
  void setPacketResend(std::uint32_t flags);
  bool firewallRunning() const { return firewall_.joinable(); }

  // ---- packet size (newer firmware) ----
  PacketSizeLimits getPacketSizeLimits();
  // Sends a test packet of `size` (IP packet size) and answers whether it arrived.
  bool isPacketSizeValid(std::uint32_t size);
  // The largest packet size whose test packet reaches the host.
  std::uint16_t determineOptimalPacketSize();
  // Sets the packet payload; 0, or 0xA0320001 when the camera's test packet does not come.
  std::uint32_t setUdpPacketSize(std::uint32_t payload);
  // The same for an older-generation camera, through its telegram.
  std::uint32_t setUdpPacketSizeOld(std::uint32_t payload, const std::shared_ptr<TelegramChannel>& telegram);
  // Writes GevSCPSPacketSize and answers the size the camera took.
  std::uint16_t writePacketSize(const NodeMap& map, std::uint32_t size);
  // The camera's packet delay, as the camera took it.
  void setPacketDelay(std::uint32_t delay);
  std::uint32_t getPacketDelay();
  void setSynchronisedStreaming(bool on);

  // ---- images ----
  // True while the image thread runs.
  bool isStreaming() const { return images_.running(); }
  // Starts the image thread; false when streaming could not be started.
  bool startStreaming(const std::shared_ptr<TelegramChannel>& telegram,
                      const std::shared_ptr<ControlChannel>& control);
  void stopStreaming();
  // Stops streaming for good: the camera is letting this channel go (closed, or lost and
  // opened again), while calls that still hold it may try to start it. Every buffer queued on
  // it ends, and a start under way has ended (its camera writes done) when this returns.
  void retire();
  // Queues a buffer for the image thread; false when no image thread runs to fill it.
  bool queueBuffer(const std::shared_ptr<ImageBuffer>& buffer);
  std::size_t pendingBuffers() const;
  std::uint64_t imageCounter() const { return images_.imageCounter(); }
  // Stops streaming and takes the image size the camera will send; 0xA0322006 when its
  // PayloadSize reads 0.
  std::uint32_t setImageSizes(std::uint32_t width, std::uint32_t height, std::uint32_t widthWords,
                              std::uint32_t transferHeight);
  // Bytes of one image: 2 x width in words x transfer height.
  std::uint64_t imageSize() const;
  // Starts the image and resend threads with the given way of asking for images and for
  // lost packets; newer firmware locks the transport parameters and starts acquisition
  // first. False when the camera refused the start or the channel has been retired.
  bool startImages(std::shared_ptr<ImageRequester> requester, std::shared_ptr<PacketResender> resender);

 private:
  bool older() const;
  std::uint16_t determineSourcePort(const NodeMap& map);
  std::uint16_t negotiatePacketSize(const NodeMap& map);
  std::uint16_t testPacketSourcePort(const NodeMap& map);
  void startFirewall();
  void stopFirewall();
  void firewallThread();

  std::shared_ptr<const DeviceInfo> info_;
  std::shared_ptr<SyncCtrl> sync_;
  NodeMapPtr nodeMap_;

  ImageStream images_;
  std::uint64_t payloadSize_ = 0;
  std::uint32_t widthWords_ = 0;
  std::uint32_t transferHeight_ = 0;

  std::atomic<bool> firewallStop_{true};
  std::mutex firewallLock_;
  std::condition_variable firewallWake_;
  bool firewallNotified_ = false;
  std::thread firewall_;

  // Lock order: settings_, then the image stream's own lock (start, stop, queue), then the
  // synchronised streaming lock. Starts and stops hold settings_ across the whole run change,
  // the joins of the image and resend threads included; those threads never take it.
  mutable std::recursive_mutex settings_;
  std::atomic<bool> extendedIds_{false};
  std::uint32_t packetDelay_ = kDefaultPacketDelay;
  std::uint32_t resendPercent_ = kDefaultResendPercent;
  bool resendActive_ = false;
  bool synchronised_ = true;
  std::uint16_t packetSize_ = 0;
  std::uint32_t probedIncrement_ = 0;  // the camera's packet-size grid, once asked; 0: not yet
  std::uint16_t peerPort_ = 0;
  bool sourceKnown_ = false;  // peerPort_ is the camera's stream source port
};

}  // namespace wek::gvlink
