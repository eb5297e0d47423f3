#include "image_receiver.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "gvsp_packet.h"
#include "reader_pace.h"
#include "sync_ctrl.h"
#include "wek/logging/logging.h"

namespace wek::gvlink {

namespace bs = buffer_status;
using Clock = std::chrono::steady_clock;

namespace {
constexpr auto kLeaderDeadline = std::chrono::milliseconds(2000);
constexpr int kMaxAttempts = 4;
constexpr std::uint32_t kBatchPackets = 1000;
// Datagrams taken from the socket per call: as many as fit in 1 MiB, 8 to 64.
constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
constexpr std::size_t kBatchMin = 8, kBatchMax = 64;
// How long a stream's datagrams may gather in the socket before a wake-up takes them.
constexpr auto kGatherTime = std::chrono::microseconds(400);
constexpr const char* kShortText = "Discarded datafragment because too smaller than header or Socket Error";
// The caller may watch its status word while the image is received: it is written whole.
void writeStatus(const GvBuffer& buffer, std::uint32_t status) {
  if (buffer.status) __atomic_store_n(buffer.status, status, __ATOMIC_RELEASE);
}
}  // namespace

// The state of one attempt at one image.
struct ImageReceiver::Attempt {
  std::uint32_t status = bs::kInProgress;
  std::uint64_t block = 0;          // current block; 0 while none is known
  std::uint32_t counter = 0;        // packets counted
  std::uint32_t payloadReceived = 0;  // distinct payload packets copied whole
  std::uint32_t lastId = 0;
  std::uint32_t highestId = 0;      // of the current block; the trailer counts as packets + 1
  bool anyPacket = false;
  ReaderPace pace;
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
  const std::size_t slot = setup.packetSize > gvsp::kIpUdpHeaderSize ? setup.packetSize - gvsp::kIpUdpHeaderSize : 1;
  rx_ = std::make_unique<DatagramBatch>(std::clamp<std::size_t>(kBatchBytes / slot, kBatchMin, kBatchMax), slot);
  next_ = 0;
  states_.assign(std::size_t{packets_} + 2, 0);
  resend_.configure(packets_, limit_);
  ring_.reset();
  ringDelivered_ = false;
  if (setup.packetRing && packets_ != 0)
    ring_ = PacketRing::open(socket_.localAddress(), socket_.localPort(), setup.cameraAddress, logHandle_);
  log_printf(0x4, logHandle_,
             "[IMAG] packet size: %d, packets per image: %d, resend limit: %d, packet delay: %d, sync mode: %d",
             static_cast<int>(slot), static_cast<int>(packets_), static_cast<int>(limit_),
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
    writeStatus(buffer, bs::kWrongSize);
    return bs::kWrongSize;
  }
  writeStatus(buffer, bs::kInProgress);
  discardedInBuffer_ = 0;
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
    writeStatus(buffer, bs::kInProgress);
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
  if (discardedInBuffer_ != 0)
    log_printf(0x1, logHandle_, "[IMAG] @%d: %d malformed datagrams discarded", static_cast<int>(imageNumber),
               static_cast<int>(discardedInBuffer_));
  log_printf(0x8, logHandle_, "[IMAG] @%d, state: %s, %s retries: %d", static_cast<int>(imageNumber),
             status == 0 ? "Success" : status == bs::kCancelled ? "Cancel" : "Error",
             buffer.first != 0 ? "segment" : "request", attempt);
  if (turnHeld) endTurn();
  writeStatus(buffer, status);
  return status;
}

ImageReceiver::Outcome ImageReceiver::receiveAttempt(GvBuffer& buffer, Attempt& a) {
  for (;;) {
    if (stop_.load()) {
      log_printf(0x8, logHandle_, "[IMAG] kill on image composition, packet_id %d block_id %d",
                 static_cast<int>(a.lastId), static_cast<int>(a.block));
      return Outcome::EndAttempt;
    }
    // Datagrams are taken in batches: a filled block of the packet ring, or one call on the
    // socket for all that wait; only when none waits is there a wait. What an image leaves of
    // a batch belongs to the next one. The time-out is looked at between batches: a batch
    // is bounded, and a clock read per datagram would cost more than the datagram.
    if (next_ >= batchCount()) {
      if (Clock::now() > a.deadline) {
        log_printf(0x1, logHandle_, "[IMAG] Image timeout exceeded, block_id %d", static_cast<int>(a.block));
        return Outcome::EndAttempt;
      }
      next_ = 0;
      const int n = takeBatch();
      if (n < 0) log_printf(0x1, logHandle_, "UdpSocket::recvPkt : Socket Error.");
      if (n <= 0) {
        if (sleptThroughStream(a)) continue;
        const int w = waitForBatch(selectTimeoutMs_);
        if (w < 0) {
          log_printf(0x1, logHandle_, "[IMAG] Socket Error on select");
          a.status = bs::kSocketError;
          return Outcome::FailBuffer;
        }
        if (w == 0) {
          // A ring that has shown nothing of the stream while the socket has datagrams may not
          // see the camera's path: then the socket takes over.
          if (ring_ && !ringDelivered_ && socket_.waitForData(0) > 0) {
            if (ringShowsStreamLate()) continue;
            fallBackToSocket("it sees no stream");
          }
          const Outcome o = onSilence(a);
          if (o != Outcome::Continue) return o;
        }
        continue;  // a wake-up without a datagram is no error
      }
    }
    const std::size_t i = next_++;
    if (ring_) ring_->fetchAfter(i);
    const Received got = ring_ ? ring_->received(i) : rx_->received(i);
    if (!acceptsSender(got.from)) continue;
    // A datagram that cannot be a packet of this stream is dropped and counted: one stray
    // datagram must not cost the image; what it may have displaced is asked for again.
    if (got.length > rx_->slotSize()) {
      discard("Discarded datafragment because too small packet buffer: %d, recv length: %d", rx_->slotSize(),
              got.length);
      continue;
    }
    if (got.length < gvsp::kStandardHeaderSize) {
      discard(kShortText, gvsp::kStandardHeaderSize, got.length);
      continue;
    }
    if (ring_) ringDelivered_ = true;
    const Outcome o = onDatagram(buffer, a, ring_ ? ring_->stored(i) : rx_->stored(i));
    if (o != Outcome::Continue) return o;
  }
}

// While the ring fills with an image, the reader sleeps through its middle (see
// reader_pace.h); false when it should wait on the ring instead.
bool ImageReceiver::sleptThroughStream(Attempt& a) {
  if (!ring_ || !a.anyPacket) return false;
  const ReaderPace::Ring room{ring_->capacity(setup_.packetSize), ring_->blockTime()};
  const auto quiet = a.pace.quietAhead(a.highestId, packets_, room, Clock::now(), a.deadline);
  if (quiet.count() <= 0) return false;
  std::this_thread::sleep_for(quiet);
  return true;
}

int ImageReceiver::takeBatch() {
  if (ring_) {
    const int n = ring_->takeBlock();
    if (!ring_->sawFragment()) {
      // Counted per block: one locked add per datagram costs more than the datagram.
      if (n > 0) ringDatagrams_.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
      return n;
    }
    fallBackToSocket("the stream is fragmented");
    return 0;
  }
  // A batch that did not fill emptied the socket: the stream's next datagrams gather for a
  // moment, so that one call takes many instead of one call each.
  if (rx_->count() > 0 && rx_->count() < rx_->capacity()) std::this_thread::sleep_for(kGatherTime);
  return socket_.receiveBatch(*rx_);
}

// The socket is readable as soon as a stream's first datagram is in, while the ring hands
// that datagram over only with its block, a retire time later and more on a busy machine: a
// stream that began as the wait for the ring ended is no sign that the ring misses it. The ring
// gets one more wait to show what the socket holds; an error of its socket counts as showing
// something, and the next wait for a batch gives the ring up for it.
bool ImageReceiver::ringShowsStreamLate() { return ring_->waitForData(selectTimeoutMs_) != 0; }

int ImageReceiver::waitForBatch(int timeoutMs) {
  if (ring_) {
    const int w = ring_->waitForData(timeoutMs);
    if (w >= 0) return w;
    fallBackToSocket("an error on its socket");
  }
  const int w = socket_.waitForData(timeoutMs);
  // The first datagram after an empty socket is mostly the head of a stream.
  if (w > 0) std::this_thread::sleep_for(kGatherTime);
  return w;
}

// From here on this run receives through the UDP socket; what the ring held is asked for
// again like any lost packet.
void ImageReceiver::fallBackToSocket(const char* why) {
  log_printf(0x1, logHandle_, "[IMAG] packet ring given up (%s), receiving through UDP.", why);
  ring_.reset();
  next_ = 0;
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
    // A request that ended unanswered (it or its answer was lost on the wire) while nothing
    // of the image came: the camera is not sending it. Asking again now costs one request;
    // waiting out the image time-out would cost seconds per lost telegram.
    if (rs == RequestState::Failed) {
      log_printf(0x8, logHandle_, "[IMAG] image request unanswered and no packet, block_id %d",
                 static_cast<int>(a.block));
      return Outcome::EndAttempt;
    }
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
  // Silence after the whole image was scanned means a resend request or a resent packet was
  // lost too: the packets still missing are asked for again (up to their limit) rather than
  // the whole image.
  const Asked asked = askForMissing(a, n + 1);
  if (asked == Asked::AfterRescan)
    log_printf(0x8, logHandle_, "[IMAG] new resends triggered after select timeout.");
  return asked == Asked::Nothing ? Outcome::EndAttempt : Outcome::Continue;
}

ImageReceiver::Asked ImageReceiver::askForMissing(const Attempt& a, std::uint32_t highestId) {
  resend_.updatePacketStatus(a.block, highestId, states_);
  if (resend_.waitForPass()) return Asked::New;
  resend_.rescanFromStart(packets_);
  resend_.updatePacketStatus(a.block, highestId, states_);
  return resend_.waitForPass() ? Asked::AfterRescan : Asked::Nothing;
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
  switch (askForMissing(a, id)) {
    case Asked::New:
      log_printf(0x8, logHandle_, "[IMAG] new resends triggered after trailer without rescan.");
      break;
    case Asked::AfterRescan:
      log_printf(0x8, logHandle_, "[IMAG] new resends triggered after trailer.");
      break;
    case Asked::Nothing:
      a.status = bs::kLostImage;
      log_printf(0x8, logHandle_, "[IMAG] no new resends after trailer.");
      break;
  }
  return Outcome::Continue;
}

ImageReceiver::Outcome ImageReceiver::onDatagram(GvBuffer& buffer, Attempt& a,
                                                 std::span<const std::uint8_t> datagram) {
  auto parsed = gvsp::parse(datagram);
  if (!parsed) {
    discard(kShortText, gvsp::kExtendedHeaderSize, datagram.size());
    return Outcome::Continue;
  }
  if (parsed->blockId == 0) return Outcome::Continue;  // a test packet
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

  if (p.blockId != a.block) {
    // A late or resent packet of an older image is never used: it would mix two images.
    // Only a leader before anything of this attempt came may go back (a camera that
    // started counting anew).
    const bool leader = p.format == gvsp::kFormatLeader;
    if (!isNewer(p.blockId, a.block) && !(leader && !a.anyPacket)) return Outcome::Continue;
    if (leader) {
      startBlock(a, p.blockId);
    } else {
      missedLeader(a, p.blockId, id);
      return Outcome::Continue;
    }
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

  if (p.format == gvsp::kFormatPayload) {
    // A packet counts only when it brings at least its share of the image, and gives only
    // its share: the last packet of a camera that sends whole packets carries padding behind
    // the image (no packet can be longer than the packet size: the slot bounds the datagram).
    // The length is checked before a byte reaches the caller's buffer.
    const std::uint64_t offset = std::uint64_t{id - 1} * payload_;
    std::uint64_t size = payload_;
    if (id == n && setup_.imageSize % payload_ != 0) size = setup_.imageSize % payload_;
    if (p.payload.size() < size || offset + size > buffer.length) {
      discard("[IMAG] Discarded payload packet shorter than its share: %d, recv length: %d",
              static_cast<std::size_t>(size), p.payload.size());
      return Outcome::Continue;
    }
    std::memcpy(static_cast<std::uint8_t*>(buffer.data) + offset, p.payload.data(), size);
    if (states_[id] != kPacketReceived) ++a.payloadReceived;
  }
  a.anyPacket = true;
  a.lastId = id;
  a.highestId = std::max(a.highestId, slot);
  states_[slot] = kPacketReceived;
  ++a.counter;

  Outcome o = Outcome::Continue;
  if (p.format == gvsp::kFormatLeader) {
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

// Nothing received for the block before counts for the new one: its states, counter and
// copied packets start from none.
void ImageReceiver::startBlock(Attempt& a, std::uint64_t block) {
  std::fill(states_.begin(), states_.end(), std::uint16_t{0});
  a.counter = 0;
  a.payloadReceived = 0;
  a.status = bs::kInProgress;
  a.block = block;
  a.highestId = 0;
  a.pace.restart();
}

// A payload packet or trailer of a newer block than the current one: the new block becomes
// current and what came before its packet is asked for again; the packet itself is not used.
void ImageReceiver::missedLeader(Attempt& a, std::uint64_t block, std::uint32_t id) {
  resend_.resetBlock(block);
  if (id == 1) {
    log_printf(0x8, logHandle_, "[IMAG] missed Leader: starting with first packet, block_id new: %d, old: %d",
               static_cast<int>(block), static_cast<int>(a.block));
  } else {
    resend_.requestRange(block, 0, id - 1);
    log_printf(0x8, logHandle_, "[IMAG] missed Leader: Resend packet interval [0; %d], block_id new: %d, old: %d",
               static_cast<int>(id - 1), static_cast<int>(block), static_cast<int>(a.block));
  }
  startBlock(a, block);
  a.deadline = Clock::now() + kLeaderDeadline;
  a.anyPacket = true;
}

void ImageReceiver::discard(const char* format, std::size_t expected, std::size_t length) {
  discarded_.fetch_add(1, std::memory_order_relaxed);
  ++discardedInBuffer_;
  log_printf(0x8, logHandle_, format, static_cast<int>(expected), static_cast<int>(length));
}

}  // namespace wek::gvlink
