// One simulated camera: its description, its live settings record (the handle points to it), its
// arming state, the buffers the library allocated for the caller while it is open, and the back
// end that makes its images and keeps its camera RAM. It lives from the moment it is added until
// the simulation is reset, open or not.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "backend.h"
#include "image.h"
#include "profiles.h"
#include "wek/tq5_api/camera_settings_record.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_sim.h"

namespace wek::tq5 {

// A buffer the library allocated (WEK_AllocateImageBuffer).
struct OwnedBuffer {
  bool used = false;
  std::unique_ptr<std::uint8_t[]> memory;
  std::uint32_t size = 0;
  HANDLE event = nullptr;
  bool event_owned = false;
  std::uint32_t status = 0;
  bool was_queued = false;
};

inline constexpr int kMaxOwnedBuffers = 16;

struct ReadBackFault {
  std::uint32_t fault = WEK_SIM_READBACK_NORMAL;
  std::uint32_t status = 0;
  std::uint64_t delay_ns = 0;
  std::uint32_t count = 0;  // read-backs it still applies to
};



struct Camera {
  // The handle is the address of this record, so it stays the first member.
  CameraSettingsRecord record{};

  std::recursive_mutex mutex;
  std::condition_variable_any wake;  // the back end's image thread waits on it

  WEK_SimCamera model{};
  std::uint16_t number = 0;  // among the cameras of its interface
  bool open = false;
  bool closing = false;      // a close has begun: every call is refused
  bool armed = false;
  std::uint32_t health_warnings = 0, health_errors = 0, health_status = 0;
  bool temperature_set = false;  // by the test; else a cooled sensor reports its set point
  std::int16_t sensor_temp = 0, camera_temp = 0, power_temp = 0;
  std::uint64_t saturation_ns = 10'000'000;
  Scene scene;
  ReadBackFault readback_fault;
  bool images_wait = false;  // images due while no buffer is queued wait for the next one
  std::uint32_t timeouts[3] = {200, 2000, 2000};
  std::uint16_t transfer_width = 0, transfer_height = 0;
  std::set<std::uint32_t> drop_images;
  std::map<std::uint32_t, std::uint32_t> fail_images;
  std::array<OwnedBuffer, kMaxOwnedBuffers> buffers;
  std::unique_ptr<CameraBackend> backend;

  explicit Camera(const WEK_SimCamera& description);

  HANDLE handle() { return static_cast<HANDLE>(&record); }
  std::uint32_t serial() const { return model.type.serialNumber; }
  // Sensor temperature in tenths of a degree.
  std::int16_t sensor_temperature() const;

  template <class T>
  T get(std::size_t off) const {
    return rec_get<T>(record, off);
  }
  template <class T>
  void set(std::size_t off, T v) {
    rec_set<T>(record, off, v);
  }
  // A copy of the description block of the record.
  WEK_Description desc() const { return rec_get<WEK_Description>(record, rec::description); }

  bool recording() const { return get<std::uint16_t>(rec::recordingState) != 0; }
  std::uint16_t bits() const { return desc().dynamicResolution; }
  std::uint16_t alignment() const { return get<std::uint16_t>(rec::bitAlignment); }
  std::uint16_t max_width() const;   // of the sensor format, after binning
  std::uint16_t max_height() const;
  std::uint16_t width() const;       // actual image size
  std::uint16_t height() const;
  std::uint64_t delay_ns() const;
  std::uint64_t exposure_ns() const;
  std::uint64_t readout_ns() const;
  std::uint64_t sensor_pixels() const;  // pixels the sensor reads out per image (both of a pair)
  std::uint64_t period_ns() const;  // time from one image to the next
  bool has_ram() const { return get<std::uint32_t>(rec::ramSizePages) != 0; }
  std::uint32_t pages_per_image() const;
  std::uint32_t images_per_segment(int segment) const;  // 1..4
  std::uint32_t caps() const { return desc().generalCaps; }

  // Snapshot of the image the camera makes now.
  ImageInfo make_image(std::uint32_t counter, std::int64_t wall_ns) const;
};

}  // namespace wek::tq5
