// Camera command telegrams to one open camera over UDP (its port 1111), one exchange at a
// time: `Control_Command` passes the caller's telegrams through (with a fresh checksum), the
// driver uses it for its own set-up telegrams, and for every image a request thread asks
// the camera for it (a new image, or images read from a camera memory segment).
//
// The socket is connected to the camera and every datagram's sender checked. The telegram
// lock is a timed one: a caller waits at most its tries times the command time-out, and
// each send waits one command time-out for its answer that nothing else extends. An
// answer's length is checked against what arrived before its checksum is read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "image_request.h"
#include "timed_lock.h"
#include "udp_socket.h"
#include "wek/gvlink/device_info.h"
#include "wek/ifdrv/interface_driver.h"

namespace wek::gvlink {

inline constexpr std::uint32_t kDefaultCommandTimeoutMs = 200;
inline constexpr std::uint16_t kAccessTimeMs = 12000;
inline constexpr int kSetupTries = 10;
inline constexpr int kCommandTries = 3;

// Results of an exchange beside 0 and the camera's own error codes.
inline constexpr std::uint32_t kTelegramBadArguments = 0xA0322001;
inline constexpr std::uint32_t kTelegramLockTimeout = 0xA0322005;
inline constexpr std::uint32_t kTelegramSocketError = 0x80322020;
inline constexpr std::uint32_t kTelegramNoAnswer = 0xA0320005;
inline constexpr std::uint32_t kTelegramBadChecksum = 0x80322008;
inline constexpr std::uint32_t kTelegramWrongResponse = 0x8032200C;
inline constexpr std::uint32_t kTelegramOutputTooSmall = 0xA032200D;
inline constexpr std::uint32_t kTelegramWrongTransferMode = 0xA0320001;


class TelegramChannel : public UdpSocket {
 public:
  // The camera's telegram port is 1111; another port serves tests.
  explicit TelegramChannel(std::shared_ptr<const DeviceInfo> info, std::uint16_t remotePort = 1111);
  ~TelegramChannel() override;

  // One exchange. The result: 0, the camera's error code, or one of the codes above.
  std::uint32_t controlCommand(const void* in, std::uint32_t sizeIn, void* out, std::uint32_t sizeOut, int tries);

  std::uint32_t setAccessTime(std::uint16_t ms, std::uint16_t hostPort);
  // The set-up of an older-generation camera, ending with the start of the request thread.
  std::uint32_t openTelegramChannel(std::uint16_t controlPort, std::uint16_t streamPort, std::uint32_t payloadSize,
                                    std::uint32_t packetDelay);
  // The request thread of a camera set up otherwise; false when it could not be started.
  bool startRequestThread();
  bool requestThreadRunning() const { return request_.joinable(); }

  std::uint32_t setImageTransferMode(const driver::IMAGE_TRANSFER_MODE_PARAM& mode, std::uint16_t widthWords);
  std::uint32_t getImageTransferMode(driver::IMAGE_TRANSFER_MODE_PARAM& mode, std::uint16_t& widthWords);

  void setCommandTimeout(std::uint32_t ms) { commandTimeoutMs_ = ms; }
  std::uint32_t commandTimeout() const { return commandTimeoutMs_; }
  // True after the camera accepted the access time 12000.
  bool accessTimeSet() const { return accessTimeSet_; }
  // Destroying the channel then leaves the camera's access time as it is.
  void keepAccess() { keepAccess_ = true; }

  // The image thread's side of the request thread: post one request, then wait (at most
  // `timeoutMs`) for its answer. The answer's state (Answered or Failed) and the camera's
  // error code; Failed when no request thread runs.
  bool postImageRequest(std::uint16_t segment, std::uint32_t first, std::uint32_t last, std::uint64_t blockId);
  RequestState waitImageAnswer(int timeoutMs, std::uint32_t& error);
  // The posted request's state now, without taking its answer.
  RequestState imageRequestState(std::uint32_t& error);

 private:
  bool lockTelegram(int& tries, const char* who);
  std::uint32_t exchange(const std::uint8_t* telegram, std::uint16_t length, std::uint8_t* out,
                         std::uint32_t sizeOut, int sends, bool lastIsAnswer);
  std::uint32_t judge(std::uint16_t command, const std::uint8_t* response, std::size_t received, std::uint8_t* out,
                      std::uint32_t sizeOut);
  std::uint32_t setup(std::uint16_t code, std::span<const std::uint8_t> payload, int tries = kSetupTries);
  std::uint32_t linkHandshake();
  void requestThread();
  std::uint32_t serveRequest();
  void logAsync(const std::uint8_t* response, const char* prefix);
  // Reads one datagram into `response`; false for a socket error, a datagram from anyone but the
  // camera, or an asynchronous message (logged): none of them is an answer.
  bool receiveFromCamera(std::span<std::uint8_t> response, Received& got, std::uint16_t& code,
                         const char* asyncPrefix);

  std::shared_ptr<const DeviceInfo> info_;
  TimedLock telegramLock_;
  std::atomic<std::uint32_t> commandTimeoutMs_{kDefaultCommandTimeoutMs};
  std::atomic<bool> accessTimeSet_{false};
  std::atomic<bool> keepAccess_{false};

  std::mutex requestMutex_;
  std::condition_variable requestPosted_;
  std::condition_variable requestAnswered_;
  RequestState requestState_ = RequestState::Idle;
  std::uint16_t segment_ = 0;
  std::uint32_t first_ = 0, last_ = 0;
  std::uint64_t blockId_ = 0;
  std::uint32_t requestError_ = 0;
  std::atomic<bool> requestStop_{true};
  std::thread request_;
};

}  // namespace wek::gvlink
