// The settings record of a driver camera and the telegrams that carry it: the description and
// identity read at open, the live settings read at open, and the setters sent as telegrams.
#pragma once

#include <cstdint>

#include "wek/tq5_api/camera_settings_record.h"
#include "wek/tq5_api/tq5_sim.h"

namespace wek::tq5 {

struct Camera;
class DriverBackend;

// The camera's identity and description (type, versions, name, description, temperatures),
// as a description the library builds a settings record from.
std::uint32_t read_description(DriverBackend& driver, WEK_SimCamera& camera);
// The camera's current settings into its record: region, binning, timing, trigger, time stamp,
// alignment, metadata and recording state. What the camera does not serve keeps its default.
std::uint32_t read_settings(DriverBackend& driver, Camera& cam);
// Health and temperatures as the camera reports them now, into the camera.
std::uint32_t read_state(DriverBackend& driver, Camera& cam);
// Sends what differs from `before`, group by group, and takes each answer into the record.
// A change no telegram carries answers WEK_ERROR_SDK_NOT_SUPPORTED before anything is sent.
std::uint32_t push_settings(DriverBackend& driver, Camera& cam, const CameraSettingsRecord& before);

}  // namespace wek::tq5
