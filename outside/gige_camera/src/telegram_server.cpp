/*
 * Answers telegram commands for the emulated camera. handle parses a datagram and applies the
 * configured telegram faults. answer then calls serve, which handles the commands it knows, keeps
 * some settings in this object and hands others back through TelegramOutcome for the caller to
 * apply. Unknown codes go to settings_. The outcome can hold several answers in order (fault
 * extras first, then the real answer), an answer delay, and image seeds to send.
 */
#include "telegram_server.h"

#include "wek/gige_camera/telegram.h"
#include "wek/gige_camera/wire_bytes.h"

namespace wek::gige {

namespace tc = telegram_code;

TelegramServer::TelegramServer(const CameraConfig& config) : config_(config), settings_(config) {}

std::vector<uint8_t> TelegramServer::transferModeBytes(const TelegramContext& ctx) const {
  std::vector<uint8_t> p(28, 0);
  // A transmit width or height of 0 means the full current size, and widthWords of 0 falls back to
  // the transmit width.
  uint16_t txw = mode_.txWidth ? mode_.txWidth : static_cast<uint16_t>(ctx.width);
  uint16_t txh = mode_.txHeight ? mode_.txHeight : static_cast<uint16_t>(ctx.height);
  storeLe16(&p[0], mode_.mode);
  storeLe16(&p[2], static_cast<uint16_t>(ctx.width));
  storeLe16(&p[4], static_cast<uint16_t>(ctx.height));
  storeLe16(&p[6], txw);
  storeLe16(&p[8], txh);
  storeLe16(&p[10], mode_.widthWords ? mode_.widthWords : txw);
  // The 16 parameter bytes stored by kSetTransferMode go back at offsets 12 to 27.
  std::copy(mode_.params.begin(), mode_.params.end(), p.begin() + 12);
  return p;
}

std::optional<std::vector<uint8_t>> TelegramServer::serve(uint16_t code, std::span<const uint8_t> p,
                                                          const TelegramContext& ctx, TelegramOutcome& out,
                                                          uint32_t& error) {
  // Every command that calls need and gets too few payload bytes fails with kWrongParameter.
  auto need = [&](size_t n) {
    if (p.size() >= n) return true;
    error = telegram_error::kWrongParameter;
    return false;
  };
  auto u32 = [](uint32_t v) {
    std::vector<uint8_t> b(4);
    storeLe32(b.data(), v);
    return b;
  };
  auto u16 = [](uint16_t v) {
    std::vector<uint8_t> b(2);
    storeLe16(b.data(), v);
    return b;
  };
  switch (code) {
    case tc::kSetAccessTime:
      if (!need(2)) return std::nullopt;
      accessTimeMs_ = loadLe16(&p[0]);
      // The host control port is optional; a 2-byte payload changes only the access time.
      if (p.size() >= 4) hostControlPort_ = loadLe16(&p[2]);
      return std::vector<uint8_t>{};
    case tc::kSetStreamPort:
      if (!need(2)) return std::nullopt;
      // The stream port, pixel format, packet size and packet delay are not stored here; the
      // caller applies them from the outcome.
      out.setStreamPort = loadLe16(&p[0]);
      return std::vector<uint8_t>{};
    case tc::kSetPixelFormat:
      if (!need(4)) return std::nullopt;
      out.setPixelFormat = loadLe32(&p[0]);
      return std::vector<uint8_t>{};
    case tc::kSetPacketSize:
      if (!need(2)) return std::nullopt;
      out.setPacketPayload = loadLe16(&p[0]);
      return std::vector<uint8_t>{};
    case tc::kSetPacketDelay:
      if (!need(4)) return std::nullopt;
      out.setPacketDelay = loadLe32(&p[0]);
      return std::vector<uint8_t>{};
    case tc::kSetBurstMode:
      if (!need(1)) return std::nullopt;
      burstMode_ = p[0];
      return std::vector<uint8_t>{};
    case tc::kSetHeartbeat:
      if (!need(4)) return std::nullopt;
      heartbeatMs_ = loadLe32(&p[0]);
      return std::vector<uint8_t>{};
    case tc::kGetPacketDelay: return u32(ctx.packetDelay);
    case tc::kGetPixelFormat: return u32(ctx.pixelFormat);
    case tc::kSetLinkConfig:
      if (!need(7)) return std::nullopt;
      linkClock_ = loadLe32(&p[0]);
      linkL_ = p[4];
      linkD_ = p[5];
      linkT_ = p[6];
      // The set command answers like the get command, echoing the new link settings.
      [[fallthrough]];
    case tc::kGetLinkConfig: {
      std::vector<uint8_t> b = u32(linkClock_);
      b.insert(b.end(), {linkL_, linkD_, linkT_});
      return b;
    }
    case tc::kSetTransferMode: {
      if (!need(28)) return std::nullopt;
      TransferMode m;
      m.mode = loadLe16(&p[0]);
      uint16_t w = loadLe16(&p[2]), h = loadLe16(&p[4]);
      m.txWidth = loadLe16(&p[6]);
      m.txHeight = loadLe16(&p[8]);
      m.widthWords = loadLe16(&p[10]);
      std::copy(p.begin() + 12, p.begin() + 28, m.params.begin());
      // On a bad size, mode_ stays as it was and no new size is reported.
      if (w == 0 || h == 0 || w > config_.widthMax || h > config_.heightMax) {
        error = telegram_error::kWrongParameter;
        return std::nullopt;
      }
      mode_ = m;
      out.setWidth = w;
      out.setHeight = h;
      // ctx still holds the old size, so the answer is built from a copy that has the new width
      // and height.
      TelegramContext now = ctx;
      now.width = w;
      now.height = h;
      return transferModeBytes(now);
    }
    case tc::kGetTransferMode: return transferModeBytes(ctx);
    case tc::kGetMetadataMode: return std::vector<uint8_t>(10, 0);
    case tc::kGetDoubleImageMode: return u16(0);
    case tc::kGetActiveSegment: return u16(1);
    case tc::kGetSizes: {
      std::vector<uint8_t> b(18, 0);
      storeLe16(&b[10], 1);
      storeLe16(&b[12], 1);
      storeLe16(&b[14], static_cast<uint16_t>(ctx.width));
      storeLe16(&b[16], static_cast<uint16_t>(ctx.height));
      return b;
    }
    case tc::kRequestImage:
      // Each request gets a new seed, so live images always differ.
      out.images.push_back(liveSeed_++);
      return std::vector<uint8_t>{};
    case tc::kReadImages: {
      if (!need(10)) return std::nullopt;
      // The first two payload bytes are not read; image numbers run from 1 to ramImages.
      uint32_t first = loadLe32(&p[2]), last = loadLe32(&p[6]);
      if (first == 0 || last < first || last > config_.ramImages) {
        error = telegram_error::kNoImage;
        return std::nullopt;
      }
      // Camera RAM holds a fixed sequence: image i always has the same content.
      for (uint32_t i = first; i <= last; ++i) out.images.push_back(0x10000 + i);
      return std::vector<uint8_t>{};
    }
    default: {
      auto answer = settings_.serve(code, p, ctx, out, error);
      // If settings_ fails without setting an error, the code was not recognised there either.
      if (!answer && error == 0) error = telegram_error::kUnknownCommand;
      return answer;
    }
  }
}

void TelegramServer::spoil(std::vector<uint8_t>& answer, uint32_t how) {
  // Answers shorter than a minimal telegram are left as they are. Mode 1 breaks the checksum, mode
  // 2 claims 4 bytes more than are sent, mode 3 cuts the answer to 3 bytes, and any other value
  // does nothing.
  if (answer.size() < kTelegramMinSize) return;
  switch (how) {
    case 1: answer.back() = static_cast<uint8_t>(answer.back() + 1); break;
    case 2: storeLe16(&answer[2], static_cast<uint16_t>(answer.size() + 4)); break;
    case 3: answer.resize(3); break;
    default: break;
  }
}

TelegramOutcome TelegramServer::handle(std::span<const uint8_t> datagram, const TelegramContext& ctx) {
  TelegramOutcome out;
  const TelegramFaults& f = config_.telegramFaults;
  if (f.silent) return out;
  auto t = parseTelegram(datagram);
  if (!t) {
    // A telegram with a wrong length or checksum gets an error answer when its code can be read.
    if (datagram.size() >= 2) out.answers.push_back(buildTelegramError(loadLe16(&datagram[0]), telegram_error::kWrongParameter));
    return out;
  }
  if (f.silentCodes.count(t->code)) return out;
  // When faultCodes is not empty, it limits every fault below to the listed codes; other codes get
  // a normal answer.
  if (!f.faultCodes.empty() && !f.faultCodes.count(t->code)) return answer(*t, ctx, out, 0);
  out.answerDelayMs = f.lateMs;
  if (f.asyncBeforeAnswer) {
    uint8_t bytes[4];
    // The extra telegram sent before the answer reports width × height × 2 bytes, e.g. 1000 × 1000
    // × 2 = 2000000.
    storeLe32(bytes, ctx.width * ctx.height * 2);
    out.answers.push_back(buildTelegram(tc::kImageTransferDone, bytes));
  }
  // The extra answer with code + 1 comes before the real answer or the error below.
  if (f.wrongCode) out.answers.push_back(buildTelegram(static_cast<uint16_t>(t->code + 1 + kTelegramAnswerFlag), {}));
  if (f.swappedError) {
    out.answers.push_back(buildSwappedTelegramError(t->code, telegram_error::kUnknownCommand));
    return out;
  }
  if (f.errorCode != 0) {
    out.answers.push_back(buildTelegramError(t->code, f.errorCode));
    return out;
  }
  return answer(*t, ctx, out, f.malformed);
}

TelegramOutcome TelegramServer::answer(const Telegram& t, const TelegramContext& ctx, TelegramOutcome& out,
                                       uint32_t malformed) {
  uint32_t error = 0;
  auto payload = serve(t.code, t.payload, ctx, out, error);
  if (payload) out.answers.push_back(buildTelegram(static_cast<uint16_t>(t.code + kTelegramAnswerFlag), *payload));
  else out.answers.push_back(buildTelegramError(t.code, error));
  // Only the last answer is spoiled, so the fault extras added before it stay well-formed, while
  // error answers are spoiled too.
  spoil(out.answers.back(), malformed);
  return out;
}

}  // namespace wek::gige
