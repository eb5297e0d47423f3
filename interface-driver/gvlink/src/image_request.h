// How the image thread asks a camera for one image: it posts the request (memory segment,
// first and last image, the block id it expects), looks at its progress while it waits for
// packets, and takes the result once the request has ended. The telegram channel's request
// thread serves it.
#pragma once

#include <chrono>
#include <cstdint>

namespace wek::gvlink {

enum class RequestState : int {
  Idle = 0,       // nothing posted (or the result was taken)
  Requested = 1,
  InProgress = 2,
  Answered = 3,   // ended; the error code tells how (0 success)
  Failed = 4,     // ended without an answer
};

struct ImageRequest {
  std::uint16_t segment = 0;
  std::int32_t first = 0;  // 0: a live image; else images first..last of the segment
  std::int32_t last = 0;
  std::uint64_t blockId = 0;
};

class ImageRequester {
 public:
  virtual ~ImageRequester() = default;
  virtual void post(const ImageRequest& request) = 0;
  // The request's state now and, once it has ended, its error code.
  virtual RequestState state(std::uint32_t& error) = 0;
  // Waits up to `limit` for the request to end, takes its error code and makes the state
  // Idle again. A request that does not end within the limit answers `timeoutError`.
  virtual std::uint32_t takeResult(std::chrono::milliseconds limit, std::uint32_t timeoutError) = 0;
};

}  // namespace wek::gvlink
