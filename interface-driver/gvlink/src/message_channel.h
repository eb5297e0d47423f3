// The message channel of one open camera: the host port the camera sends its event
// messages (GVCP EVENT and EVENTDATA) to. A thread receives them, acknowledges those that
// ask for it, and otherwise sends a dummy packet towards the camera every 30 s to keep a
// path through host firewalls open.
//
// Only the camera's own messages are handled and acknowledged, and only to the camera: an
// acknowledge to anyone else would make the driver a reflector. The socket stays
// unconnected (the camera's message source port may be unknown); the thread is woken for
// its stop by an eventfd.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "node_map.h"
#include "udp_socket.h"
#include "wek/gvlink/device_info.h"

namespace wek::gvlink {

class ControlChannel;

inline constexpr int kMessageWaitMs = 30000;
inline constexpr std::size_t kMessageBufferSize = 540;

class MessageChannel : public UdpSocket {
 public:
  explicit MessageChannel(std::shared_ptr<const DeviceInfo> info);
  ~MessageChannel() override;

  // Registers the channel with the camera and starts the thread; 0, or 0x80322020 when the
  // thread could not be started.
  std::uint32_t openMessageChannel(const NodeMap& map, ControlChannel& control);
  // Starts the thread that serves the messages (openMessageChannel's last step).
  std::uint32_t startThread();
  // Ends the thread (at once) and waits for it.
  void stop();
  bool running() const { return thread_.joinable(); }
  bool sourcePortKnown() const { return sourcePortKnown_; }

 private:
  std::uint32_t messageThread();
  void sendDummy();

  std::shared_ptr<const DeviceInfo> info_;
  std::atomic<bool> stop_{true};
  int wake_ = -1;  // eventfd
  bool sourcePortKnown_ = false;
  std::thread thread_;
};

}  // namespace wek::gvlink
