// Where the blocks of the settings record stand in the three forms a caller may hand the
// dialog: the current form (17616 bytes, version 102) and the two older, shorter forms
// (10272 and 10168 bytes). The layout of the current form is the camera library's own
// (camera_settings_record.h); this file holds only what the conversion needs to find the same
// block in an older form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "wek/tq5_api/camera_settings_record.h"

namespace wek::campanel::record {

inline constexpr std::uint16_t kFormCurrent = tq5::kRecordSize;  // 17616
inline constexpr std::uint16_t kForm10272 = 10272;
inline constexpr std::uint16_t kForm10168 = 10168;

enum class Block { general, sensor, timing, storage, recording, image, interface };
inline constexpr std::size_t kBlockCount = 7;

// Bytes moved when a block's size words agree; the last 80 bytes of every form and the
// alignment bytes after the image block are never part of a block.
inline constexpr std::array<std::size_t, kBlockCount> kBlockCopySize = {
    tq5::rec::generalBlockSize, tq5::rec::sensorBlockSize,    tq5::rec::timingBlockSize,
    tq5::rec::storageBlockSize, tq5::rec::recordingBlockSize, tq5::rec::imageBlockSize,
    tq5::rec::interfaceBlockSize};

struct RecordForm {
  std::uint16_t size;
  std::array<std::size_t, kBlockCount> block;  // offset of each block's size word
  std::size_t sensor_settings;                 // offset of sensorFormat
  bool has_second_description;
};

inline constexpr RecordForm kCurrentForm{
    kFormCurrent,
    {tq5::rec::generalBlock, tq5::rec::sensorBlock, tq5::rec::timingBlock, tq5::rec::storageBlock,
     tq5::rec::recordingBlock, tq5::rec::imageBlock, tq5::rec::interfaceBlock},
    tq5::rec::sensorFormat,
    true};
inline constexpr RecordForm k10272Form{
    kForm10272, {4, 1464, 3336, 4476, 4664, 4764, 7008}, 3224, true};
inline constexpr RecordForm k10168Form{
    kForm10168, {4, 1464, 2016, 4368, 4556, 4656, 6904}, 1904, false};

// The form of a record whose first word is `size`, or null when no form has that size.
inline constexpr const RecordForm* form_of_size(std::uint16_t size) {
  switch (size) {
    case kFormCurrent: return &kCurrentForm;
    case kForm10272: return &k10272Form;
    case kForm10168: return &k10168Form;
    default: return nullptr;
  }
}

// Every block, copied whole, stays inside its form (the 8000-byte sensor block too, which in
// the older forms runs over the blocks behind it).
constexpr bool blocks_fit(const RecordForm& f) {
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    if (f.block[i] + kBlockCopySize[i] > f.size) return false;
  }
  return f.block[kBlockCount - 1] + kBlockCopySize[kBlockCount - 1] + 80 == f.size;
}
static_assert(blocks_fit(kCurrentForm) && blocks_fit(k10272Form) && blocks_fit(k10168Form));

}  // namespace wek::campanel::record
