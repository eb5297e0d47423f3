// The conversion dispatcher: picks the back end for one call, re-sizes its frame, runs the
// pipeline and, when asked, analyses the histograms and sets the display range. Also the
// one-time GPU start-up and the choice of an object's OpenCL frame and starting GPU mode.
#pragma once

#include <cstdint>

#include "proces_frame.h"

namespace wek::develop {

// 8-bit display outputs (bytes per pixel 1, 3 or 4).
std::uint32_t convert_frame(WEK_Convert* record, int width, int height, int pixel_bytes, const std::uint16_t* raw,
                            std::uint8_t* out);
// 48-bit output.
std::uint32_t convert_frame16(WEK_Convert* record, int width, int height, int pixel_bytes, const std::uint16_t* raw,
                              std::uint16_t* out);

// Automatic range: limits and mean into the record's histogram block, and the chosen pair
// into the display range. N = width x height pixels.
void analyse_histograms(WEK_Convert* record, std::int64_t width, std::int64_t height);

// Binds and initialises the CUDA driver (the initialisation runs once per process).
void gpu_startup();
// Starting GPU mode and OpenCL frame of a new object; `set` receives the kept frame.
void choose_gpu_mode(WEK_Convert* record, Proces_frame_set* set);

}  // namespace wek::develop
