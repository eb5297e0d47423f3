#include "wek/imgio/bild.h"

#include <cstring>

namespace wek::imgio {
namespace {

// The doubles of the record sit on 4-byte boundaries (the stored layout), so they are
// reached through the record, never through references or pointers of their own.
void set_identity(Bild* b) {
  for (int i = 0; i < 9; ++i) b->colourMatrix[i] = (i % 4 == 0) ? 1.0 : 0.0;
}

void clear_header_range(Bild* b, std::size_t from, std::size_t to) {
  std::memset(bild_header(b) + from, 0, to - from);
}

}  // namespace

int CheckBild(Bild* b, unsigned alignment_hint, int default_bits) {
  const std::int32_t v = b->version;

  // A version this code does not know describes a layout it cannot trust: the pixels are
  // unusable, and every field is brought to its defaults as for the oldest records, so the
  // record that comes out is valid whatever the stored number was.
  const bool unknown = v < 101 || v > kBildVersion;
  if (unknown) {
    b->width = 0;
    b->height = 0;
  }
  auto upto = [&](std::int32_t limit) { return unknown || v <= limit; };

  if (upto(199)) {
    std::memcpy(b->displaySet2, b->displaySet, sizeof b->displaySet);
    if (alignment_hint == 0 || alignment_hint == 1)
      b->upperAligned = 0;
    else if (alignment_hint == 2)
      b->upperAligned = 1;
  }
  if (upto(299)) {
    for (int i = 0; i < 4; ++i) b->processDoubles[i] = 1.0;
  }
  if (upto(300)) {
    if (static_cast<std::uint32_t>(b->processMode) > 3) b->processMode = 0;
    b->bitsPerPixel = default_bits != 0 ? default_bits : 14;
  }
  if (upto(301)) {
    b->processDouble1 = 100.0;
    if (b->bitsPerPixel == 12) b->upperAligned = 0;
  }
  if (upto(303)) {
    b->processDouble2 = 0.0;
    b->colourTemperature = 5000;
    b->processInt1 = 0;
    b->processInt2 = 0;
    b->processPercent = 100;
  }
  if (upto(304)) set_identity(b);
  if (upto(305)) {
    clear_header_range(b, 308, 352);
    b->temperature = -32768;
  }
  if (upto(306)) clear_header_range(b, 368, 452);
  if (upto(307)) {
    if (b->processInt1 < 0) b->processInt1 /= 2;  // rounds toward zero
  }

  bool adapted = false;
  if (b->binningX > 32) b->binningX = 32, adapted = true;
  if (b->binningY > 32) b->binningY = 32, adapted = true;
  if (b->syncValue > 100) b->syncValue = 100, adapted = true;
  if (b->imageType > 100) b->imageType = 0, adapted = true;
  if (b->syncStatus > 100) b->syncStatus = 0, adapted = true;
  if (b->triggerMode > 100) b->triggerMode = 0, adapted = true;
  if (b->bitsPerPixel < 0 || b->bitsPerPixel > 16) b->bitsPerPixel = 16, adapted = true;
  if (b->bytesPerPixel != 1 && b->bytesPerPixel != 2) {
    b->bytesPerPixel = static_cast<std::uint8_t>((b->bitsPerPixel + 7) / 8);
    adapted = true;
  }
  if (b->processMode < 0 || b->processMode > 100) b->processMode = 0, adapted = true;
  if (adapted) {
    std::memset(b->text, 0, sizeof b->text);
    std::memcpy(b->text, kBildAdaptedText, sizeof kBildAdaptedText);
    static_assert(sizeof kBildAdaptedText <= sizeof b->text);
  }

  if (b->colourTemperature < 1000 || b->colourTemperature > 20000) b->colourTemperature = 6500;
  double sum = 0.0;
  for (int i = 0; i < 9; ++i) sum += b->colourMatrix[i];
  // A NaN sum fails both comparisons; it is no valid matrix either.
  if (!(sum > 0.0 && sum <= 20.0)) set_identity(b);
  if (b->processPercent < 40 || b->processPercent > 250) b->processPercent = 100;

  clear_header_range(b, 512, kBildHeaderSize);
  if (unknown || v < 402) b->reserved69 = 0;
  if (unknown || v < 405) {
    b->reserved70 = 0;
    b->reserved452 = 0;
  }
  b->version = kBildVersion;
  return v;
}

}  // namespace wek::imgio
