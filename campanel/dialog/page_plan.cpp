/*
 * Decides, from the camera's description in the settings record, which settings pages it gets and
 * in what tab order. It reads the camera type, the general capability bits, the modulation
 * capabilities and the interface fields. page_plan builds a fresh list on each call.
 * is_frame_rate_camera uses the same type-family test that page_plan uses to pick the timing
 * template.
 */
#include "page_plan.h"
#include "pages/description_fields.h"

#include <algorithm>
#include <array>

namespace wek::campanel {
namespace {

namespace rec = tq5::rec;
using pages::PageKind;
using tq5::rec_get;

constexpr std::uint32_t kCapsNoTimestamp = 0x100, kCapsNoCameraRam = 0x1000, kCapsFrameRate = 0x8000,
                        kCapsRecording156 = 0x200000, kCapsIoSignals = 0x40000000;
constexpr std::array<std::uint16_t, 10> kTypesWithoutRam = {0x200,  0x800,  0x820,  0x830,  0x840,
                                                            0x1200, 0x1210, 0x1220, 0x1300, 0x1310};

bool frame_rate_family(std::uint16_t type) { return type == 0x1000 || type == 0x1010 || type == 0x1020; }

}  // namespace

bool is_frame_rate_camera(const tq5::CameraSettingsRecord& r) {
  return frame_rate_family(rec_get<std::uint16_t>(r, rec::cameraType)) ||
         (rec_get<std::uint32_t>(r, desc::generalCaps) & kCapsFrameRate) != 0;
}

std::vector<pages::PagePlanEntry> page_plan(const tq5::CameraSettingsRecord& r) {
  const std::uint16_t type = rec_get<std::uint16_t>(r, rec::cameraType);
  const std::uint32_t caps = rec_get<std::uint32_t>(r, desc::generalCaps);
  std::vector<pages::PagePlanEntry> plan;

  // The first test that holds picks the timing template: modulation bit 0 outranks the frame-rate
  // type family, which outranks the frame-rate capability bit. For example, a type 0x1010 camera
  // with modulation bit 0 set gets 152, not 155.
  int timing = 146;
  if ((rec_get<std::uint32_t>(r, rec::modulationCaps) & 1) != 0) {
    timing = 152;
  } else if (frame_rate_family(type)) {
    timing = 155;
  } else if ((caps & kCapsFrameRate) != 0) {
    timing = 154;
  }
  plan.push_back({PageKind::timing, "Timing", timing});
  plan.push_back({PageKind::sensor_size, "Sensor (Size)", 147});
  plan.push_back({PageKind::sensor_misc, "Sensor (Misc.)", 148});
  // Both tests must pass for a CamRam page: the no-RAM capability bit must be clear and the type
  // must be absent from the table.
  if ((caps & kCapsNoCameraRam) == 0 &&
      std::find(kTypesWithoutRam.begin(), kTypesWithoutRam.end(), type) == kTypesWithoutRam.end()) {
    plan.push_back({PageKind::camram, "CamRam", 149});
  }
  // The recording page is dropped only for type 0x900 with the no-timestamp bit set; every other
  // type keeps it whatever that bit says.
  if (!(type == 0x900 && (caps & kCapsNoTimestamp) != 0)) {
    // The recording capability bit only chooses between the two templates.
    plan.push_back({PageKind::recording, "Recording", (caps & kCapsRecording156) != 0 ? 156 : 150});
  }
  if (rec_get<std::uint16_t>(r, rec::interfaceType) == 10 && rec_get<std::uint16_t>(r, rec::interfaceCode) == 2) {
    plan.push_back({PageKind::cameralink, "Cameralink", 151});
  }
  if ((caps & kCapsIoSignals) != 0) plan.push_back({PageKind::io_signals, "I/O Signals", 153});
  return plan;
}

}  // namespace wek::campanel
