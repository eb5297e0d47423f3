/*
 * Derives the Sensor (Misc.) page's choices from a camera settings record: capability bits and
 * fixed description offsets give the noise filter entries, the pixel rate and conversion factor
 * lists, and the cooling limits. The functions keep no state, and each reads the record afresh.
 */
#include "sensor_misc_model.h"

#include <algorithm>
#include <cstdlib>

#include "pages/description_fields.h"

namespace wek::campanel::pages {
namespace {

namespace rec = tq5::rec;
using tq5::rec_get;

// Offsets into the record; the slot readers below step 4 bytes for each pixel rate and 2 bytes for
// each factor or set point.
constexpr std::size_t kPixelRates = 1500, kConversionFactors = 1596, kSetpointList = 1604,
                      kSetpointCount = 1710, kMinSetpoint = 1692, kMaxSetpoint = 1694;
// The set point list ends where its count begins.
constexpr std::size_t kSetpointCapacity = (kSetpointCount - kSetpointList) / 2;
constexpr std::uint32_t kCapsNoiseFilter = 0x1, kCapsHotPixel = 0x2, kCapsCombined = 0x4, kCapsSetpointList = 0x2000000;

std::uint32_t caps_of(const tq5::CameraSettingsRecord& r) { return rec_get<std::uint32_t>(r, desc::generalCaps); }

}  // namespace

// Entries come in the order off, on, on+hotpixel, hotpixel, each present only with its bits; with
// caps 0x3 all four are present at indexes 0 to 3.
std::vector<NoiseFilterEntry> noise_filter_entries(std::uint32_t caps) {
  std::vector<NoiseFilterEntry> e{{"off", 0}};
  if ((caps & kCapsNoiseFilter) != 0) {
    e.push_back({"on", 1});
    if ((caps & (kCapsHotPixel | kCapsCombined)) != 0) e.push_back({"on+hotpixel", 0x101});
  }
  if ((caps & kCapsHotPixel) != 0) e.push_back({"hotpixel", 0x100});
  return e;
}

// Maps a code to its index in noise_filter_entries. With only bit 0x1 the list has two entries,
// yet codes 0x100 and 0x101 still give 3 and 2, which the page caps at the last entry.
int noise_filter_index(std::uint32_t caps, std::uint16_t code) {
  if ((caps & kCapsNoiseFilter) != 0) {
    switch (code) {
      case 1: return 1;
      case 0x100: return 3;
      case 0x101: return 2;
      default: return 0;
    }
  }
  if ((caps & kCapsHotPixel) != 0) return code == 0x100 ? 1 : 0;
  return 0;
}

bool noise_filter_available(const tq5::CameraSettingsRecord& r) {
  const bool colour = (rec_get<std::uint16_t>(r, desc::sensorTypeFlags) & 1) != 0;
  // Binned means a factor of 2 or more in either direction.
  const bool unbinned = rec_get<std::uint16_t>(r, rec::binHorz) < 2 && rec_get<std::uint16_t>(r, rec::binVert) < 2;
  return (caps_of(r) & (kCapsNoiseFilter | kCapsHotPixel)) != 0 && !(colour && unbinned);
}

std::vector<std::uint32_t> pixel_rates(const tq5::CameraSettingsRecord& r) {
  std::vector<std::uint32_t> out;
  for (std::size_t k = 0; k < 4; ++k) {
    // Zero slots are skipped, so a position in the list need not equal a slot number.
    if (const auto v = rec_get<std::uint32_t>(r, kPixelRates + 4 * k); v != 0) out.push_back(v);
  }
  return out;
}

std::vector<std::uint32_t> conversion_factors(const tq5::CameraSettingsRecord& r) {
  std::vector<std::uint32_t> out;
  for (std::size_t k = 0; k < 4; ++k) {
    if (const auto v = rec_get<std::uint16_t>(r, kConversionFactors + 2 * k); v != 0) out.push_back(v);
  }
  return out;
}

std::optional<int> position_of(const std::vector<std::uint32_t>& list, std::uint32_t value) {
  const auto it = std::find(list.begin(), list.end(), value);
  if (it == list.end()) return std::nullopt;
  return static_cast<int>(it - list.begin());
}

// "1.50" gives 1500, then 150. strtod yields 0 for text without a number, and !(v > 0) also
// catches NaN, so both give 0; the cap of 4e9 keeps the cast within uint32.
std::uint32_t conversion_from_text(const char* text) {
  const double v = std::strtod(text, nullptr) * 1000;
  if (!(v > 0)) return 0;
  return static_cast<std::uint32_t>(std::min(v, 4.0e9)) / 10;
}

bool gain_sensor(const tq5::CameraSettingsRecord& r) {
  const std::uint16_t t = rec_get<std::uint16_t>(r, desc::sensorTypeFlags);
  return t == 0x1010 || t == 0x1011 || t == 0x3000 || t == 0x3001;
}

CoolingLimits cooling_limits(const tq5::CameraSettingsRecord& r) {
  CoolingLimits l;
  l.min = rec_get<std::int16_t>(r, kMinSetpoint);
  l.max = rec_get<std::int16_t>(r, kMaxSetpoint);
  // Without a list, cooling needs a non-gain sensor and a range wider than one degree, so limits
  // of -10 and -9 give none.
  l.cooling = !gain_sensor(r) && l.max > l.min + 1;
  if ((caps_of(r) & kCapsSetpointList) != 0) {
    // The count is capped at the 53 slots between the list and its count.
    const std::size_t count = std::min<std::size_t>(rec_get<std::uint16_t>(r, kSetpointCount), kSetpointCapacity);
    for (std::size_t k = 0; k < count; ++k) l.list.push_back(rec_get<std::int16_t>(r, kSetpointList + 2 * k));
    l.from_list = true;
    l.cooling = true;
    if (l.list.empty()) {
      // An empty list leaves min above max (95 and -95), and clamp_setpoint then always returns
      // 95.
      l.min = 95;
      l.max = -95;
    } else {
      l.min = *std::min_element(l.list.begin(), l.list.end()) - 5;
      l.max = *std::max_element(l.list.begin(), l.list.end()) + 5;
    }
  }
  if (!l.cooling) {
    const std::int16_t lo = rec_get<std::int16_t>(r, kMinSetpoint), hi = rec_get<std::int16_t>(r, kMaxSetpoint);
    // Without cooling, the range is 20 degrees either side of a single nonzero limit (25 gives 5
    // to 45), and otherwise 10 to 60.
    if (lo == hi && lo != 0) {
      l.min = lo - 20;
      l.max = hi + 20;
    } else {
      l.min = 10;
      l.max = 60;
    }
  }
  return l;
}

// The maximum is applied first, so with min 95 and max -95 a value of 20 becomes -95 and then 95.
int clamp_setpoint(int value, const CoolingLimits& l) {
  double v = value;
  if (v > l.max) v = l.max;
  if (v < l.min) v = l.min;
  return static_cast<int>(v);
}

}  // namespace wek::campanel::pages
