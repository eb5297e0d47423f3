// What the telegram handlers share beyond the conversions: the device's node map kept alive
// for one handler run, the log handle, and the stream steps on a device that may have no
// active stream.
#pragma once

#include <cstdint>
#include <memory>

#include "device.h"

namespace gcbridge::handlers {

struct Features {
  explicit Features(Device& device)
      : holder(device.nodeMap()),
        map(*holder),
        stream(device.activeStream()),
        lh(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(device.handle()))) {}
  std::shared_ptr<NodeMap> holder;
  const NodeMap& map;
  std::shared_ptr<DataStream> stream;  // may be null
  std::uint32_t lh;                    // log handle
};

inline void disarm(Device& device) {
  if (auto stream = device.activeStream()) stream->disarmCamera();
}

}  // namespace gcbridge::handlers
