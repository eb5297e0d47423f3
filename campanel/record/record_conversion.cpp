#include "record_conversion.h"

#include <cstring>
#include <memory>

#include "../api/camera_library.h"
#include "../api/dialog_results.h"
#include "record_forms.h"

namespace wek::campanel::record {
namespace {

namespace rec = tq5::rec;

struct Field {
  std::size_t offset;  // from the start of its block (or of the sensor settings)
  std::size_t width;
};

// The fifteen sensor settings taken over when the sensor blocks differ in size, at the same
// distances from sensorFormat in every form. doubleImageMode2 is not among them.
constexpr Field kSensorSettings[] = {
    {rec::sensorFormat - rec::sensorFormat, 2}, {rec::roiX0 - rec::sensorFormat, 2},
    {rec::roiY0 - rec::sensorFormat, 2},        {rec::roiX1 - rec::sensorFormat, 2},
    {rec::roiY1 - rec::sensorFormat, 2},        {rec::binHorz - rec::sensorFormat, 2},
    {rec::binVert - rec::sensorFormat, 2},      {rec::pixelRate - rec::sensorFormat, 4},
    {rec::conversionFactor - rec::sensorFormat, 2},
    {rec::doubleImageMode - rec::sensorFormat, 2},
    {rec::adcOperation - rec::sensorFormat, 2}, {rec::irSensitivity - rec::sensorFormat, 2},
    {rec::coolingSetpoint - rec::sensorFormat, 2}, {rec::offsetMode - rec::sensorFormat, 2},
    {rec::noiseFilterMode - rec::sensorFormat, 2}};
static_assert(rec::noiseFilterMode - rec::sensorFormat == 32);

// The timing fields taken over from or into the 10272 form when the timing blocks differ in
// size; they stand at the same distances from the block start there. cameraSyncMode and the
// hardware I/O signal records are not among them.
constexpr std::size_t kTableHead = 16 * 4;  // first 16 entries of the delay and exposure tables
constexpr Field kTimingFields10272[] = {
    {rec::delayTimebase - rec::timingBlock, 2},
    {rec::exposureTimebase - rec::timingBlock, 2},
    {rec::delayTime - rec::timingBlock, kTableHead},
    {rec::exposureTime - rec::timingBlock, kTableHead},
    {rec::triggerMode - rec::timingBlock, 2},
    {1050, 2},
    {1052, 2},
    {1054, 2},
    {1056, 4},
    {1060, 2},
    {rec::fpsExposureMode - rec::timingBlock, 2},
    {rec::fpsExposureTime - rec::timingBlock, 4},
    {rec::modulationMode - rec::timingBlock, 2},
    {rec::periodicalTime - rec::timingBlock, 4},
    {rec::periodicalTimebase - rec::timingBlock, 2},
    {rec::numberOfExposures - rec::timingBlock, 4},
    {rec::monitorOffset - rec::timingBlock, 4}};
static_assert(rec::triggerMode - rec::timingBlock == 1048);
static_assert(rec::monitorOffset - rec::timingBlock + 4 <= 1140);  // 10272 timing block size

constexpr std::size_t kDescriptionFromBlock = rec::description - rec::sensorBlock;
constexpr std::size_t kDescription2FromBlock = rec::description2 - rec::sensorBlock;

std::uint16_t word_at(const std::uint8_t* p, std::size_t offset) {
  std::uint16_t v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}

enum class Direction { in, out };

// The two sides of a conversion: a record and its form each.
struct Target {
  std::uint8_t* bytes;
  const RecordForm& form;
};
struct Source {
  const std::uint8_t* bytes;
  const RecordForm& form;
};

// Moves the blocks of `from` into `to`; one of the two is the current form, the other an older
// one. Which blocks agree is decided from the size words before anything is moved: going out,
// the 8000-byte sensor block overruns the older form's later blocks and their size words.
void convert_blocks(const Target& to, const Source& from, Direction direction) {
  bool agree[kBlockCount];
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    agree[i] = word_at(to.bytes, to.form.block[i]) == word_at(from.bytes, from.form.block[i]);
  }
  const RecordForm& older = to.form.size == kFormCurrent ? from.form : to.form;

  for (std::size_t i = 0; i < kBlockCount; ++i) {
    const Block block = static_cast<Block>(i);
    std::uint8_t* dst = to.bytes + to.form.block[i];
    const std::uint8_t* src = from.bytes + from.form.block[i];
    if (agree[i]) {
      std::memmove(dst, src, kBlockCopySize[i]);
      continue;
    }
    if (block == Block::sensor) {
      if (word_at(dst, kDescriptionFromBlock) == word_at(src, kDescriptionFromBlock)) {
        std::memmove(dst + kDescriptionFromBlock, src + kDescriptionFromBlock,
                     rec::descriptionSize);
      }
      const bool second = older.has_second_description && direction == Direction::in;
      if (second &&
          word_at(dst, kDescription2FromBlock) == word_at(src, kDescription2FromBlock)) {
        std::memmove(dst + kDescription2FromBlock, src + kDescription2FromBlock,
                     rec::descriptionSize);
      }
      for (const Field& f : kSensorSettings) {
        std::memmove(to.bytes + to.form.sensor_settings + f.offset,
                     from.bytes + from.form.sensor_settings + f.offset, f.width);
      }
    } else if (block == Block::timing && older.size == kForm10272) {
      for (const Field& f : kTimingFields10272) std::memmove(dst + f.offset, src + f.offset, f.width);
    }
  }
}

}  // namespace

std::uint32_t ConvertRecordIn(tq5::CameraSettingsRecord& copy, const void* source,
                              HANDLE camera) {
  tq5::rec_set<std::uint16_t>(copy, rec::recordSize, kFormCurrent);
  std::unique_ptr<tq5::CameraSettingsRecord> camera_record;
  if (source == nullptr) {
    camera_record = std::make_unique<tq5::CameraSettingsRecord>();
    if (camera::copy_settings_record(camera, *camera_record) != 0) return WEK_ERROR_DLG_WRONG_RECORD;
    source = camera_record.get();
  }

  const auto* src = static_cast<const std::uint8_t*>(source);
  const RecordForm* form = form_of_size(word_at(src, rec::recordSize));
  if (form == nullptr) return WEK_ERROR_DLG_WRONG_RECORD;
  if (form->size == kFormCurrent) {
    if (word_at(src, rec::recordVersion) != tq5::kRecordVersion) return WEK_ERROR_DLG_WRONG_RECORD;
    if (src != copy.bytes) std::memmove(copy.bytes, src, kFormCurrent);
    return 0;
  }
  convert_blocks(Target{copy.bytes, kCurrentForm}, Source{src, *form}, Direction::in);
  return 0;
}

std::uint32_t ConvertRecordOut(const tq5::CameraSettingsRecord& copy, void* destination) {
  if (destination == nullptr) return WEK_ERROR_DLG_WRONG_RECORD;
  auto* dst = static_cast<std::uint8_t*>(destination);
  const RecordForm* form = form_of_size(word_at(dst, rec::recordSize));
  if (form == nullptr) return WEK_ERROR_DLG_WRONG_RECORD;
  if (form->size == kFormCurrent) {
    if (tq5::rec_get<std::uint16_t>(copy, rec::recordVersion) != tq5::kRecordVersion) {
      return WEK_ERROR_DLG_WRONG_RECORD;
    }
    if (dst != copy.bytes) std::memmove(dst, copy.bytes, kFormCurrent);
    return 0;
  }
  convert_blocks(Target{dst, *form}, Source{copy.bytes, kCurrentForm}, Direction::out);
  return 0;
}

}  // namespace wek::campanel::record
