// What one emulated camera is: identity, network address, description and stream
// properties, and the faults it is told to show. Filled from the emulator's command line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace wek::gige {

// The older camera generation: set up by telegrams, streams from its control port.
inline constexpr const char* kOlderGenerationVersion = "GigE Gen2 / USB 2.0";

enum class DescriptionForm { Plain, Zipped };

struct StreamFaults {
  std::set<uint32_t> dropPacketIds;       // dropped on first send (a resend goes out)
  std::set<uint32_t> duplicatePacketIds;  // sent twice
  std::set<uint32_t> reorderPacketIds;    // each sent after the packet that follows it
  uint32_t lossPercent = 0;               // random loss of first sends, 0..100
  bool badTrailer = false;                // trailer id one above the right one
  bool tooHighIds = false;                // payload ids start two above the right one
  uint16_t packetStatus = 0;              // status word of every payload packet
  uint32_t stopAfterPackets = 0;          // stop the image after this many payload packets
  uint32_t shortPayloadBytes = 0;         // payload packets carry this many bytes fewer
  bool newerBlock = false;                // the first payload packet claims the next block
  bool missingLeader = false;
  bool wrongSourcePort = false;           // stream from another port than GevSCSP says
  bool unannouncedSourcePort = false;     // test packets, images and resends all leave from
                                          // another port than GevSCSP says
  bool padLastPacket = false;             // the last payload packet padded to a whole share
  uint32_t rateLimitMbit = 0;             // 0: as fast as the socket takes
  bool zeroPayloadSize = false;           // PayloadSize reads 0
};

struct TelegramFaults {
  bool silent = false;          // never answer
  uint32_t lateMs = 0;          // answer this much later
  bool wrongCode = false;       // answer with another code first
  bool swappedError = false;    // answer every telegram with the byte-swapped error form
  uint32_t errorCode = 0;       // answer every telegram with this error code
  bool asyncBeforeAnswer = false;  // an "image transfer done" message before each answer
  std::set<uint16_t> silentCodes;  // telegram codes never answered
  // The answer spoiled: 1 wrong checksum, 2 a length field beyond the datagram, 3 only the
  // first three bytes sent.
  uint32_t malformed = 0;
  std::set<uint16_t> faultCodes;   // the faults above touch only these codes (empty: all)
};

struct CameraConfig {
  // Identity.
  std::array<uint8_t, 6> mac{0x00, 0x0B, 0x2A, 0x00, 0x00, 0x01};
  uint32_t ip = 0, mask = 0xFFFFFF00, gateway = 0;  // host order; ip 0 = the interface's
  std::string interfaceName;                          // empty: the first non-loopback one
  bool interfaceNamed = false;                        // given on the command line: FORCEIP may change it
  std::string deviceVersion = "GigE Gen2 / USB 3.0";
  uint32_t typeCode = 0x0240, subTypeCode = 0, serial = 1000, validWord = 1;
  std::string manufacturer = "WEK", model = "wek.gige", manufacturerInfo = "emulated camera";
  uint16_t gevMajor = 2, gevMinor = 0;

  // Description: stored form and the URL texts ("@LOCAL@" stands for the local URL).
  DescriptionForm descriptionForm = DescriptionForm::Plain;
  std::string firstUrl = "@LOCAL@", secondUrl;
  bool descriptionWithoutRegisterDescription = false;
  // The settings description promises an extended sensor format, which the camera does not
  // have (it answers every format as the standard one).
  bool describeExtendedFormat = false;

  // Image and stream.
  uint32_t width = 640, height = 480, widthMax = 2048, heightMax = 2048;
  uint32_t pixelFormat = 0x01100007;  // Mono16
  uint32_t packetSizeMin = 576, packetSizeMax = 9000, packetSizeInc = 4;
  bool describeZeroPacketSizeInc = false;  // the description says increment 0
  uint32_t packetSizeDefault = 1500;
  bool packetResend = true, streamSourceSocket = true, messageSourceSocket = true, testData = true;
  uint32_t historyBlocks = 4;     // images kept for PACKETRESEND
  uint32_t ramImages = 8;         // images of the stored camera-RAM sequence
  uint32_t freeRunIntervalMs = 40;
  uint32_t freeRunImages = 0;     // free-running images per acquisition start; 0: no end

  // Discovery variants.
  size_t discoveryAckSize = 256;  // 255 and 257 are the malformed variants
  bool broadcastDiscoveryAck = false;  // honour the broadcast flag of DISCOVERY
  bool silentForceIp = false;
  bool forceIpTakesAddress = true;

  // Control channel faults: every register or memory access answered with this status
  // (0: none); acknowledges sent from another port than 3956.
  uint16_t gvcpErrorStatus = 0;
  bool gvcpWrongSource = false;

  // Message channel: an end-of-transfer event after each image sent while the host has
  // registered a channel (off: the camera sends no events, as one whose event notification
  // is off); EVENTDATA (with the image's byte count as data) instead of EVENT, and the flag
  // that asks the host for an acknowledge.
  bool transferEvents = true;
  bool eventData = false;
  bool eventAckRequired = false;

  // Control.
  bool controlAlreadyHeld = false;  // CCP held by another application from the start
  uint32_t heartbeatTimeoutMs = 3000;
  bool heartbeatTimeoutFixed = false;  // the host's writes of the time-out are ignored

  StreamFaults streamFaults;
  TelegramFaults telegramFaults;

  uint32_t lifetimeSeconds = 300;
  int readyFd = -1;
  int parentPid = 0;

  bool olderGeneration() const { return deviceVersion == kOlderGenerationVersion; }
  bool extendedIds() const { return gevMajor > 1; }
};

// Reads "--name value" options; throws std::invalid_argument with the option's name on a
// bad one. The names are listed by emulatorUsage().
CameraConfig parseCameraArguments(const std::vector<std::string>& args);
std::string emulatorUsage();

std::optional<uint32_t> parseIpv4(const std::string& text);  // host order
std::string formatIpv4(uint32_t hostOrder);

}  // namespace wek::gige
