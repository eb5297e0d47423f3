// libFuzzer target of the camera command telegram path: size checks and dispatch of a
// request from the caller. Input: u16 output size (little-endian), then the request bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device.h"
#include "telegram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 2 + 1024) return 0;
  static gcbridge::Device device("fuzz");
  const std::uint32_t sizeOut = static_cast<std::uint32_t>(data[0] | (data[1] << 8));
  // Exactly the caller's bytes, so a read past them is caught.
  std::vector<std::uint8_t> request(data + 2, data + size);
  const auto sizeIn = static_cast<std::uint32_t>(request.size());
  if (request.empty()) return 0;
  if (gcbridge::telegram::checkSizes(request.data(), sizeIn, sizeOut) != 0) return 0;
  std::vector<std::uint8_t> response(sizeOut);
  gcbridge::telegram::callTeleJumpFnc(device, {request.data(), sizeIn},
                                      {response.data(), sizeOut});
  return 0;
}
