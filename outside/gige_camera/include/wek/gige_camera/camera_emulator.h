// One emulated GigE Vision camera: answers GVCP on UDP 3956 (discovery, FORCEIP, register
// and memory access, control privilege with heartbeat, packet resend), camera telegrams on
// UDP 1111, and streams GVSP images and test packets. One thread runs it; it owns its
// sockets and ends by itself at its lifetime's end or when its parent process is gone.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "wek/gige_camera/camera_config.h"

namespace wek::gige {

class CameraEmulator {
 public:
  explicit CameraEmulator(CameraConfig config);
  ~CameraEmulator();
  CameraEmulator(const CameraEmulator&) = delete;
  CameraEmulator& operator=(const CameraEmulator&) = delete;

  // Binds the sockets and fills the registers; throws std::system_error or
  // std::runtime_error when the camera cannot start.
  void open();
  // "ready <stream source port> <message source port>": written once open succeeded.
  std::string readyLine() const;
  // Serves until stop is set, the lifetime is over or the parent process has gone.
  void run(const std::atomic<bool>& stop);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace wek::gige
