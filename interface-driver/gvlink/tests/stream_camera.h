// An emulated camera wired for image reception in the tests: its stream channel registers
// set through plain GVCP writes, images asked for by plain telegrams (each answered before
// the image thread looks at the request), lost packets asked for by plain PACKETRESEND.
#pragma once

#include <arpa/inet.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "emulated_camera.h"
#include "gvcp_client.h"
#include "image_request.h"
#include "resend_ctrl.h"
#include "wek/gige_camera/bootstrap_registers.h"
#include "wek/gige_camera/gvsp.h"
#include "wek/gige_camera/telegram.h"

namespace wek::gvlink::test {

using gige::test::UdpPeer;

inline constexpr std::uint32_t kNoAnswer = 0xA0320005;
inline constexpr char kHostIp[] = "192.0.2.1";

class TelegramRequester : public ImageRequester {
 public:
  TelegramRequester(const std::string& adapter, std::string ip) : peer_(adapter), ip_(std::move(ip)) {}

  // Tells the camera that this host asks for every image (it then sends none unasked).
  bool holdAccess() {
    std::vector<std::uint8_t> p(2, 0);
    gige::storeLe16(&p[0], 12000);
    peer_.sendTo(ip_, gige::kTelegramPort, gige::buildTelegram(gige::telegram_code::kSetAccessTime, p));
    return !peer_.receive(1, 1000).empty();
  }

  void post(const ImageRequest& r) override {
    posts.fetch_add(1);
    std::vector<std::uint8_t> bytes;
    std::uint16_t code = gige::telegram_code::kRequestImage;
    if (r.first != 0) {
      code = gige::telegram_code::kReadImages;
      std::vector<std::uint8_t> p(10, 0);
      gige::storeLe16(&p[0], r.segment);
      gige::storeLe32(&p[2], static_cast<std::uint32_t>(r.first));
      gige::storeLe32(&p[6], static_cast<std::uint32_t>(r.last));
      bytes = gige::buildTelegram(code, p);
    } else {
      bytes = gige::buildTelegram(code, {});
    }
    peer_.sendTo(ip_, gige::kTelegramPort, bytes);
    std::uint32_t error = kNoAnswer;
    RequestState s = RequestState::Failed;
    for (auto& a : peer_.receive(1, 1000)) {
      auto t = gige::parseTelegram(a.bytes);
      if (!t) continue;
      s = RequestState::Answered;
      if (t->code == code + gige::kTelegramAnswerFlag) error = 0;
      else error = t->payload.size() >= 4 ? gige::loadLe32(t->payload.data()) : kNoAnswer;
    }
    std::lock_guard<std::mutex> g(m_);
    state_ = s;
    error_ = error;
  }
  RequestState state(std::uint32_t& error) override {
    std::lock_guard<std::mutex> g(m_);
    error = error_;
    return state_;
  }
  std::uint32_t takeResult(std::chrono::milliseconds, std::uint32_t) override {
    std::lock_guard<std::mutex> g(m_);
    state_ = RequestState::Idle;
    return error_;
  }

  std::atomic<int> posts{0};

 private:
  UdpPeer peer_;
  std::string ip_;
  std::mutex m_;
  RequestState state_ = RequestState::Idle;
  std::uint32_t error_ = 0;
};

class GvcpResender : public PacketResender {
 public:
  GvcpResender(const std::string& adapter, std::string ip, bool extendedIds)
      : peer_(adapter), ip_(std::move(ip)), extended_(extendedIds) {}
  void packetResend(std::uint64_t block, std::uint32_t first, std::uint32_t last) override {
    requested.fetch_add(last - first + 1);
    std::uint16_t id = static_cast<std::uint16_t>(++requestId_ == 0 ? ++requestId_ : requestId_);
    peer_.sendTo(ip_, gige::kGvcpPort, gige::buildPacketResend({0, block, first, last, extended_}, id));
  }
  std::atomic<std::uint64_t> requested{0};

 private:
  UdpPeer peer_;
  std::string ip_;
  bool extended_;
  std::uint16_t requestId_ = 0;
};

// Writes the registers that point the camera's stream at `port` on the host; the camera's
// stream source port, or 0 when a write failed.
inline std::uint16_t pointStreamAt(UdpPeer& control, const std::string& ip, std::uint32_t hostIp,
                                   std::uint16_t port, std::uint32_t packetSize) {
  namespace reg = gige::reg;
  const std::uint32_t sc = reg::kStreamChannelBase;
  std::uint16_t id = 100;
  auto write = [&](std::uint32_t address, std::uint32_t value) {
    auto ack = gige::test::transact(control, ip, gige::gvcp_cmd::kWriteReg, gige::test::be32({address, value}), ++id);
    return ack.size() >= 8 && gige::loadBe16(&ack[0]) == 0;
  };
  if (!write(sc + reg::kScDestination, hostIp) || !write(sc + reg::kScPort, port) ||
      !write(sc + reg::kScPacketSize, packetSize))
    return 0;
  auto ack = gige::test::transact(control, ip, gige::gvcp_cmd::kReadReg, gige::test::be32({sc + reg::kScSourcePort}), ++id);
  return ack.size() == 12 ? static_cast<std::uint16_t>(gige::loadBe32(&ack[8])) : 0;
}

// The emulator's picture for a seed: 16-bit pixels x + 3 y + 7 seed, little-endian.
inline std::vector<std::uint8_t> emulatedPixels(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  std::vector<std::uint8_t> p(std::size_t{width} * height * 2);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t v = x + 3 * y + 7 * seed;
      p[(std::size_t{y} * width + x) * 2] = static_cast<std::uint8_t>(v);
      p[(std::size_t{y} * width + x) * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  return p;
}

}  // namespace wek::gvlink::test
