#include "camera_library.h"

#include <cstring>

namespace wek::campanel::camera {

std::uint16_t settings_record_size(HANDLE camera) {
  if (camera == nullptr) return 0;
  std::uint16_t size;
  std::memcpy(&size, camera, sizeof size);
  return size;
}

}  // namespace wek::campanel::camera
