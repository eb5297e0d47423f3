// Which settings pages a camera gets, with their tab texts and templates, decided from the
// camera's description in the settings record.
#pragma once

#include <vector>

#include "pages/page_kind.h"
#include "wek/tq5_api/camera_settings_record.h"

namespace wek::campanel {

// The pages in tab order.
std::vector<pages::PagePlanEntry> page_plan(const tq5::CameraSettingsRecord& record);
// Cameras whose timing is set by frame rate and exposure.
bool is_frame_rate_camera(const tq5::CameraSettingsRecord& record);

}  // namespace wek::campanel
