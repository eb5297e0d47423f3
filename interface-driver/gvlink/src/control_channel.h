// The GigE Vision control channel of one open camera (GVCP to the camera's port 3956).
//
// It carries register and memory reads and writes with request ids, three tries of 200 ms
// each and acknowledge checks, sends the stream's packet resend requests, and serves as the
// port under the camera's node map. The socket is connected to the camera and every
// datagram's sender is checked: only the camera answers a transaction, and a datagram that
// is no answer never extends the wait of the try it arrived in.
//
// The access text tells the node map whether this process holds exclusive control: as a
// port the channel reports read-write only while it is "ExclusiveAccess". The heartbeat
// keeps it up to date.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "udp_socket.h"
#include "wek/genicam/genapi.h"
#include "wek/gvlink/device_info.h"

namespace wek::gvlink {

inline constexpr int kGvcpTries = 3;
inline constexpr int kGvcpTryTimeoutMs = 200;
inline constexpr std::size_t kGvcpChunk = 512;
inline constexpr char kExclusiveAccess[] = "ExclusiveAccess";
inline constexpr char kOpenAccess[] = "OpenAccess";

class ControlChannel : public UdpSocket, public GenApi::IPort {
 public:
  ControlChannel(std::shared_ptr<const DeviceInfo> info, std::uint16_t localPort, std::uint16_t remotePort);
  ~ControlChannel() override;

  // The port under the node map: throw on a failed transaction, so a failure never
  // reaches a feature as a stale value.
  GenApi::EAccessMode GetAccessMode() const override;
  void Read(void* buffer, std::int64_t address, std::int64_t length) override;
  void Write(const void* buffer, std::int64_t address, std::int64_t length) override;

  // The driver's own accesses: length 4 is one register, any other length memory in
  // chunks. The status of the failing (or last) transaction; 0 on success.
  std::uint16_t read(void* buffer, std::uint32_t address, std::size_t length);
  std::uint16_t write(const void* buffer, std::uint32_t address, std::size_t length);

  // One transaction: sends `request` (its header's request id is filled in) and receives
  // the matching acknowledge into `ack`. The acknowledge status, or 0xC005 (no answer
  // within the tries) or 0xC009 (socket error, malformed acknowledge). `received` is the
  // acknowledge's length.
  std::uint16_t transact(std::span<std::uint8_t> request, std::span<std::uint8_t> ack, std::size_t& received);

  // One PACKETRESEND request; no acknowledge is awaited.
  void resendPacket(std::uint64_t blockId, std::uint32_t firstPacket, std::uint32_t lastPacket, bool extendedIds);

  void setAccessText(const std::string& text);
  std::string accessText() const;
  // The id the next transaction will carry.
  std::uint16_t nextRequestId() const;
  // Lets the next transaction carry `id` (ids run 1 .. 65535; 0 is taken as 1).
  void restartRequestIds(std::uint16_t id);

 private:
  std::uint16_t readRegister(void* buffer, std::uint32_t address);
  std::uint16_t readMemory(std::uint8_t* buffer, std::uint32_t address, std::size_t length);
  std::uint16_t writeRegister(const void* buffer, std::uint32_t address);
  std::uint16_t writeMemory(const std::uint8_t* buffer, std::uint32_t address, std::size_t length);
  void advanceRequestId();

  std::shared_ptr<const DeviceInfo> info_;
  mutable std::recursive_mutex transaction_;
  std::uint16_t requestId_ = 1;  // under transaction_
  std::string accessText_;       // under transaction_
  std::atomic<bool> exclusive_{false};
};

}  // namespace wek::gvlink
