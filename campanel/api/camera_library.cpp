/*
 * Copies a camera's live settings record into the whole byte buffer of a dialog's record.
 */
#include "camera_library.h"

namespace wek::campanel::camera {

std::uint32_t copy_settings_record(HANDLE camera, tq5::CameraSettingsRecord& record) {
  return WEK_CopyCameraSettingsRecord(camera, record.bytes, sizeof record.bytes);
}

}  // namespace wek::campanel::camera
