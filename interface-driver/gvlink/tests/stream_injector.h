// Malformed stream datagrams sent at the driver from a camera's own address and stream
// source port while the camera streams. The injector watches the stream packets arriving on
// the driver's adapter and answers each real one with the chosen kinds of bad datagrams,
// built from its header, so they reach the driver's stream socket right behind it. Every
// byte they carry is 0xA5: a pixel copied from one of them shows in the image.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <thread>

namespace wek::gvlink::test {

enum InjectKind : unsigned {
  kTooLong = 1,          // a byte longer than the stream's packets
  kRunt = 2,             // three bytes
  kHalfShare = 4,        // a payload packet with half its share, after the real one
  kOlderBlock = 16,      // leader and payload packets, whole shares, of the block before
};
inline constexpr unsigned kAllKinds = kTooLong | kRunt | kHalfShare | kOlderBlock;

class StreamInjector {
 public:
  // `cameraNetns`: the camera's namespace (its datagrams leave from there); `adapter`: the
  // driver's interface in this namespace; addresses "a.b.c.d".
  StreamInjector(const std::string& cameraNetns, const std::string& adapter, const std::string& cameraIp,
                 unsigned kinds);
  ~StreamInjector();
  StreamInjector(const StreamInjector&) = delete;
  StreamInjector& operator=(const StreamInjector&) = delete;

  // Bad datagrams sent so far.
  std::uint64_t sent() const { return sent_.load(); }

 private:
  void run();
  void answer(const std::uint8_t* udp, std::size_t length);
  // Sends `header` followed by `payloadLength` fill bytes from the camera's stream port.
  void send(std::span<const std::uint8_t> header, std::size_t payloadLength);

  int sniff_ = -1;
  int raw_ = -1;
  std::uint32_t cameraIp_ = 0;  // network byte order
  unsigned kinds_;
  std::uint16_t sourcePort_ = 0;  // network byte order, once learned
  std::uint16_t destPort_ = 0;
  std::uint32_t destIp_ = 0;
  std::size_t fullPayload_ = 0;     // largest payload share seen
  std::uint64_t newestBlock_ = 0;   // only packets of this block or newer are answered
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

}  // namespace wek::gvlink::test
