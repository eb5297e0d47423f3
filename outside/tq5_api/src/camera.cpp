/*
 * Derives a simulated camera's working values from its live settings record: image size from the
 * region of interest and binning, delay, exposure and readout times in nanoseconds, the time from
 * one image to the next, the RAM pages one image takes and how many images fit in a segment.
 * make_image gathers these into one image snapshot with a filled metadata record. The constructor
 * builds the record first, and the other methods read it through get<>, so their results follow
 * each setter at once.
 */
#include "camera.h"

#include <algorithm>
#include <cmath>

namespace wek::tq5 {
namespace {
// Time base 0 is nanoseconds, 1 microseconds, and any other value milliseconds: a value of 5 with
// base 1 gives 5000 ns.
std::uint64_t to_ns(std::uint64_t value, std::uint16_t base) {
  switch (base) {
    case 0: return value;
    case 1: return value * 1000;
    default: return value * 1'000'000;
  }
}
// Camera types 0x1000, 0x1010 and 0x1020 with these sub-types store images in RAM in a layout of
// their own.
bool block_layout(std::uint16_t type, std::uint16_t subtype) {
  if (type != 0x1000 && type != 0x1010 && type != 0x1020) return false;
  // Clearing the low seven bits lets a whole range of sub-types match: 0x2005 & 0xFF80 is 0x2000.
  const unsigned s = subtype & 0xFF80u;
  return s == 0x2000 || s == 0x2100 || s == 0x2300;
}
}  // namespace

Camera::Camera(const WEK_SimCamera& description) : model(description) {
  build_record(model, record);
  sensor_temp = model.sensorTemperature;
  camera_temp = model.cameraTemperature;
  power_temp = model.powerTemperature;
  // Must come after build_record, because width() and height() read the record.
  transfer_width = width();
  transfer_height = height();
}

std::int16_t Camera::sensor_temperature() const {
  const WEK_Description d = desc();
  // A cooled sensor whose set point range is wider than one step reports its set point, scaled to
  // tenths, until the test sets a temperature: a set point of -15 gives -150.
  if (!temperature_set && d.maxCoolingSetpoint > d.minCoolingSetpoint + 1)
    return static_cast<std::int16_t>(get<std::int16_t>(rec::coolingSetpoint) * 10);
  return sensor_temp;
}

std::uint16_t Camera::max_width() const {
  std::uint16_t w = get<std::uint16_t>(rec::sensorFormat) ? desc().maxWidthExt : desc().maxWidthStd;
  // A binning of 0 counts as 1 so the division below never divides by zero; 2048 pixels with
  // binning 2 gives 1024.
  std::uint16_t b = std::max<std::uint16_t>(1, get<std::uint16_t>(rec::binHorz));
  return static_cast<std::uint16_t>(w / b);
}

std::uint16_t Camera::max_height() const {
  std::uint16_t h =
      get<std::uint16_t>(rec::sensorFormat) ? desc().maxHeightExt : desc().maxHeightStd;
  std::uint16_t b = std::max<std::uint16_t>(1, get<std::uint16_t>(rec::binVert));
  return static_cast<std::uint16_t>(h / b);
}

std::uint16_t Camera::width() const {
  // The region bounds are inclusive: x0 = 1 and x1 = 640 give 640.
  return static_cast<std::uint16_t>(get<std::uint16_t>(rec::roiX1) - get<std::uint16_t>(rec::roiX0) + 1);
}

std::uint16_t Camera::height() const {
  unsigned h = get<std::uint16_t>(rec::roiY1) - get<std::uint16_t>(rec::roiY0) + 1u;
  // Double image mode delivers both images of a pair in one, one above the other.
  if (get<std::uint16_t>(rec::doubleImageMode) == 1) h *= 2;
  // The doubled height can exceed 16 bits, so it is capped before the cast.
  return static_cast<std::uint16_t>(std::min(h, 65535u));
}

std::uint64_t Camera::delay_ns() const {
  return to_ns(get<std::uint32_t>(rec::delayTime), get<std::uint16_t>(rec::delayTimebase));
}

std::uint64_t Camera::exposure_ns() const {
  return to_ns(get<std::uint32_t>(rec::exposureTime), get<std::uint16_t>(rec::exposureTimebase));
}

std::uint64_t Camera::sensor_pixels() const {
  std::uint64_t pixels = static_cast<std::uint64_t>(width()) * height();  // both of a double image
  if ((caps() & 0x10000) && get<std::uint16_t>(rec::doubleImageMode2) == 1) pixels *= 2;
  return pixels;
}

std::uint64_t Camera::readout_ns() const {
  // A camera that tells no pixel rate (some behind the interface drivers): its readout limits
  // nothing, rather than taking a second a pixel.
  const std::uint32_t rate = get<std::uint32_t>(rec::pixelRate);
  if (rate == 0) return 0;
  std::uint16_t adcs = std::max<std::uint16_t>(1, get<std::uint16_t>(rec::adcOperation));
  // For example, 1,000,000 pixels at a rate of 100,000,000 with 2 ADCs give 1e15 / 2e8 = 5,000,000
  // ns.
  return sensor_pixels() * 1'000'000'000ull / (static_cast<std::uint64_t>(rate) * adcs);
}

std::uint64_t Camera::period_ns() const {
  std::uint64_t p;
  if (get<std::uint16_t>(rec::fpsBased) == 1 && get<std::uint32_t>(rec::frameRate) != 0) {
    // A frameRate of 50,000 gives 1e12 / 50,000 = 20,000,000 ns.
    p = 1'000'000'000'000ull / get<std::uint32_t>(rec::frameRate);
  } else {
    p = std::max(delay_ns() + exposure_ns(), readout_ns());
  }
  // The 10 µs floor keeps the period above zero, and make_image divides by it.
  return std::max<std::uint64_t>(p, 10'000);
}

std::uint32_t Camera::pages_per_image() const {
  const std::uint64_t page = get<std::uint16_t>(rec::pageSize);
  // A page size of 0 yields 0 pages, and images_per_segment then reports no images.
  if (page == 0) return 0;
  const std::uint16_t type = get<std::uint16_t>(rec::cameraType);
  std::uint64_t pixels = sensor_pixels();
  if (block_layout(type, get<std::uint16_t>(rec::cameraSubtype))) {
    const std::uint64_t x0 = get<std::uint16_t>(rec::roiX0), x1 = get<std::uint16_t>(rec::roiX1);
    const std::uint64_t y0 = get<std::uint16_t>(rec::roiY0), y1 = get<std::uint16_t>(rec::roiY1);
    // Width is rounded up to groups of 96 and height to groups of 4 after adding 2 rows; a 640 ×
    // 480 region gives 7 × 121 × 192 = 162,624.
    pixels = ((x1 - x0 + 98) / 96) * ((y1 - y0 + 6) / 4) * 192;
    if (get<std::uint16_t>(rec::doubleImageMode) == 1) pixels *= 2;
    if ((caps() & 0x10000) && get<std::uint16_t>(rec::doubleImageMode2) == 1) pixels *= 2;
  }
  if ((type == 0x1000 || type == 0x1010 || type == 0x1020) && (caps() & 0x4000))
    pixels += (get<std::uint16_t>(rec::metadataSize) + page - 1) / page;
  // Rounded up to whole pages.
  std::uint64_t pages = (pixels + page - 1) / page;
  if (get<std::uint16_t>(rec::metadataMode) == 1)
    pages += (get<std::uint16_t>(rec::metadataSize) + 2 * page - 1) / (2 * page);
  // At least one page, and capped to 32 bits.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(1, pages), 0xFFFFFFFFu));
}

std::uint32_t Camera::images_per_segment(int segment) const {
  if (segment < 1 || segment > 4) return 0;
  std::uint32_t ppi = pages_per_image();
  if (ppi == 0) return 0;
  // The four segment sizes are consecutive 32-bit fields 4 bytes apart, in pages; 10,000 pages at
  // 3 pages per image give 3333 images.
  return get<std::uint32_t>(rec::segmentSizes + 4 * (segment - 1)) / ppi;
}

ImageInfo Camera::make_image(std::uint32_t counter, std::int64_t wall_ns) const {
  ImageInfo info;
  info.counter = counter;
  info.wall_ns = wall_ns;
  info.width = width();
  info.height = height();
  info.bits = bits();
  info.exposure_ns = exposure_ns();
  info.saturation_ns = saturation_ns;
  info.scene = scene;
  info.timestamp_mode = get<std::uint16_t>(rec::timestampMode);
  info.metadata_mode = get<std::uint16_t>(rec::metadataMode);
  WEK_MetaDataRecord& m = info.meta;
  m.size = sizeof(WEK_MetaDataRecord);
  fill_metadata_time(m, counter, wall_ns);
  m.exposureBase = get<std::uint16_t>(rec::exposureTimebase);
  m.exposure = get<std::uint32_t>(rec::exposureTime);
  std::uint64_t period = period_ns();
  // For example, a period of 20,000,000 ns gives 50,000.
  m.frameRate = static_cast<std::uint32_t>(1'000'000'000'000ull / period);
  // Tenths become whole degrees, truncated toward zero: -155 gives -15.
  m.temperature = static_cast<std::int16_t>(sensor_temperature() / 10);
  m.width = info.width;
  m.height = info.height;
  m.binningX = static_cast<std::uint8_t>(get<std::uint16_t>(rec::binHorz));
  m.binningY = static_cast<std::uint8_t>(get<std::uint16_t>(rec::binVert));
  m.pixelRate = get<std::uint32_t>(rec::pixelRate);
  m.conversionFactor = get<std::uint16_t>(rec::conversionFactor);
  m.serialNumber = serial();
  m.cameraType = get<std::uint16_t>(rec::cameraType);
  m.bitDepth = static_cast<std::uint8_t>(bits());
  m.darkOffset = 100;
  m.triggerMode = static_cast<std::uint8_t>(get<std::uint16_t>(rec::triggerMode));
  m.doubleImage = static_cast<std::uint8_t>(get<std::uint16_t>(rec::doubleImageMode));
  m.cameraSync = static_cast<std::uint8_t>(get<std::uint16_t>(rec::cameraSyncMode));
  // Bit 0 of the sensor type flags selects image type 2, otherwise 1.
  m.imageType = (desc().sensorTypeFlags & 1) ? 2 : 1;
  m.colourPattern = desc().colourPattern;
  m.cameraSubtype = get<std::uint16_t>(rec::cameraSubtype);
  m.roiX0 = get<std::uint16_t>(rec::roiX0);
  m.roiY0 = get<std::uint16_t>(rec::roiY0);
  return info;
}

}  // namespace wek::tq5
