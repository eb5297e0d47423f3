// The rules of the Camera Link page without its window: the baud rates and transfer clocks a
// camera offers, and the corrections of a transfer parameter block holding a value outside
// them. Values are compared as numbers.
#pragma once

#include <cstdint>
#include <vector>

#include "wek/tq5_api/camera_settings_record.h"

namespace wek::campanel::pages {

namespace cl {
inline constexpr std::size_t baudRate = 17460, clockFrequency = 17464, ccLines = 17468, dataFormat = 17472,
                             transmit = 17476, blockSize = 20;
}

std::vector<std::uint32_t> baud_rates(const tq5::CameraSettingsRecord& record);
std::vector<std::uint32_t> transfer_clocks(const tq5::CameraSettingsRecord& record);
// The list text of a baud rate (9600 carries a leading blank).
const char* baud_text(std::uint32_t baud);

// Replaces a baud rate or clock the camera does not offer by its first one. True when the
// block is to be sent to the camera: a value was replaced, or the data format is 0.
bool correct_transfer_block(tq5::CameraSettingsRecord& record);

// Sets or clears `bit` of the u32 at `offset`.
void set_flag(tq5::CameraSettingsRecord& record, std::size_t offset, std::uint32_t bit, bool on);

}  // namespace wek::campanel::pages
