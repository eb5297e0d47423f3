// Builds the GVSP packets of one image (leader, payload, trailer), keeps the last images
// for PACKETRESEND, and puts packets on the wire with the configured stream faults.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "wek/gige_camera/camera_config.h"
#include "wek/gige_camera/gvcp.h"
#include "wek/gige_camera/gvsp.h"

namespace wek::gige {

struct StreamTarget {
  int socket = -1;          // the socket the camera streams from
  int otherSocket = -1;     // a second socket, for the wrong-source fault
  sockaddr_in destination{};
  uint32_t packetSize = 0;  // IP packet size: UDP payload + 28
  bool extendedIds = false;
  uint32_t packetDelayNs = 0;  // GevSCPD: least spacing of packets on average
};

struct ImageDescription {
  uint32_t pixelFormat = 0, width = 0, height = 0, offsetX = 0, offsetY = 0;
  uint64_t timestamp = 0;
};

class StreamSender {
 public:
  StreamSender(const StreamFaults& faults, uint32_t historyBlocks);

  // Builds and sends one image; returns the block id used. An image whose packets do not
  // fit the packet size (or a target without a port) is not sent: returns 0.
  uint64_t sendImage(const StreamTarget& target, const ImageDescription& image, std::span<const uint8_t> pixels);
  // Sends the asked packets again from the history; packets it no longer has go out as
  // header-only packets with status PACKET_UNAVAILABLE.
  void resend(const StreamTarget& target, const ResendRequest& request);
  void sendTestPacket(const StreamTarget& target);

  uint64_t nextBlockId() const { return nextBlockId_; }

 private:
  struct Block {
    uint64_t blockId = 0;
    std::vector<std::vector<uint8_t>> packets;  // index = packet id
  };
  std::vector<uint8_t> packet(const StreamTarget& t, uint16_t status, uint64_t blockId, uint8_t format,
                              uint32_t packetId, std::span<const uint8_t> data);
  void transmit(const StreamTarget& t, const std::vector<uint8_t>& bytes, bool useOtherSocket);
  void pace(const StreamTarget& t, size_t bytes);

  StreamFaults faults_;
  uint32_t historyBlocks_;
  std::deque<Block> history_;
  uint64_t nextBlockId_ = 1;
  std::mt19937 random_{12345};
  std::chrono::steady_clock::time_point nextSend_{};
};

}  // namespace wek::gige
