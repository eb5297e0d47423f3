// Exchange of the dialog's private settings record with a caller's record in any of its three
// forms. The dialog's copy is always the current form; an older form is converted block by
// block: a block whose size words agree on both sides is copied whole, the sensor block and
// the 10272 form's timing block field by field where they do not, every other block not at all.
#pragma once

#include <cstdint>

#include "wek/platform/types.h"
#include "wek/tq5_api/camera_settings_record.h"

namespace wek::campanel::record {

// Takes `source` (its first word names its form) into `copy`. A null source stands for the
// record the camera handle points to, as the camera library copies it. 0, or
// WEK_ERROR_DLG_WRONG_RECORD for a size no form has, a current-form record of another version,
// or a null source with a handle that is not an open camera. The copy's size word is set to
// the current form in every case.
std::uint32_t ConvertRecordIn(tq5::CameraSettingsRecord& copy, const void* source,
                              HANDLE camera = nullptr);

// Writes `copy` into `destination` in the form its first word names. 0, or
// WEK_ERROR_DLG_WRONG_RECORD for a size no form has, a copy that is not of the current
// version where the current form is asked for, or a null destination.
std::uint32_t ConvertRecordOut(const tq5::CameraSettingsRecord& copy, void* destination);

}  // namespace wek::campanel::record
