#include "image_receiver.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "gvsp_packet.h"
#include "sync_ctrl.h"
#include "wek/logging/logging.h"

namespace wek::gvlink {

namespace bs = buffer_status;
using Clock = std::chrono::steady_clock;

namespace {
constexpr auto kLeaderDeadline = std::chrono::milliseconds(2000);
constexpr int kMaxAttempts = 4;
constexpr std::uint32_t kBatchPackets = 1000;
}  // namespace

// The state of one attempt at one image.
struct ImageReceiver::Attempt {
  std::uint32_t status = bs::kInProgress;
  std::uint64_t block = 0;          // current block; 0 while none is known
  std::uint32_t counter = 0;        // packets counted
  std::uint32_t payloadReceived = 0;  // distinct payload packets copied whole
  std::uint32_t lastId = 0;
  bool anyPacket = false;
  Clock::time_point deadline;
  bool allPayload(std::uint32_t n) const { return payloadReceived == n; }
};

ImageReceiver::ImageReceiver(UdpSocket& socket, ResendCtrl& resend, ImageRequester& requester,
                             std::shared_ptr<SyncCtrl> sync, const std::atomic<bool>& stop,
                             std::uint64_t logHandle)
    : socket_(socket), resend_(resend), requester_(requester), sync_(std::move(sync)), stop_(stop),
      logHandle_(logHandle) {}

void ImageReceiver::configure(const ReceiveSetup& setup) {
  setup_ = setup;
  selectTimeoutMs_ = std::max<int>(25, static_cast<int>(setup.packetDelay / 100));
  payload_ = gvsp::payloadPerPacket(setup.packetSize, setup.extendedIds);
  // A packet size that carries no image data, or an image of more packets than an id can
  // name, cannot be received: every buffer then ends with the wrong-size status.
  const std::uint64_t maxPackets = setup.extendedIds ? 0xFFFFFFF0ull : 0xFFFFF0ull;
  std::uint64_t n = payload_ == 0 ? 0 : (setup.imageSize + payload_ - 1) / payload_;
  if (n > maxPackets) n = 0;
  packets_ = static_cast<std::uint32_t>(n);
  limit_ = static_cast<std::uint32_t>(std::uint64_t{packets_} * setup.resendPercent / 100);
  rx_.assign(setup.packetSize > gvsp::kIpUdpHeaderSize ? setup.packetSize - gvsp::kIpUdpHeaderSize : 1, 0);
  states_.assign(std::size_t{packets_} + 2, 0);
  resend_.configure(packets_, limit_);
  log_printf(0x4, logHandle_,
             "[IMAG] packet size: %d, packets per image: %d, resend limit: %d, packet delay: %d, sync mode: %d",
             static_cast<int>(rx_.size()), static_cast<int>(packets_), static_cast<int>(limit_),
             static_cast<int>(setup.packetDelay), setup.synchronised ? 1 : 0);
}

bool ImageReceiver::acceptsSender(const sockaddr_in& from) const {
  if (setup_.cameraAddress != 0 && from.sin_addr.s_addr != setup_.cameraAddress) return false;
  return setup_.sourcePort == 0 || ntohs(from.sin_port) == setup_.sourcePort;
}

bool ImageReceiver::isNewer(std::uint64_t block, std::uint64_t current) const {
  if (current == 0) return true;
  if (setup_.extendedIds) return block > current;
  // 16-bit block ids wrap (and skip 0): newer is up to half the range ahead.
  const auto ahead = static_cast<std::uint16_t>(block - current);
  return ahead != 0 && ahead < 0x8000;
}

std::uint32_t ImageReceiver::takeRequestResult() {
  // A request thread always ends its request within its own time-out; the bound here only
  // keeps a lost request thread from blocking the queue.
  return requester_.takeResult(setup_.imageTimeout * 2, bs::kLostImage);
}

void ImageReceiver::takeTurn() {
  if (!setup_.synchronised || !sync_) return;
  std::unique_lock<std::mutex> guard(sync_->mutex);
  sync_->condition.wait(guard, [&] { return !sync_->busy || stop_.load(); });
  if (!stop_.load()) sync_->busy = true;
}

void ImageReceiver::endTurn() {
  if (!setup_.synchronised || !sync_) return;
  {
    std::lock_guard<std::mutex> guard(sync_->mutex);
    sync_->busy = false;
  }
  sync_->condition.notify_all();
}

std::uint32_t ImageReceiver::fill(GvBuffer& buffer, std::uint64_t imageNumber) {
  log_printf(0x4, logHandle_, "[IMAG] buffer entry @%d: len: %d, address: 0x%p", static_cast<int>(imageNumber),
             static_cast<int>(buffer.length), buffer.data);
  if (packets_ == 0 || buffer.length != setup_.imageSize || buffer.data == nullptr) {
    log_printf(0x1, logHandle_, "[IMAG] wrong size of buffer entry: %d, tx size: %d",
               static_cast<int>(buffer.length), static_cast<int>(setup_.imageSize));
    if (buffer.status) *buffer.status = bs::kWrongSize;
    return bs::kWrongSize;
  }
  if (buffer.status) *buffer.status = bs::kInProgress;
  takeTurn();
  const bool turnHeld = setup_.synchronised && sync_ && !stop_.load();

  std::uint32_t status = bs::kInProgress;
  std::uint64_t block = expectedBlock_;
  int attempt = 0;
  bool requestTaken = false;
  for (;; ++attempt) {
    Attempt a;
    a.block = block;
    if (stop_.load()) {
      status = bs::kCancelled;
      requestTaken = true;
      break;
    }
    requester_.post({buffer.segment, buffer.first, buffer.last, block});
    requestTaken = false;
    std::fill(states_.begin(), states_.end(), std::uint16_t{0});
    // The resend bookkeeping follows the block this attempt expects, so that gaps of an
    // image whose leader is lost are still asked for.
    if (block != 0) resend_.resetBlock(block);
    a.deadline = Clock::now() + setup_.imageTimeout;
    Outcome o = receiveAttempt(buffer, a);
    block = a.block;
    if (o == Outcome::FailBuffer) {
      status = a.status;
      log_printf(0x1, logHandle_, "[IMAG] @%d, wek error 0x%x", static_cast<int>(imageNumber), status);
      break;
    }
    if (o == Outcome::Complete || a.status == bs::kComplete || a.allPayload(packets_)) {
      status = bs::kComplete;
      break;
    }
    if ((a.status & bs::kDmaSize) == bs::kDmaSize) {
      status = a.status;
      break;
    }
    if (stop_.load()) {
      log_printf(0x4, logHandle_, "[IMAG] #%d: WEK_ERROR_DRIVER_BUFFER_CANCELLED, packet_counter: %d",
                 static_cast<int>(imageNumber), static_cast<int>(a.counter));
      status = bs::kCancelled;
      break;
    }
    if (attempt + 1 >= kMaxAttempts) {
      log_printf(0x1, logHandle_, "[IMAG] #%d: WEK_ERROR_DRIVER_BUFFER_LOSTIMAGE, packet_counter: %d",
                 static_cast<int>(imageNumber), static_cast<int>(a.counter));
      status = bs::kLostImage;
      break;
    }
    const std::uint32_t error = takeRequestResult();
    requestTaken = true;
    if (error != 0) {
      log_printf(0x1, logHandle_, "[IMAG] endImage with failure: 0x%x", error);
      status = error;
      break;
    }
    log_printf(0x1, logHandle_, "[IMAG] #%d: would be lost, retries: %d, packet_counter: %d",
               static_cast<int>(imageNumber), attempt + 1, static_cast<int>(a.counter));
    if (buffer.status) *buffer.status = bs::kInProgress;
    block = block == 0 ? 0 : block + 1;
    if (!setup_.extendedIds && (block & 0xFFFF) == 0 && block != 0) block += 1;
  }
  if (!requestTaken) {
    const std::uint32_t error = takeRequestResult();
    if (error != 0 && status != bs::kCancelled) {
      log_printf(0x1, logHandle_, "[IMAG] endImage with failure: 0x%x", error);
      status = error;
    }
  }
  if (block != 0) {
    block += 1;
    if (!setup_.extendedIds) {
      block &= 0xFFFF;
      if (block == 0) block = 1;
    }
  }
  expectedBlock_ = block;
  log_printf(0x8, logHandle_, "[IMAG] @%d, state: %s, %s retries: %d", static_cast<int>(imageNumber),
             status == 0 ? "Success" : status == bs::kCancelled ? "Cancel" : "Error",
             buffer.first != 0 ? "segment" : "request", attempt);
  if (turnHeld) endTurn();
  if (buffer.status) *buffer.status = status;
  return status;
}

ImageReceiver::Outcome ImageReceiver::receiveAttempt(GvBuffer& buffer, Attempt& a) {
  for (;;) {
    if (stop_.load()) {
      log_printf(0x8, logHandle_, "[IMAG] kill on image composition, packet_id %d block_id %d",
                 static_cast<int>(a.lastId), static_cast<int>(a.block));
      return Outcome::EndAttempt;
    }
    if (Clock::now() > a.deadline) {
      log_printf(0x1, logHandle_, "[IMAG] Image timeout exceeded, block_id %d", static_cast<int>(a.block));
      return Outcome::EndAttempt;
    }
    // A datagram already waiting is taken at once; only an empty socket is waited on.
    Received got;
    if (!socket_.receive(rx_, got)) {
      const int w = socket_.waitForData(selectTimeoutMs_);
      if (w < 0) {
        log_printf(0x1, logHandle_, "[IMAG] Socket Error on select");
        a.status = bs::kSocketError;
        return Outcome::FailBuffer;
      }
      if (w == 0) {
        const Outcome o = onSilence(a);
        if (o != Outcome::Continue) return o;
        continue;
      }
      if (!socket_.receive(rx_, got)) {
        log_printf(0x1, logHandle_, "UdpSocket::recvPkt : Socket Error.");
        continue;  // the wait said a datagram was there; a spurious wake-up is no error
      }
    }
    if (!acceptsSender(got.from)) continue;
    if (got.length > rx_.size()) {
      log_printf(0x1, logHandle_, "Discarded datafragment because too small packet buffer: %d, recv length: %d",
                 static_cast<int>(rx_.size()), static_cast<int>(got.length));
      log_printf(0x1, logHandle_, "[IMAG] Socket Error on recv");
      a.status = bs::kSocketError;
      return Outcome::FailBuffer;
    }
    if (got.length < gvsp::kStandardHeaderSize) {
      log_printf(0x1, logHandle_, "Discarded datafragment because too smaller than header or Socket Error");
      log_printf(0x1, logHandle_, "[IMAG] Socket Error on recv");
      a.status = bs::kSocketError;
      return Outcome::FailBuffer;
    }
    const Outcome o = onDatagram(buffer, a, got.length);
    if (o != Outcome::Continue) return o;
  }
}

ImageReceiver::Outcome ImageReceiver::onSilence(Attempt& a) {
  std::uint32_t error = 0;
  const RequestState rs = requester_.state(error);
  const bool ended = rs == RequestState::Answered || rs == RequestState::Failed;
  const bool underWay = rs == RequestState::Requested || rs == RequestState::InProgress;
  if (ended && error != 0) {
    a.status = error;
    return Outcome::FailBuffer;
  }
  const std::uint32_t n = packets_;
  if (!a.anyPacket) {
    // Before the first packet the camera's silence is bounded by the request; once the
    // request has ended, by the image time-out.
    if (underWay) a.deadline = Clock::now() + kLeaderDeadline;
    return Outcome::Continue;
  }
  if (a.counter > n + 1 && a.allPayload(n)) {
    log_printf(0x4, logHandle_, "[IMAG] Select Timeout: all packets received. packet_counter %d, last packet_id: %d, block_id: %d",
               static_cast<int>(a.counter), static_cast<int>(a.lastId), static_cast<int>(a.block));
    return Outcome::Complete;
  }
  if (a.counter > n + 1)
    log_printf(0x8, logHandle_,
               "[IMAG] Select Timeout: packet_counter %d higher but not all packets received. Delayed sends or double resends, packet_id: %d, block_id: %d",
               static_cast<int>(a.counter), static_cast<int>(a.lastId), static_cast<int>(a.block));
  log_printf(0x8, logHandle_, "[IMAG] Select Timeout: updatePacketStatus, last packet_id: %d, block_id: %d",
             static_cast<int>(a.lastId), static_cast<int>(a.block));
  resend_.updatePacketStatus(a.block, n + 1, states_);
  return resend_.waitForPass() ? Outcome::Continue : Outcome::EndAttempt;
}

ImageReceiver::Outcome ImageReceiver::onTrailer(Attempt& a, std::uint32_t id) {
  const std::uint32_t n = packets_;
  log_printf(0x20, logHandle_, "[IMAG] Trailer #%d, packet_counter: %d", static_cast<int>(a.block),
             static_cast<int>(a.counter));
  if (id != n + 1) {
    log_printf(0x1, logHandle_, "[IMAG] WRONG AMOUNT OF PACKETS! trailer id: %d !=  packet id %d, ",
               static_cast<int>(id), static_cast<int>(n + 1));
    log_printf(0x1, logHandle_, "[IMAG] tx size: %d, packets payloaded: %d", static_cast<int>(setup_.imageSize),
               static_cast<int>(std::uint64_t{n} * payload_));
    a.status = bs::kWrongSize;
    return Outcome::Continue;
  }
  if (a.counter >= n + 2) return Outcome::Continue;
  resend_.updatePacketStatus(a.block, id, states_);
  if (resend_.waitForPass()) {
    log_printf(0x8, logHandle_, "[IMAG] new resends triggered after trailer without rescan.");
    return Outcome::Continue;
  }
  resend_.rescanFromStart(n);
  resend_.updatePacketStatus(a.block, id, states_);
  if (resend_.waitForPass()) {
    log_printf(0x8, logHandle_, "[IMAG] new resends triggered after trailer.");
  } else {
    a.status = bs::kLostImage;
    log_printf(0x8, logHandle_, "[IMAG] no new resends after trailer.");
  }
  return Outcome::Continue;
}

ImageReceiver::Outcome ImageReceiver::onDatagram(GvBuffer& buffer, Attempt& a, std::size_t length) {
  auto parsed = gvsp::parse(std::span<const std::uint8_t>(rx_.data(), length));
  if (!parsed || parsed->blockId == 0) return Outcome::Continue;  // short extended header, test packet
  const gvsp::Packet& p = *parsed;
  const std::uint32_t n = packets_;
  const std::uint32_t id = p.packetId;

  // Ids are checked before they index anything.
  switch (p.format) {
    case gvsp::kFormatPayload:
      if (id == 0) return Outcome::Continue;
      if (id >= n + 1) {
        log_printf(0x1, logHandle_, "[IMAG] too high packet_id %d, block_id %d, format: %d", static_cast<int>(id),
                   static_cast<int>(p.blockId), p.format);
        return Outcome::EndAttempt;
      }
      break;
    case gvsp::kFormatTrailer:
      if (id > n + 1) {
        log_printf(0x1, logHandle_, "[IMAG] too high packet_id %d, block_id %d, format: %d", static_cast<int>(id),
                   static_cast<int>(p.blockId), p.format);
        return Outcome::EndAttempt;
      }
      break;
    case gvsp::kFormatLeader:
      break;
    default:
      return Outcome::Continue;  // carries nothing this driver copies
  }

  if (p.format != gvsp::kFormatLeader && p.blockId != a.block) {
    if (!isNewer(p.blockId, a.block)) return Outcome::Continue;  // late packet of an older image
    if (id == 1) {
      log_printf(0x8, logHandle_, "[IMAG] missed Leader: starting with first packet, block_id new: %d, old: %d",
                 static_cast<int>(p.blockId), static_cast<int>(a.block));
      resend_.resetBlock(p.blockId);
    } else {
      resend_.resetBlock(p.blockId);
      resend_.requestRange(p.blockId, 0, id - 1);
      log_printf(0x8, logHandle_, "[IMAG] missed Leader: Resend packet interval [0; %d], block_id new: %d, old: %d",
                 static_cast<int>(id - 1), static_cast<int>(p.blockId), static_cast<int>(a.block));
    }
    std::fill(states_.begin(), states_.end(), std::uint16_t{0});
    a.counter = 0;
    a.payloadReceived = 0;
    a.deadline = Clock::now() + kLeaderDeadline;
    a.block = p.blockId;
    a.anyPacket = true;
    return Outcome::Continue;
  }

  // Leader and trailer keep their own slots whatever id they claim.
  const std::uint32_t slot = p.format == gvsp::kFormatLeader ? 0 : p.format == gvsp::kFormatTrailer ? n + 1 : id;
  if ((p.status & ~gvsp::kStatusResendFlag) != 0) {
    if (states_[slot] == kPacketReceived)
      log_printf(0x8, logHandle_, "[IMAG] Image #%d, packet_id %d unavailable, but already succeed. packet_counter %d",
                 static_cast<int>(p.blockId), static_cast<int>(id), static_cast<int>(a.counter));
    else
      log_printf(0x1, logHandle_, "[IMAG] Image #%d failed. packet_id %d unavailable. Error 0x%x. packet_counter %d",
                 static_cast<int>(p.blockId), static_cast<int>(id), p.status, static_cast<int>(a.counter));
    return Outcome::Continue;
  }

  a.anyPacket = true;
  a.lastId = id;
  if (p.format == gvsp::kFormatPayload) {
    const std::uint64_t offset = std::uint64_t{id - 1} * payload_;
    std::uint64_t size = payload_;
    if (id == n && setup_.imageSize % payload_ != 0) size = setup_.imageSize % payload_;
    const std::uint64_t room = offset < buffer.length ? buffer.length - offset : 0;
    if (size > room) {
      log_printf(0x1, logHandle_, "[IMAG] packet_id %d beyond buffer memory: %d Bytes", static_cast<int>(id),
                 static_cast<int>(buffer.length));
    }
    const std::uint64_t copy = std::min({size, room, std::uint64_t{p.payload.size()}});
    if (copy > 0) std::memcpy(static_cast<std::uint8_t*>(buffer.data) + offset, p.payload.data(), copy);
    // Only a packet that brought its whole share of the image counts as received.
    if (copy < size || size == 0) return Outcome::Continue;
    if (states_[id] != kPacketReceived) ++a.payloadReceived;
  }
  states_[slot] = kPacketReceived;
  ++a.counter;

  Outcome o = Outcome::Continue;
  if (p.format == gvsp::kFormatLeader) {
    a.block = p.blockId;
    resend_.resetBlock(p.blockId);
    a.deadline = Clock::now() + kLeaderDeadline;
    log_printf(0x20, logHandle_, "[IMAG] Leader #%d", static_cast<int>(p.blockId));
  } else if (p.format == gvsp::kFormatTrailer) {
    o = onTrailer(a, id);
  } else if (a.counter % kBatchPackets == 0) {
    resend_.updatePacketStatus(a.block, id, states_);
  }
  if (o != Outcome::Continue) return o;
  if (a.status == bs::kLostImage || a.status == bs::kWrongSize) return Outcome::EndAttempt;
  if (a.counter > n + 1 && a.allPayload(n)) return Outcome::Complete;
  return Outcome::Continue;
}

}  // namespace wek::gvlink
