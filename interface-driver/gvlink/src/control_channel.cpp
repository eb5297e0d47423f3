/*
 * Runs GVCP commands over a UdpSocket connected to one camera. transact is the single path for
 * every acknowledged command: it stamps the current request id, sends up to three tries, ignores
 * datagrams from other senders or with other ids, checks the acknowledge length and then advances
 * the id. read and write pick a single register for length 4 and 512-byte memory chunks otherwise;
 * Read and Write validate the 64-bit range for the node map and turn a failing status into an
 * exception. resendPacket builds its own request without waiting for an acknowledge, but shares
 * the request id counter under the same recursive mutex.
 */
#include "control_channel.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "gvcp.h"
#include "wek/logging/logging.h"

namespace wek::gvlink {
namespace {

using Clock = std::chrono::steady_clock;

// Log mask bits: kFail for failures, kDetail for warnings about stray acknowledges.
constexpr std::uint32_t kFail = 0x1;
constexpr std::uint32_t kDetail = 0x4;

// Header layout: key byte, flags, command, payload length without the 8 header bytes, and a
// request id of 0 that transact or resendPacket overwrites.
void putHeader(std::uint8_t* at, std::uint8_t flags, std::uint16_t command, std::uint16_t length) {
  at[0] = gvcp::kKey;
  at[1] = flags;
  gvcp::writeBe16(at + 2, command);
  gvcp::writeBe16(at + 4, length);
  gvcp::writeBe16(at + 6, 0);
}

// Clamps to 0 once the deadline has passed, so waitForData is never handed a negative wait.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The caller's address range must fit the 32-bit address space.
void checkRange(const void* buffer, std::int64_t address, std::int64_t length, const char* what) {
  // The end must not pass 2^32. Address 0xFFFFFFFC with length 4 passes, since 4 <= 0x100000000 -
  // 0xFFFFFFFC, while length 5 throws.
  if (!buffer) throw std::invalid_argument(std::string(what) + ": buffer parameter not valid (nullptr)");
  if (address < 0 || length < 0 || address > 0xFFFFFFFFLL || length > 0x100000000LL - address)
    throw std::out_of_range(std::string(what) + ": address range outside the device's address space");
}

}  // namespace

// A failed connect throws, so every constructed channel is connected. accessText_ starts as
// OpenAccess, matching exclusive_ being false.
ControlChannel::ControlChannel(std::shared_ptr<const DeviceInfo> info, std::uint16_t localPort, std::uint16_t remotePort)
    : UdpSocket(info->adapterAddress, localPort, info->deviceAddress, remotePort, info->key),
      info_(std::move(info)),
      accessText_(kOpenAccess) {
  // Connected: the kernel hands this socket only the camera's datagrams.
  if (!connectRemote()) throw SocketException("connect to the device failed.");
  logConnection("ControlChannel");
}

ControlChannel::~ControlChannel() = default;

// exclusive_ is atomic, so the node map reads it without taking transaction_.
GenApi::EAccessMode ControlChannel::GetAccessMode() const { return exclusive_ ? GenApi::RW : GenApi::NA; }

void ControlChannel::setAccessText(const std::string& text) {
  std::lock_guard<std::recursive_mutex> guard(transaction_);
  accessText_ = text;
  // Only the exact text "ExclusiveAccess" grants read-write; any other text clears it.
  exclusive_ = text == kExclusiveAccess;
}

std::string ControlChannel::accessText() const {
  std::lock_guard<std::recursive_mutex> guard(transaction_);
  return accessText_;
}

std::uint16_t ControlChannel::nextRequestId() const {
  std::lock_guard<std::recursive_mutex> guard(transaction_);
  return requestId_;
}

void ControlChannel::restartRequestIds(std::uint16_t id) {
  std::lock_guard<std::recursive_mutex> guard(transaction_);
  // Id 0 is never used, so a request for 0 is stored as 1.
  requestId_ = id == 0 ? 1 : id;
}

// Callers hold transaction_. The id wraps from 65535 to 1, skipping 0.
void ControlChannel::advanceRequestId() { requestId_ = requestId_ == 0xFFFF ? 1 : static_cast<std::uint16_t>(requestId_ + 1); }

std::uint16_t ControlChannel::transact(std::span<std::uint8_t> request, std::span<std::uint8_t> ack, std::size_t& received) {
  const std::uint64_t lh = logHandle();
  std::lock_guard<std::recursive_mutex> guard(transaction_);
  received = 0;
  // Both spans must hold at least the 8-byte header.
  if (request.size() < gvcp::kHeaderSize || ack.size() < gvcp::kHeaderSize) return gvcp::kStatusSocketError;
  gvcp::writeBe16(request.data() + 6, requestId_);
  // The packet size comes from the request's own length field, e.g. READREG: 8 + 4 = 12; spare
  // bytes at the end of the span are not sent.
  const std::size_t packetSize = gvcp::kHeaderSize + gvcp::readBe16(request, 4);
  if (packetSize > request.size()) return gvcp::kStatusSocketError;
  const auto packet = request.first(packetSize);

  int sends = 0;
  bool wrongAckSeen = false;
  Clock::time_point deadline{};
  bool sendDue = true;
  for (;;) {
    if (sendDue) {
      // After the third try times out, the no-answer status is returned and the id is not
      // advanced.
      if (sends >= kGvcpTries) return gvcp::kStatusReceiveError;
      ++sends;
      if (!send(packet)) {
        log_printf(kFail, lh, "UdpSocket::sendPkt: Socket Error 0x%x", errno);
        return gvcp::kStatusSocketError;
      }
      // Each try waits its own time; nothing that arrives in it extends the wait.
      deadline = Clock::now() + std::chrono::milliseconds(kGvcpTryTimeoutMs);
      sendDue = false;
    }
    // A timeout resends the same packet with the same id, so a late answer to an earlier try still
    // matches.
    const int w = waitForData(remainingMs(deadline));
    if (w < 0) return gvcp::kStatusSocketError;
    if (w == 0) {
      sendDue = true;
      continue;
    }
    Received got;
    // A failed receive does not end the transaction; waiting continues until the try's deadline.
    if (!receive(ack, got)) {
      log_printf(kFail, lh, "UdpSocket::recvPkt : Socket Error.");
      continue;
    }
    if (!fromRemote(got)) continue;  // only the camera answers
    // Only the bytes actually received, clipped to the buffer, are parsed. A datagram without a
    // valid header is ignored.
    const auto header = gvcp::parseAckHeader(ack.first(std::min(got.length, ack.size())));
    if (!header) continue;
    // An acknowledge with another id, such as a late answer to a transaction that already gave up,
    // is skipped. A later match logs that the mismatch resolved.
    if (header->requestId != requestId_) {
      log_printf(kDetail, lh, "[WARNING] GevReadReg: received wrong ACK paket, ack_id: %d vs. sent id: %d",
                 header->requestId, requestId_);
      wrongAckSeen = true;
      continue;
    }
    if (wrongAckSeen)
      log_printf(kDetail, lh, "[WARNING] GevReadReg: wrong solved, ack_id: %d vs. sent id: %d", header->requestId,
                 requestId_);
    std::uint16_t result = header->status;
    // A truncated acknowledge, or one whose header length disagrees with the datagram (e.g. a
    // READREG ack must be 8 + 4 = 12 bytes), yields the socket error status. The id still
    // advances, because the exchange was consumed.
    if (got.length > ack.size() || got.length != gvcp::kHeaderSize + header->length) {
      log_printf(kFail, lh,
                 "GevReadMemory: acknowledge payload does not suit the demanded command size: 8Bytes (Header) + %dBytes (Ack->Length) != %dBytes (recv).",
                 header->length, static_cast<int>(got.length));
      result = gvcp::kStatusSocketError;
    }
    received = std::min(got.length, ack.size());
    // The id advances on every matched acknowledge, including device error statuses, but not on
    // timeouts or socket errors.
    advanceRequestId();
    return result;
  }
}

// The four payload bytes are copied as they arrive, so the buffer receives the register in network
// byte order without swapping.
std::uint16_t ControlChannel::readRegister(void* buffer, std::uint32_t address) {
  const std::uint64_t lh = logHandle();
  std::uint8_t request[12];
  putHeader(request, gvcp::kFlagAckRequired, gvcp::kCmdReadReg, 4);
  gvcp::writeBe32(request + 8, address);
  std::uint8_t ack[12] = {};
  std::size_t received = 0;
  const std::uint16_t status = transact(request, ack, received);
  if (status != 0) {
    log_printf(kFail, lh, "ControlChannel::Read: READREG_ACK (%x) --> %s.", address, gvcp::statusText(status).c_str());
    return status;
  }
  // A zero status alone is not trusted; the command and payload length must also be those of a
  // READREG acknowledge.
  if (gvcp::readBe16(ack, 2) != gvcp::kAckReadReg) {
    log_printf(kFail, lh, "ControlChannel::Read: READREG_ACK unexpected acknowledge (%x)", gvcp::readBe16(ack, 2));
    return gvcp::kStatusSocketError;
  }
  if (gvcp::readBe16(ack, 4) != 4) {
    log_printf(kFail, lh, "ControlChannel::Read: READREG_ACK unexpected payload: %dBytes", gvcp::readBe16(ack, 4));
    return gvcp::kStatusSocketError;
  }
  std::memcpy(buffer, ack + 8, 4);
  return 0;
}

// Reads in chunks of up to 512 bytes. For 1030 bytes the chunks are 512, 512 and 6; the last
// requests 8 bytes and copies 6. The ack span is cut to count + 12 (header, address, data), so
// transact's length check demands exactly that size. Error logs show the starting address of the
// whole read, not the chunk's.
std::uint16_t ControlChannel::readMemory(std::uint8_t* buffer, std::uint32_t address, std::size_t length) {
  const std::uint64_t lh = logHandle();
  const std::uint32_t first = address;
  std::vector<std::uint8_t> ack(kGvcpChunk + 12);
  while (length > 0) {
    const std::size_t take = std::min(length, kGvcpChunk);
    const std::size_t count = (take + 3) / 4 * 4;  // the device reads whole registers
    std::uint8_t request[16];
    putHeader(request, gvcp::kFlagAckRequired, gvcp::kCmdReadMem, 8);
    gvcp::writeBe32(request + 8, address);
    gvcp::writeBe16(request + 12, 0);
    gvcp::writeBe16(request + 14, static_cast<std::uint16_t>(count));
    std::size_t received = 0;
    const std::uint16_t status = transact(request, std::span(ack).first(count + 12), received);
    if (status != 0) {
      log_printf(kFail, lh, "ControlChannel::Read: READMEM_ACK (%x) --> %s.", first, gvcp::statusText(status).c_str());
      return status;
    }
    if (gvcp::readBe16(ack, 2) != gvcp::kAckReadMem) {
      log_printf(kFail, lh, "ControlChannel::Read: READMEM_ACK unexpected acknowledge (%x)", gvcp::readBe16(ack, 2));
      return gvcp::kStatusSocketError;
    }
    // The payload must be the echoed address plus count data bytes, and the echo must equal the
    // chunk's address.
    if (gvcp::readBe16(ack, 4) != count + 4 || gvcp::readBe32(ack, 8) != address) {
      log_printf(kFail, lh, "ControlChannel::Read: READMEM_ACK unexpected payload: %dBytes", gvcp::readBe16(ack, 4));
      return gvcp::kStatusSocketError;
    }
    std::memcpy(buffer, ack.data() + 12, take);
    buffer += take;
    address += static_cast<std::uint32_t>(take);
    length -= take;
  }
  return 0;
}

// The four bytes are sent as given, so the caller supplies the value in network byte order; the
// failure log reads it back from the request.
std::uint16_t ControlChannel::writeRegister(const void* buffer, std::uint32_t address) {
  const std::uint64_t lh = logHandle();
  std::uint8_t request[16];
  putHeader(request, gvcp::kFlagAckRequired, gvcp::kCmdWriteReg, 8);
  gvcp::writeBe32(request + 8, address);
  std::memcpy(request + 12, buffer, 4);
  std::uint8_t ack[12] = {};
  std::size_t received = 0;
  const std::uint16_t status = transact(request, ack, received);
  if (status != 0) {
    log_printf(kFail, lh, "ControlChannel::Write: WRITEREG_ACK (%x: 0x%x) --> %s.", address,
               gvcp::readBe32(std::span<const std::uint8_t>(request), 12), gvcp::statusText(status).c_str());
    return status;
  }
  if (gvcp::readBe16(ack, 2) != gvcp::kAckWriteReg) {
    log_printf(kFail, lh, "ControlChannel::Write: WRITEREG_ACK unexpected acknowledge (%x)", gvcp::readBe16(ack, 2));
    return gvcp::kStatusSocketError;
  }
  if (gvcp::readBe16(ack, 4) != 4) {
    log_printf(kFail, lh, "ControlChannel::Write: WRITEREG_ACK unexpected payload: %dBytes != sizeof(GigEWriteRegAck)",
               gvcp::readBe16(ack, 4));
    return gvcp::kStatusSocketError;
  }
  return 0;
}

// Unlike reads, write chunks are not rounded to whole registers: a 6-byte write sends a 6-byte
// payload. The request buffer is reused, and each send is cut to 12 + take bytes.
std::uint16_t ControlChannel::writeMemory(const std::uint8_t* buffer, std::uint32_t address, std::size_t length) {
  const std::uint64_t lh = logHandle();
  std::vector<std::uint8_t> request(12 + kGvcpChunk);
  while (length > 0) {
    const std::size_t take = std::min(length, kGvcpChunk);
    putHeader(request.data(), gvcp::kFlagAckRequired, gvcp::kCmdWriteMem, static_cast<std::uint16_t>(take + 4));
    gvcp::writeBe32(request.data() + 8, address);
    std::memcpy(request.data() + 12, buffer, take);
    std::uint8_t ack[12] = {};
    std::size_t received = 0;
    const std::uint16_t status = transact(std::span(request).first(12 + take), ack, received);
    if (status != 0) {
      log_printf(kFail, lh, "ControlChannel::Write: WRITEMEM_ACK (%x) --> %s.", address, gvcp::statusText(status).c_str());
      return status;
    }
    if (gvcp::readBe16(ack, 2) != gvcp::kAckWriteMem) {
      log_printf(kFail, lh, "ControlChannel::Write: WRITEMEM_ACK unexpected acknowledge (%x)", gvcp::readBe16(ack, 2));
      return gvcp::kStatusSocketError;
    }
    if (gvcp::readBe16(ack, 4) != 4) {
      log_printf(kFail, lh, "ControlChannel::Write: WRITEMEM_ACK unexpected payload: %dBytes", gvcp::readBe16(ack, 4));
      return gvcp::kStatusSocketError;
    }
    buffer += take;
    address += static_cast<std::uint32_t>(take);
    length -= take;
  }
  return 0;
}

// A null buffer gives a status rather than an exception. Length 0 goes to readMemory, which
// returns 0 without sending anything.
std::uint16_t ControlChannel::read(void* buffer, std::uint32_t address, std::size_t length) {
  if (!buffer) {
    log_printf(kFail, logHandle(), "ControlChannel::Read: buffer parameter not valid (nullptr)");
    return gvcp::kStatusSocketError;
  }
  if (length == 4) return readRegister(buffer, address);
  return readMemory(static_cast<std::uint8_t*>(buffer), address, length);
}

std::uint16_t ControlChannel::write(const void* buffer, std::uint32_t address, std::size_t length) {
  if (!buffer) {
    log_printf(kFail, logHandle(), "ControlChannel::Write: buffer parameter not valid (nullptr)");
    return gvcp::kStatusSocketError;
  }
  if (length == 4) return writeRegister(buffer, address);
  return writeMemory(static_cast<const std::uint8_t*>(buffer), address, length);
}

// The range check makes the narrowing casts below lossless before the status is turned into an
// exception.
void ControlChannel::Read(void* buffer, std::int64_t address, std::int64_t length) {
  checkRange(buffer, address, length, "ControlChannel::Read");
  if (const std::uint16_t status = read(buffer, static_cast<std::uint32_t>(address), static_cast<std::size_t>(length)))
    throw std::runtime_error("ControlChannel::Read: " + gvcp::statusText(status));
}

void ControlChannel::Write(const void* buffer, std::int64_t address, std::int64_t length) {
  checkRange(buffer, address, length, "ControlChannel::Write");
  if (const std::uint16_t status = write(buffer, static_cast<std::uint32_t>(address), static_cast<std::size_t>(length)))
    throw std::runtime_error("ControlChannel::Write: " + gvcp::statusText(status));
}

// The request id is written after putHeader and then advanced without waiting for an answer, so
// the next transaction carries a fresh id. Without extended ids, the low 16 bits of the block id
// go at offset 10 in a 12-byte payload. With extended ids, the full 64 bits go at offsets 20 to 27
// in a 20-byte payload, which is why the buffer holds 28 bytes. A failed send is only logged.
void ControlChannel::resendPacket(std::uint64_t blockId, std::uint32_t firstPacket, std::uint32_t lastPacket,
                                  bool extendedIds) {
  std::lock_guard<std::recursive_mutex> guard(transaction_);
  std::uint8_t packet[28] = {};
  const std::uint16_t length = extendedIds ? 20 : 12;
  putHeader(packet, extendedIds ? gvcp::kFlagExtendedIds : 0, gvcp::kCmdPacketResend, length);
  gvcp::writeBe16(packet + 6, requestId_);
  gvcp::writeBe16(packet + 8, gvcp::olderGeneration(info_->version) ? 1 : 0);
  gvcp::writeBe16(packet + 10, extendedIds ? 0 : static_cast<std::uint16_t>(blockId));
  gvcp::writeBe32(packet + 12, firstPacket);
  gvcp::writeBe32(packet + 16, lastPacket);
  if (extendedIds) {
    gvcp::writeBe32(packet + 20, static_cast<std::uint32_t>(blockId >> 32));
    gvcp::writeBe32(packet + 24, static_cast<std::uint32_t>(blockId));
  }
  advanceRequestId();
  if (!send(std::span<const std::uint8_t>(packet, gvcp::kHeaderSize + length))) {
    log_printf(kFail, logHandle(), "UdpSocket::sendPkt: Socket Error: %d", errno);
    log_printf(kFail, logHandle(), "ControlChannel::ResendPacket sendPkt failed");
  }
}

}  // namespace wek::gvlink
