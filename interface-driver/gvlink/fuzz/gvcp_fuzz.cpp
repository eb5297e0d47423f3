// Any datagram an adapter may receive, read as a discovery or FORCEIP acknowledge; a
// datagram taken as a camera also builds its record.
#include <cstddef>
#include <cstdint>
#include <span>

#include "gvcp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> d(data, size);
  (void)wek::gvlink::gvcp::isForceIpAck(d, size);
  if (auto ack = wek::gvlink::gvcp::parseDiscoveryAck(d, size)) {
    (void)wek::gvlink::gvcp::accepted(*ack);
    const auto info = wek::gvlink::gvcp::makeDeviceInfo(*ack, 0, 0, wek::gvlink::NicInfo{});
    (void)wek::gvlink::adapterKeyText(info.nic.mac);
  }
  return 0;
}
