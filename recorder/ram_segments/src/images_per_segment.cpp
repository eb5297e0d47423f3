/*
 * Converts a camera's region, double-image modes, metadata settings and page size into RAM pages
 * per image, then divides each segment's page count by that. layoutFromRecord reads the inputs
 * from a settings record. pagesPerImage holds the whole size rule, and imagesPerSegment only
 * floors each segment's pages by its result.
 */
#include "wek/ram_segments/images_per_segment.h"

#include <algorithm>

namespace wek::ram_segments {
namespace {

using tq5::rec_get;
namespace rec = tq5::rec;

constexpr std::size_t kCapabilitiesOffset = rec::description + 244;

// Camera types that store the images of some sensor variants in blocks of their own.
bool blockTypes(std::uint16_t type) { return type == 0x1000 || type == 0x1010 || type == 0x1020; }

// Only bits 7..15 of the sub-type count: 0x2005 masks to 0x2000 and takes the block layout, while
// 0x2085 masks to 0x2080 and does not.
bool blockLayout(std::uint16_t type, std::uint16_t subtype) {
  if (!blockTypes(type)) return false;
  const unsigned variant = subtype & 0xFF80u;
  return variant == 0x2000 || variant == 0x2100 || variant == 0x2300;
}

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

}  // namespace

RamImageLayout layoutFromRecord(const tq5::CameraSettingsRecord& r) {
  RamImageLayout l;
  l.cameraType = rec_get<std::uint16_t>(r, rec::cameraType);
  l.cameraSubtype = rec_get<std::uint16_t>(r, rec::cameraSubtype);
  l.x0 = rec_get<std::uint16_t>(r, rec::roiX0);
  l.y0 = rec_get<std::uint16_t>(r, rec::roiY0);
  l.x1 = rec_get<std::uint16_t>(r, rec::roiX1);
  l.y1 = rec_get<std::uint16_t>(r, rec::roiY1);
  l.doubleImage = rec_get<std::uint16_t>(r, rec::doubleImageMode);
  l.doubleImage2 = rec_get<std::uint16_t>(r, rec::doubleImageMode2);
  l.capabilities = rec_get<std::uint32_t>(r, kCapabilitiesOffset);
  l.metadataMode = rec_get<std::uint16_t>(r, rec::metadataMode);
  l.metadataSize = rec_get<std::uint16_t>(r, rec::metadataSize);
  l.pageSize = rec_get<std::uint16_t>(r, rec::pageSize);
  for (std::size_t s = 0; s < 4; ++s)
    l.segmentPages[s] = rec_get<std::uint32_t>(r, rec::segmentSizes + 4 * s);
  return l;
}

std::uint32_t pagesPerImage(const RamImageLayout& l) {
  const std::uint64_t page = l.pageSize;
  if (page == 0 || l.x0 == 0 || l.y0 == 0 || l.x1 < l.x0 || l.y1 < l.y0) return 0;
  const std::uint64_t dx = l.x1 - l.x0, dy = l.y1 - l.y0;
  // The block layout rounds the width to 96-pixel columns and the height to steps of 4, at 192
  // pixels a block. A 1392 x 1040 region gives 15 x 261 x 192 = 751680 pixels instead of 1447680.
  std::uint64_t pixels = blockLayout(l.cameraType, l.cameraSubtype)
                             ? ((dx + 98) / 96) * ((dy + 6) / 4) * 192
                             : (dx + 1) * (dy + 1);
  if (l.doubleImage == 1) pixels *= 2;
  if ((l.capabilities & kCapsSecondDoubleImage) && l.doubleImage2 == 1) pixels *= 2;
  // These metadata pixels are added before rounding to pages. Metadata mode 1 below adds whole
  // pages after rounding: 68 words at page 1024 add one page.
  if (blockTypes(l.cameraType) && (l.capabilities & kCapsMetadataPixels))
    pixels += ceilDiv(l.metadataSize, page);
  std::uint64_t pages = ceilDiv(pixels, page);
  if (l.metadataMode == 1) pages += ceilDiv(l.metadataSize, 2 * page);
  // The page count saturates instead of wrapping when it exceeds 32 bits.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(pages, 1), 0xFFFFFFFFu));
}

std::array<std::uint32_t, 4> imagesPerSegment(const RamImageLayout& l) {
  std::array<std::uint32_t, 4> images{};
  const std::uint32_t pages = pagesPerImage(l);
  if (pages == 0) return images;
  for (std::size_t s = 0; s < 4; ++s) images[s] = l.segmentPages[s] / pages;
  return images;
}

}  // namespace wek::ram_segments
