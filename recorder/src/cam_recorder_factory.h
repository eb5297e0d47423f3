// The per-camera recorder of a recorder mode.
#pragma once

#include <memory>

#include "cam_recorder.h"

namespace wek::capture {

std::unique_ptr<CCamRecorder> makeCamRecorder(std::uint16_t mode_word, HANDLE camera,
                                              std::uint16_t width, std::uint16_t height,
                                              std::uint16_t metadata_mode,
                                              std::uint16_t metadata_size);

}  // namespace wek::capture
