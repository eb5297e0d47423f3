/*
 * Exchanges command telegrams with an older-generation camera over one connected UDP socket.
 * controlCommand checks a request, takes the timed telegram lock, fixes the checksum and hands the
 * request to exchange. exchange resends on timeout, skips transfer-end messages and other codes,
 * and passes the answer to judge. openTelegramChannel sends the set-up telegrams in order and
 * starts a request thread. Image requests pass through one slot under requestMutex_:
 * postImageRequest fills it, the thread serves it under the telegram lock, and waitImageAnswer or
 * imageRequestState read the result.
 */
#include "telegram_channel.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "gvcp.h"
#include "telegram.h"
#include "wek/logging/logging.h"

namespace wek::gvlink {
namespace {

using Clock = std::chrono::steady_clock;
namespace tg = telegram;

// Log masks: kFail for failures, kDetail for warnings and progress lines.
constexpr std::uint32_t kFail = 0x1;
constexpr std::uint32_t kDetail = 0x4;

// Never negative: a deadline that has already passed gives a wait of 0.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// These codes only add a log line in controlCommand; the exchange itself runs the same for them.
bool isReboot(std::uint16_t code) {
  for (std::uint16_t reboot : {0x1704, 0x1804, 0x0417, 0x0418})
    if (code == reboot) return true;
  return false;
}

// The two unsolicited transfer-end messages. receiveFromCamera logs and drops them wherever they
// arrive.
bool isAsync(std::uint16_t code) { return code == tg::kImageTransferDone || code == tg::kImageTransferFailed; }

// For command 0x0D1F the accepted codes are 0x0D9F (answer), 0x0DDF (error) and 0x1FCD, which is
// the byte-swapped code 0x1F0D plus 0xC0.
bool isAnswerTo(std::uint16_t code, std::uint16_t command) {
  return code == static_cast<std::uint16_t>(command + tg::kAnswer) ||
         code == static_cast<std::uint16_t>(command + tg::kError) ||
         code == static_cast<std::uint16_t>(tg::swapped(command) + tg::kError);
}

}  // namespace

TelegramChannel::TelegramChannel(std::shared_ptr<const DeviceInfo> info, std::uint16_t remotePort)
    : UdpSocket(info->adapterAddress, 0, info->deviceAddress, remotePort, info->key), info_(std::move(info)) {
  // A failed connect throws SocketException, so a constructed channel has always passed
  // connectRemote.
  if (!connectRemote()) throw SocketException("connect to the device failed.");
  logConnection("TelegramChannel");
}

TelegramChannel::~TelegramChannel() {
  const std::uint64_t lh = logHandle();
  requestStop_ = true;
  if (request_.joinable()) {
    log_printf(kDetail, lh, "TelegramChannel::closeTelegramChannel : joining RequestThread ...");
    {
      // Taking and releasing the request mutex after setting requestStop_ means the thread is
      // either already waiting or will see the flag before it waits, so the notify below cannot be
      // lost.
      std::lock_guard<std::mutex> guard(requestMutex_);
    }
    requestPosted_.notify_all();
    request_.join();
  }
  // Joining first means no request of the thread is in flight here. For an older camera the access
  // time is set to 0 unless keepAccess_ is set; a failure is only logged.
  if (gvcp::olderGeneration(info_->version) && !keepAccess_) {
    if (const std::uint32_t r = setAccessTime(0, 0)) log_printf(0x2, lh, "Device::close: Set_WEKAccessTime failed 0x%x", r);
  }
  log_printf(0x20, lh, "TelegramChannel: Destructor.");
}

// tries is decremented through the reference, so the caller learns how many remain. With 3 tries,
// a lock taken at once leaves 2, and one taken on the third attempt leaves 0. Each attempt waits
// up to commandTimeoutMs_.
bool TelegramChannel::lockTelegram(int& tries, const char* who) {
  const std::uint64_t lh = logHandle();
  while (tries > 0) {
    --tries;
    if (telegramLock_.try_lock_for(std::chrono::milliseconds(commandTimeoutMs_.load()))) return true;
    if (tries > 0)
      log_printf(kDetail, lh, "[WARNING] %s: Timeout waiting for Mutex (%dms), retry: %d", who,
                 static_cast<int>(commandTimeoutMs_.load()), tries);
  }
  log_printf(kFail, lh, "%s: Timeout waiting for Mutex (%dms), retry: %d", who, static_cast<int>(commandTimeoutMs_.load()),
             0);
  return false;
}

// Returns 0, a camera error code from an error answer, or one of the kTelegram codes. out receives
// the answer or a 9-byte error telegram.
std::uint32_t TelegramChannel::controlCommand(const void* in, std::uint32_t sizeIn, void* out, std::uint32_t sizeOut,
                                              int tries) {
  const std::uint64_t lh = logHandle();
  const auto* request = static_cast<const std::uint8_t*>(in);
  // The request must be a whole telegram of kMinSize to kMaxRequestSize bytes. Its own length
  // field is checked next against the same range and against sizeIn.
  if (!in || !out || sizeIn < tg::kMinSize || sizeIn > tg::kMaxRequestSize) {
    log_printf(kFail, lh, "Control_Command: wrong value size_in %d", static_cast<int>(sizeIn));
    return kTelegramBadArguments;
  }
  const std::uint16_t command = tg::getU16(request);
  const std::uint16_t length = tg::getU16(request + 2);
  if (command == 0) {
    log_printf(kFail, lh, "Control_Command: wrong value command in 0x0");
    return kTelegramBadArguments;
  }
  if (length < tg::kMinSize || length > tg::kMaxRequestSize || length > sizeIn) {
    log_printf(kFail, lh, "Control_Command: wrong value command size %d, size_in %d", length, static_cast<int>(sizeIn));
    return kTelegramBadArguments;
  }
  // out must hold between kMinSize and kMaxResponseSize bytes; judge copies at most that many.
  if (sizeOut < tg::kMinSize || sizeOut > tg::kMaxResponseSize) {
    log_printf(kFail, lh, "Control_Command: wrong value size_out %d", static_cast<int>(sizeOut));
    return kTelegramBadArguments;
  }
  if (!lockTelegram(tries, "Control_Command")) return kTelegramLockTimeout;
  // adopt_lock hands the lock taken by lockTelegram to this guard, so every return below releases
  // it.
  std::lock_guard<TimedLock> held(telegramLock_, std::adopt_lock);
  if (isReboot(command)) log_printf(kDetail, lh, "Control_Command: Reboot Message occured - wait if camera is closed!");
  std::uint8_t telegram[tg::kMaxResponseSize] = {};
  // Only length bytes of the request are sent, whatever sizeIn says, and the work is done on a
  // copy, so the caller's buffer is not touched.
  std::memcpy(telegram, request, length);
  // The checksum byte is always recomputed, so the caller may leave it 0.
  telegram[length - 1] = tg::checksum(std::span<const std::uint8_t>(telegram, length - 1u));
  // A request goes out at least once, even when taking the lock used up the tries.
  return exchange(telegram, length, static_cast<std::uint8_t*>(out), sizeOut, std::max(tries, 1), true);
}

// response is the zero-filled 512-byte receive buffer, so the byte count at offset 4 reads zeros
// for any bytes a short message lacks.
void TelegramChannel::logAsync(const std::uint8_t* response, const char* prefix) {
  const std::uint64_t lh = logHandle();
  const bool done = tg::getU16(response) == tg::kImageTransferDone;
  log_printf(kDetail, lh, "TelegramChannel::%s async IMAGE_TRANSFER_DONE_MSG received: %s", prefix, done ? "OK" : "ERROR");
  if (done)
    log_printf(0x40, lh, "TelegramChannel::%s transferred image bytes by camera: %d", prefix,
               static_cast<int>(tg::getU32(response + 4)));
  else
    log_printf(kDetail, lh, "TelegramChannel::%s transfer image byte unknown.", prefix);
}

// Returns false for a socket error, a datagram from another sender, or a transfer-end message.
// Both callers treat false as nothing to judge and keep waiting until their deadline.
bool TelegramChannel::receiveFromCamera(std::span<std::uint8_t> response, Received& got, std::uint16_t& code,
                                        const char* asyncPrefix) {
  // Zeroing first keeps bytes of an earlier, longer datagram from showing through a shorter one.
  std::fill(response.begin(), response.end(), std::uint8_t{0});
  if (!receive(response, got)) {
    log_printf(kFail, logHandle(), "UdpSocket::recvPkt : Socket Error.");
    return false;
  }
  if (!fromRemote(got)) return false;
  // A datagram under 2 bytes gets code 0.
  code = got.length >= 2 ? tg::getU16(response.data()) : 0;
  // A transfer-end code in a datagram under 4 bytes is not dropped here; it reaches the caller as
  // an unexpected code.
  if (isAsync(code) && got.length >= 4) {
    logAsync(response.data(), asyncPrefix);
    return false;
  }
  return true;
}

// Sends the telegram up to sends times. Each send opens a new deadline of commandTimeoutMs_. A
// timeout sends again, and once all sends are used it returns kTelegramNoAnswer, so with sends 2
// and a 200 ms timeout a silent camera costs about 400 ms. Datagrams that are no answer are logged
// and skipped without extending the wait.
std::uint32_t TelegramChannel::exchange(const std::uint8_t* telegram, std::uint16_t length, std::uint8_t* out,
                                        std::uint32_t sizeOut, int sends, bool lastIsAnswer) {
  const std::uint64_t lh = logHandle();
  const std::uint16_t command = tg::getU16(telegram);
  std::uint8_t response[tg::kMaxResponseSize];
  int sent = 0;
  bool sendDue = true;
  bool wrongSeen = false;
  Clock::time_point deadline{};
  for (;;) {
    if (sendDue) {
      // The count is checked before each send, so the last send still gets its full deadline.
      if (sent >= sends) {
        log_printf(kFail, lh, "Control_Command: no answer on command 0x%x", command);
        return kTelegramNoAnswer;
      }
      ++sent;
      if (!send(std::span<const std::uint8_t>(telegram, length))) {
        log_printf(kFail, lh, "UdpSocket::sendPkt: Socket Error 0x%x", errno);
        log_printf(kFail, lh, "Control_Command: Socket send error command 0x%x", command);
        return kTelegramSocketError;
      }
      // One wait per send: datagrams that are no answer do not extend it.
      deadline = Clock::now() + std::chrono::milliseconds(commandTimeoutMs_.load());
      sendDue = false;
    }
    const int w = waitForData(remainingMs(deadline));
    if (w < 0) {
      log_printf(kFail, lh, "Control_Command: Socket select error command 0x%x", command);
      return kTelegramSocketError;
    }
    if (w == 0) {
      sendDue = true;
      continue;
    }
    Received got;
    std::uint16_t code = 0;
    if (!receiveFromCamera(response, got, code, "Control_Command:")) continue;
    if (isAnswerTo(code, command)) {
      // wrongSeen only adds the log line below when a matching answer follows wrong ones.
      if (wrongSeen)
        log_printf(kDetail, lh, "[WARNING] Telegram Command: wrong msg_code solved, recv code: 0x%x vs. sent code: 0x%x",
                   code, command);
      return judge(command, response, got.length, out, sizeOut);
    }
    log_printf(kDetail, lh, "[WARNING] Telegram Command: received wrong msg_code 0x%x vs. sent code: 0x%x", code, command);
    wrongSeen = true;
    // With lastIsAnswer, the first datagram with a foreign code after the final send goes to judge
    // instead of the loop waiting out the deadline. judge then reports a wrong response, or a size
    // or checksum error.
    if (lastIsAnswer && sent >= sends) return judge(command, response, got.length, out, sizeOut);
  }
}

// The checks run in a fixed order: the length field against the bytes received, then the checksum,
// then the code. A positive answer must be exactly length bytes long. An error answer needs at
// least kErrorSize bytes and returns the camera's 32-bit error from offset 4. Any other code
// clears the socket and returns kTelegramWrongResponse.
std::uint32_t TelegramChannel::judge(std::uint16_t command, const std::uint8_t* response, std::size_t received,
                                     std::uint8_t* out, std::uint32_t sizeOut) {
  const std::uint64_t lh = logHandle();
  // received may report more than the 512-byte buffer holds; only the stored bytes are looked at.
  const std::size_t stored = std::min(received, tg::kMaxResponseSize);
  // Fewer than 4 bytes give a length of 0, which fails the size check. A length field of 20 with 9
  // bytes stored returns kTelegramBadChecksum instead of reading a checksum at byte 19.
  const std::uint16_t length = stored >= 4 ? tg::getU16(response + 2) : 0;
  // The length field is checked against what really arrived before the checksum it
  // points at is read.
  if (length < tg::kMinSize || length > stored) {
    log_printf(kFail, lh, "checksum size error is %d, expected %d", length, static_cast<int>(stored));
    return kTelegramBadChecksum;
  }
  const std::uint8_t expected = tg::checksum(std::span<const std::uint8_t>(response, length - 1u));
  if (response[length - 1] != expected) {
    log_printf(kFail, lh, "checksum data error is 0x%x, expected 0x%x", response[length - 1], expected);
    return kTelegramBadChecksum;
  }
  const std::uint16_t code = tg::getU16(response);
  if (code == static_cast<std::uint16_t>(command + tg::kAnswer)) {
    // Bytes past the telegram's own length make a positive answer wrong.
    if (length != received) {
      log_printf(kFail, lh, "Control_Command: com 0x%x -- read_bytes %d does not match msg_size %d", command,
                 static_cast<int>(received), length);
      return kTelegramWrongResponse;
    }
    // The copy happens even when out is too small, so the caller then gets kTelegramOutputTooSmall
    // with a truncated answer in out.
    std::memcpy(out, response, std::min<std::size_t>(sizeOut, length));
    if (sizeOut > length)
      log_printf(kDetail, lh, "TelegramChannel::Control_Command: Provided size_out %d bigger than received telegram length %d",
                 static_cast<int>(sizeOut), length);
    if (sizeOut < length) {
      log_printf(kFail, lh, "TelegramChannel::Control_Command: Provided size_out %d smaller than received telegram length %d",
                 static_cast<int>(sizeOut), length);
      return kTelegramOutputTooSmall;
    }
    return 0;
  }
  const bool plainError = code == static_cast<std::uint16_t>(command + tg::kError);
  const bool swappedError = code == static_cast<std::uint16_t>(tg::swapped(command) + tg::kError);
  // A short error answer is reported as a size error, like a bad length field above.
  if ((plainError || swappedError) && length < tg::kErrorSize) {
    log_printf(kFail, lh, "checksum size error is %d, expected %d", length, static_cast<int>(tg::kErrorSize));
    return kTelegramBadChecksum;
  }
  if (plainError) {
    const std::uint32_t error = tg::getU32(response + 4);
    // out is zeroed first, so the bytes past the 9-byte error telegram are 0.
    std::memset(out, 0, sizeOut);
    std::memcpy(out, response, std::min<std::size_t>(sizeOut, tg::kErrorSize));
    // An error with every bit of this mask set is logged under mask 0x20 instead of kFail; the
    // error is returned either way.
    const bool notSupported = (error & 0x80001020) == 0x80001020;
    log_printf(notSupported ? 0x20 : kFail, lh, "Control_Command: RESPONSE_ERROR_CODE: 0x%x (0x%x)", command, error);
    return error;
  }
  if (swappedError) {
    // Handed on in the caller's byte order: an error response of the command sent.
    const std::uint32_t error = tg::getU32(response + 4);
    // The rebuilt telegram is the error answer to the command as sent: code plus 0xC0, length 9,
    // the error, and a fresh checksum. Callers therefore never see the swapped form.
    std::uint8_t fixed[tg::kErrorSize] = {};
    tg::putU16(fixed, static_cast<std::uint16_t>(command + tg::kError));
    tg::putU16(fixed + 2, tg::kErrorSize);
    tg::putU32(fixed + 4, error);
    fixed[8] = tg::checksum(std::span<const std::uint8_t>(fixed, 8));
    std::memset(out, 0, sizeOut);
    std::memcpy(out, fixed, std::min<std::size_t>(sizeOut, tg::kErrorSize));
    if ((error & 0x80001020) == 0x80001020)
      log_printf(0x10000, lh, "Control_Command: SWAP RESPONSE_ERROR_CODE: 0x%x (0x%x)=FIRMWARE_NOT_SUPPORTED", command,
                 error);
    else
      log_printf(kFail, lh, "Control_Command: SWAP RESPONSE_ERROR_CODE: 0x%x (0x%x)", command, error);
    return error;
  }
  log_printf(kFail, lh, "Control_Command: Wrong response Expected: 0x%x, Got: 0x%x",
             static_cast<std::uint16_t>(command + tg::kAnswer), code);
  clearSocket(tg::kMaxResponseSize);
  return kTelegramWrongResponse;
}

// For set-up commands whose answer is bare. out holds only kMinSize bytes, so an answer that
// carries data returns kTelegramOutputTooSmall.
std::uint32_t TelegramChannel::setup(std::uint16_t code, std::span<const std::uint8_t> payload, int tries) {
  const auto telegram = tg::build(code, payload);
  std::uint8_t answer[tg::kMinSize] = {};
  return controlCommand(telegram.data(), static_cast<std::uint32_t>(telegram.size()), answer, sizeof answer, tries);
}

// The 4-byte form carries the time and the host port. If the camera refuses it, the 2-byte form
// with the time alone is tried, and the second result is the one returned. accessTimeSet_ becomes
// true only for kAccessTimeMs and false only for 0; any other time leaves it as it was.
std::uint32_t TelegramChannel::setAccessTime(std::uint16_t ms, std::uint16_t hostPort) {
  std::uint8_t payload[4];
  tg::putU16(payload, ms);
  tg::putU16(payload + 2, hostPort);
  std::uint32_t result = setup(tg::code::kSetAccessTime, payload);
  if (result != 0) result = setup(tg::code::kSetAccessTime, std::span<const std::uint8_t>(payload, 2));
  if (result != 0) {
    log_printf(kDetail, logHandle(), "TelegramChannel::Set_WEKAccessTime: failed 0x%x, com 0x%x", result,
               tg::code::kSetAccessTime);
    return result;
  }
  if (ms == kAccessTimeMs) accessTimeSet_ = true;
  if (ms == 0) accessTimeSet_ = false;
  return 0;
}

// Reads the 12-byte link configuration and writes it back with bit 0x04 of byte 8 set and byte 9
// set to 1; bytes 4 to 7 and byte 10 keep their values. It then reads the configuration again, and
// only that read decides the result. If the first read fails, config stays zero, so the write
// carries zeros apart from those two bytes.
std::uint32_t TelegramChannel::linkHandshake() {
  const std::uint64_t lh = logHandle();
  const auto read = [&](std::uint8_t (&answer)[12]) {
    const auto telegram = tg::build(tg::code::kGetLinkConfig, {});
    return controlCommand(telegram.data(), static_cast<std::uint32_t>(telegram.size()), answer, sizeof answer,
                          kCommandTries);
  };
  std::uint8_t config[12] = {};
  if (read(config) != 0) log_printf(kFail, lh, "TelegramChannel::InitHandshake: GetClConfResp failed.");
  log_printf(kDetail, lh, "TelegramChannel::InitHandshake: Set Cl 1*16 Mode!");
  std::uint8_t payload[7];
  std::memcpy(payload, config + 4, 4);
  payload[4] = static_cast<std::uint8_t>(config[8] | 0x04);
  payload[5] = 1;
  payload[6] = config[10];
  const auto write = tg::build(tg::code::kSetLinkConfig, payload);
  std::uint8_t written[12] = {};
  if (controlCommand(write.data(), static_cast<std::uint32_t>(write.size()), written, sizeof written, kCommandTries) != 0)
    log_printf(kFail, lh, "TelegramChannel::InitHandshake: SetClConfResp failed.");
  std::uint8_t now[12] = {};
  const std::uint32_t result = read(now);
  if (result == 0)
    log_printf(0x2, lh, "TelegramChannel::InitHandshake: cl_param F:%dMhz,L:0x%x,D:%d,T:0x%x",
               static_cast<int>(tg::getU32(now + 4) / 1000000), now[8], now[9], now[10]);
  return result;
}

// Sends the set-up telegrams in order and stops at the first failure, returning its error.
// Settings already sent stay in the camera, and the request thread starts only when every step has
// succeeded. A newer camera returns 0 without anything sent.
std::uint32_t TelegramChannel::openTelegramChannel(std::uint16_t controlPort, std::uint16_t streamPort,
                                                   std::uint32_t payloadSize, std::uint32_t packetDelay) {
  const std::uint64_t lh = logHandle();
  if (!gvcp::olderGeneration(info_->version)) {
    log_printf(kFail, lh, "TelegramChannel::openTelegramChannel should not be called by new device!");
    return 0;
  }
  // The access time is set first, with the control port. If a later step fails, it stays set until
  // the destructor releases it, unless keepAccess_ is set.
  std::uint32_t r = setAccessTime(kAccessTimeMs, controlPort);
  if (r != 0) {
    log_printf(kFail, lh, "TelegramChannel::openTelegramChannel : Set_WEKAccessTime failed: 0x%x", r);
    return r;
  }
  log_printf(0x2, lh, "TelegramChannel::openTelegramChannel Set_WEKAccessTime (0x%x, %d) succeed! Start RequestThread ...",
             kAccessTimeMs, controlPort);
  std::uint8_t u16[2], u32[4], zero[1] = {0};
  tg::putU16(u16, streamPort);
  if ((r = setup(tg::code::kSetStreamPort, u16)) != 0) {
    log_printf(kFail, lh, "TelegramChannel::openTelegramChannel : Set_WEKStreamPortNIC failed: 0x%x", r);
    return r;
  }
  tg::putU32(u32, tg::kMono16);
  if ((r = setup(tg::code::kSetPixelFormat, u32)) != 0) {
    log_printf(kFail, lh, "TelegramChannel::openTelegramChannel : Set_WEKPixelFormat failed: 0x%x", r);
    return r;
  }
  // The payload size is cut to 16 bits: 70000 is sent as 4464.
  tg::putU16(u16, static_cast<std::uint16_t>(payloadSize));
  if ((r = setup(tg::code::kSetPacketSize, u16)) != 0) {
    log_printf(kFail, lh, "TelegramChannel::openTelegramChannel : Set_WEKPacketSize failed: 0x%x", r);
    return r;
  }
  tg::putU32(u32, packetDelay);
  if ((r = setup(tg::code::kSetPacketDelay, u32)) != 0) {
    log_printf(kFail, lh, "TelegramChannel::openTelegramChannel : Set_WEKPacketDelay failed: 0x%x", r);
    return r;
  }
  if ((r = setup(tg::code::kSetBurstMode, zero)) != 0) {
    log_printf(kFail, lh, "TelegramChannel::openTelegramChannel : Set_WEKBurstMode failed: 0x%x", r);
    return r;
  }
  if ((r = linkHandshake()) != 0) {
    log_printf(kFail, lh, "TelegramChannel::openTelegramChannel : InitHandshake failed: 0x%x", r);
    return r;
  }
  return startRequestThread() ? 0 : kTelegramSocketError;
}

// In any mode other than standard, zero transfer sizes are refused. In standard mode a zero
// transfer width or height takes the image's value, and the width in words becomes the transfer
// width, so widthWords is not used.
std::uint32_t TelegramChannel::setImageTransferMode(const driver::IMAGE_TRANSFER_MODE_PARAM& mode,
                                                    std::uint16_t widthWords) {
  const std::uint64_t lh = logHandle();
  std::uint16_t txWidth = mode.wTxWidth, txHeight = mode.wTxHeight, words = widthWords;
  if (mode.wMode != driver::IMAGE_TRANSFER_MODE_STANDARD) {
    if (txWidth == 0 || txHeight == 0) {
      log_printf(kFail, lh, "Device::setImageTransferMode: failed: (wTxWidth %d || wTxHeight %d) == 0", txWidth, txHeight);
      return kTelegramWrongTransferMode;
    }
  } else {
    if (txWidth == 0) {
      log_printf(kFail, lh, "TelegramChannel::setImageTransferMode: WARNING IMAGE_TRANSFER_MODE_STANDARD: mode.wTxWidth was 0!");
      txWidth = mode.wImageWidth;
    }
    if (txHeight == 0) {
      log_printf(kFail, lh, "TelegramChannel::setImageTransferMode: WARNING IMAGE_TRANSFER_MODE_STANDARD: mode.wTxHeight was 0!");
      txHeight = mode.wImageHeight;
    }
    words = txWidth;
  }
  // The payload is 28 bytes: six 16-bit fields followed by 16 bytes of wParam, which gives a
  // 33-byte telegram. The answer buffer holds 33 bytes, so a longer answer fails as too small.
  std::uint8_t payload[28] = {};
  tg::putU16(payload, mode.wMode);
  tg::putU16(payload + 2, mode.wImageWidth);
  tg::putU16(payload + 4, mode.wImageHeight);
  tg::putU16(payload + 6, txWidth);
  tg::putU16(payload + 8, txHeight);
  tg::putU16(payload + 10, words);
  std::memcpy(payload + 12, mode.wParam, 16);
  const auto telegram = tg::build(tg::code::kSetTransferMode, payload);
  std::uint8_t answer[33] = {};
  return controlCommand(telegram.data(), static_cast<std::uint32_t>(telegram.size()), answer, sizeof answer, kCommandTries);
}

// mode and widthWords are cleared in every case, so a failed read leaves zeros plus wSize. On
// success the fields come from answer offsets 4 to 14, and wParam from offsets 16 to 31.
std::uint32_t TelegramChannel::getImageTransferMode(driver::IMAGE_TRANSFER_MODE_PARAM& mode, std::uint16_t& widthWords) {
  const auto telegram = tg::build(tg::code::kGetTransferMode, {});
  std::uint8_t answer[33] = {};
  const std::uint32_t r =
      controlCommand(telegram.data(), static_cast<std::uint32_t>(telegram.size()), answer, sizeof answer, kCommandTries);
  std::memset(&mode, 0, sizeof mode);
  widthWords = 0;
  if (r != 0) {
    log_printf(kFail, logHandle(), "Get_Image_Transfer_Mode returned error 0x%x", r);
  } else {
    mode.wMode = tg::getU16(answer + 4);
    mode.wImageWidth = tg::getU16(answer + 6);
    mode.wImageHeight = tg::getU16(answer + 8);
    mode.wTxWidth = tg::getU16(answer + 10);
    mode.wTxHeight = tg::getU16(answer + 12);
    widthWords = tg::getU16(answer + 14);
    std::memcpy(mode.wParam, answer + 16, 16);
  }
  mode.wSize = sizeof mode;
  return r;
}

// ---- request thread ---------------------------------------------------------------------

bool TelegramChannel::startRequestThread() {
  // A second start while the thread runs does nothing. requestStop_ is cleared before the thread
  // exists, so the thread does not leave its loop at once.
  if (request_.joinable()) return true;
  requestStop_ = false;
  try {
    request_ = std::thread([this] { requestThread(); });
  } catch (const std::system_error&) {
    // With the stop flag set, postImageRequest refuses requests for a thread that never started.
    requestStop_ = true;
    log_printf(kFail, logHandle(), "TelegramChannel: cannot start RequestThread.");
    return false;
  }
  return true;
}

// The slot holds one request, so a post made before the thread served the previous one replaces
// it. The mutex is released before the notify.
bool TelegramChannel::postImageRequest(std::uint16_t segment, std::uint32_t first, std::uint32_t last,
                                       std::uint64_t blockId) {
  if (requestStop_) return false;
  {
    std::lock_guard<std::mutex> guard(requestMutex_);
    segment_ = segment;
    first_ = first;
    last_ = last;
    blockId_ = blockId;
    requestError_ = 0;
    requestState_ = RequestState::Requested;
  }
  requestPosted_.notify_one();
  return true;
}

// Waits until the request is Answered or Failed, or the channel stops. A result is handed out
// once, because the state goes back to Idle. A timeout, or a stop without a result, returns Failed
// and leaves the state as it was; error then holds whatever requestError_ was.
RequestState TelegramChannel::waitImageAnswer(int timeoutMs, std::uint32_t& error) {
  std::unique_lock<std::mutex> lock(requestMutex_);
  const bool answered = requestAnswered_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
    return requestState_ == RequestState::Answered || requestState_ == RequestState::Failed || requestStop_.load();
  });
  error = requestError_;
  if (!answered || (requestState_ != RequestState::Answered && requestState_ != RequestState::Failed))
    return RequestState::Failed;
  const RequestState state = requestState_;
  requestState_ = RequestState::Idle;
  return state;
}

// A snapshot only; unlike waitImageAnswer, it does not reset the state.
RequestState TelegramChannel::imageRequestState(std::uint32_t& error) {
  std::lock_guard<std::mutex> lock(requestMutex_);
  error = requestError_;
  return requestState_;
}

// Under the request mutex and the telegram lock: sends the working request and judges its
// answer; the request's state becomes Answered or Failed.
std::uint32_t TelegramChannel::serveRequest() {
  const std::uint64_t lh = logHandle();
  std::vector<std::uint8_t> telegram;
  // first_ picks the telegram. A non-zero value sends the 15-byte read-images telegram with
  // segment, first and last; 0 sends the bare request-image telegram.
  if (first_ != 0) {
    std::uint8_t payload[10];
    tg::putU16(payload, segment_);
    tg::putU32(payload + 2, first_);
    tg::putU32(payload + 6, last_);
    telegram = tg::build(tg::code::kReadImages, payload);
  } else {
    telegram = tg::build(tg::code::kRequestImage, {});
  }
  const std::uint16_t command = tg::getU16(telegram.data());
  std::uint8_t response[tg::kMaxResponseSize] = {};
  // The request is sent once, with no retry: a timeout fails it.
  if (!send(telegram)) {
    log_printf(kFail, lh, "UdpSocket::sendPkt: Socket Error 0x%x", errno);
    log_printf(kFail, lh, "[REQUEST] Socket send error command 0x%x", command);
    requestState_ = RequestState::Failed;
    return kTelegramSocketError;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(commandTimeoutMs_.load());
  for (;;) {
    const int w = waitForData(remainingMs(deadline));
    if (w < 0) {
      log_printf(kFail, lh, "[REQUEST] Socket select error command 0x%x", command);
      requestState_ = RequestState::Failed;
      return kTelegramSocketError;
    }
    if (w == 0) {
      log_printf(kDetail, lh, "[REQUEST] response for block id %d timed out.", static_cast<int>(blockId_));
      requestState_ = RequestState::Failed;
      return kTelegramNoAnswer;
    }
    Received got;
    std::uint16_t code = 0;
    if (!receiveFromCamera(response, got, code, "[REQUEST]")) continue;
    // Only the plain answer code and the plain error code end the wait. Any other code, a
    // byte-swapped error included, is skipped without extending the deadline.
    if (code != static_cast<std::uint16_t>(command + tg::kAnswer) && code != static_cast<std::uint16_t>(command + tg::kError)) {
      log_printf(kDetail, lh, "[WARNING] Telegram Command: received wrong msg_code 0x%x vs. sent code: 0x%x", code, command);
      continue;
    }
    // The answer's contents go into scratch and are not handed on; callers see only the state and
    // requestError_.
    std::uint8_t scratch[tg::kMaxResponseSize] = {};
    const std::uint32_t judged = judge(command, response, got.length, scratch, sizeof scratch);
    if (code == static_cast<std::uint16_t>(command + tg::kAnswer)) {
      if (judged != 0) {
        log_printf(kFail, lh, "[REQUEST] failed (socket or testChecksum): 0x%x", judged);
        requestState_ = RequestState::Failed;
        return judged;
      }
      requestError_ = 0;
    } else {
      // An error answer that passes judge's checks ends as Answered, with the camera's error in
      // requestError_. Only a size or checksum fault makes it Failed.
      if (judged == kTelegramBadChecksum) {
        log_printf(kFail, lh, "[REQUEST] failed (socket or testChecksum): 0x%x", judged);
        requestState_ = RequestState::Failed;
        return judged;
      }
      requestError_ = judged;
      log_printf(kFail, lh, "[REQUEST] resp on com 0x%x with failure: 0x%x", command, judged);
    }
    requestState_ = RequestState::Answered;
    log_printf(0x40, lh, "[REQUEST] end com_out 0x%04x data 0x%04x err 0x%x", code, tg::getU16(response + 4), requestError_);
    return 0;
  }
}

// The thread holds requestMutex_ except while waiting for a post and briefly after each answer.
// Posts and state queries therefore block while it waits for the telegram lock or serves a
// request. The telegram lock is retried until it is taken or the channel stops.
void TelegramChannel::requestThread() {
  const std::uint64_t lh = logHandle();
  log_printf(kDetail, lh, "[REQUEST] - start.");
  std::uint32_t last = 0;
  std::unique_lock<std::mutex> lock(requestMutex_);
  while (!requestStop_) {
    requestPosted_.wait(lock, [this] { return requestState_ == RequestState::Requested || requestStop_.load(); });
    if (requestStop_) break;
    bool locked = false;
    while (!requestStop_ && !locked) {
      locked = telegramLock_.try_lock_for(std::chrono::milliseconds(commandTimeoutMs_.load()));
      if (!locked) log_printf(kDetail, lh, "[REQUEST] acquire ControlCommand mutex for image request/read failed. Retry ...");
    }
    if (!locked) break;
    requestState_ = RequestState::InProgress;
    last = serveRequest();
    // The request mutex is released before the notify so that a waiter can take it at once. The
    // telegram lock is released before the request mutex is taken again.
    lock.unlock();
    requestAnswered_.notify_all();
    telegramLock_.unlock();
    lock.lock();
  }
  // A request still pending at exit is marked Failed and waiters are woken, so they need not sleep
  // out their timeout.
  if (requestState_ == RequestState::Requested || requestState_ == RequestState::InProgress)
    requestState_ = RequestState::Failed;
  lock.unlock();
  requestAnswered_.notify_all();
  // last holds only the result of the final request served.
  if (last != 0) log_printf(kFail, lh, "[REQUEST] Thread failed: 0x%x", last);
  log_printf(kDetail, lh, "[REQUEST] - exit.");
}

}  // namespace wek::gvlink
