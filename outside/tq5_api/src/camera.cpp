#include "camera.h"

#include <algorithm>
#include <cmath>

namespace wek::tq5 {
namespace {
std::uint64_t to_ns(std::uint64_t value, std::uint16_t base) {
  switch (base) {
    case 0: return value;
    case 1: return value * 1000;
    default: return value * 1'000'000;
  }
}
}  // namespace

std::uint16_t Camera::max_width() const {
  std::uint16_t w = get<std::uint16_t>(rec::sensorFormat) ? desc().maxWidthExt : desc().maxWidthStd;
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
  return static_cast<std::uint16_t>(get<std::uint16_t>(rec::roiX1) - get<std::uint16_t>(rec::roiX0) + 1);
}

std::uint16_t Camera::height() const {
  unsigned h = get<std::uint16_t>(rec::roiY1) - get<std::uint16_t>(rec::roiY0) + 1u;
  // Double image mode delivers both images of a pair in one, one above the other.
  if (get<std::uint16_t>(rec::doubleImageMode) == 1) h *= 2;
  return static_cast<std::uint16_t>(std::min(h, 65535u));
}

std::uint64_t Camera::delay_ns() const {
  return to_ns(get<std::uint32_t>(rec::delayTime), get<std::uint16_t>(rec::delayTimebase));
}

std::uint64_t Camera::exposure_ns() const {
  return to_ns(get<std::uint32_t>(rec::exposureTime), get<std::uint16_t>(rec::exposureTimebase));
}

std::uint64_t Camera::readout_ns() const {
  std::uint64_t pixels = static_cast<std::uint64_t>(width()) * height();
  std::uint32_t rate = std::max<std::uint32_t>(1, get<std::uint32_t>(rec::pixelRate));
  std::uint16_t adcs = std::max<std::uint16_t>(1, get<std::uint16_t>(rec::adcOperation));
  return pixels * 1'000'000'000ull / (static_cast<std::uint64_t>(rate) * adcs);
}

std::uint64_t Camera::period_ns() const {
  std::uint64_t p;
  if (get<std::uint16_t>(rec::fpsBased) == 1 && get<std::uint32_t>(rec::frameRate) != 0) {
    p = 1'000'000'000'000ull / get<std::uint32_t>(rec::frameRate);
  } else {
    p = std::max(delay_ns() + exposure_ns(), readout_ns());
  }
  return std::max<std::uint64_t>(p, 10'000);
}

std::uint32_t Camera::pages_per_image() const {
  std::uint32_t page = get<std::uint16_t>(rec::pageSize);
  if (page == 0) return 0;
  std::uint64_t pixels = static_cast<std::uint64_t>(width()) * height();
  std::uint64_t pages = (pixels + page - 1) / page;
  if (get<std::uint16_t>(rec::metadataMode) == 1)
    pages += (WEK_METADATA_PIXELS + 2ull * page - 1) / (2ull * page);
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, pages));
}

std::uint32_t Camera::images_per_segment(int segment) const {
  if (segment < 1 || segment > 4) return 0;
  std::uint32_t ppi = pages_per_image();
  if (ppi == 0) return 0;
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
  info.timestamp_mode = get<std::uint16_t>(rec::timestampMode);
  info.metadata_mode = get<std::uint16_t>(rec::metadataMode);
  WEK_MetaDataRecord& m = info.meta;
  m.size = sizeof(WEK_MetaDataRecord);
  fill_metadata_time(m, counter, wall_ns);
  m.exposureBase = get<std::uint16_t>(rec::exposureTimebase);
  m.exposure = get<std::uint32_t>(rec::exposureTime);
  std::uint64_t period = period_ns();
  m.frameRate = static_cast<std::uint32_t>(1'000'000'000'000ull / period);
  m.temperature = desc().maxCoolingSetpoint > desc().minCoolingSetpoint + 1
                      ? get<std::int16_t>(rec::coolingSetpoint)
                      : static_cast<std::int16_t>(25);
  m.width = info.width;
  m.height = info.height;
  m.binningX = static_cast<std::uint8_t>(get<std::uint16_t>(rec::binHorz));
  m.binningY = static_cast<std::uint8_t>(get<std::uint16_t>(rec::binVert));
  m.pixelRate = get<std::uint32_t>(rec::pixelRate);
  m.conversionFactor = get<std::uint16_t>(rec::conversionFactor);
  m.serialNumber = get<std::uint32_t>(rec::serialNumber);
  m.cameraType = get<std::uint16_t>(rec::cameraType);
  m.bitDepth = static_cast<std::uint8_t>(bits());
  m.darkOffset = 100;
  m.triggerMode = static_cast<std::uint8_t>(get<std::uint16_t>(rec::triggerMode));
  m.doubleImage = static_cast<std::uint8_t>(get<std::uint16_t>(rec::doubleImageMode));
  m.cameraSync = static_cast<std::uint8_t>(get<std::uint16_t>(rec::cameraSyncMode));
  m.imageType = (desc().sensorTypeFlags & 1) ? 2 : 1;
  m.colourPattern = desc().colourPattern;
  m.cameraSubtype = get<std::uint16_t>(rec::cameraSubtype);
  m.roiX0 = get<std::uint16_t>(rec::roiX0);
  m.roiY0 = get<std::uint16_t>(rec::roiY0);
  return info;
}

}  // namespace wek::tq5
