/*
 * Applies the recording page's rules to the record: capability bits and camera-type lists decide
 * RAM and time stamp support. load_recording corrects disallowed fields in place and returns the
 * view. recording_enables derives each control group's enable from the record, that view and the
 * dialog flags. The delay conversions and the I/O signal check are stand-alone arithmetic on
 * record values.
 */
#include "recording_model.h"

#include <algorithm>
#include <cstring>

#include "pages/description_fields.h"
#include "pages/record_capacity.h"
#include "wek/campanel/tq5_campanel.h"

namespace wek::campanel::pages {
namespace {

namespace rec = tq5::rec;
using tq5::rec_get;
using tq5::rec_set;

constexpr std::uint32_t kCapsAsciiStamp = 0x8, kCapsSequenceTrigger = 0x20, kCapsNoTimestamp = 0x100,
                        kCapsAcquireFixed = 0x200, kCapsNoCamRam = 0x1000;
// Mode 3 has no name: acquire_name(3) answers null and acquire_mode_of never returns 3.
constexpr const char* kAcquireNames[kAcquireModes] = {"Auto", "External", "Ext. frame trig.", nullptr, "Sequence trig."};

std::uint32_t caps(const tq5::CameraSettingsRecord& r) { return rec_get<std::uint32_t>(r, desc::generalCaps); }

// Lowers a field above `limit` to 0.
void limit_field(tq5::CameraSettingsRecord& r, std::size_t offset, int limit) {
  // A value above the limit becomes 0, not the limit: acquire mode 3 with limit 2 turns into 0.
  if (rec_get<std::uint16_t>(r, offset) > limit) rec_set<std::uint16_t>(r, offset, 0);
}

}  // namespace

const char* acquire_name(int mode) { return mode >= 0 && mode < kAcquireModes ? kAcquireNames[mode] : nullptr; }

int acquire_mode_of(const char* name) {
  for (int m = 0; m < kAcquireModes; ++m) {
    // A null name matches nothing and yields -1.
    if (kAcquireNames[m] != nullptr && name != nullptr && std::strcmp(kAcquireNames[m], name) == 0) return m;
  }
  return -1;
}

bool has_camram(const tq5::CameraSettingsRecord& r) {
  // The capability bit rules out RAM for any camera type; the listed types have none either way.
  if ((caps(r) & kCapsNoCamRam) != 0) return false;
  switch (rec_get<std::uint16_t>(r, rec::cameraType)) {
    case 0x200: case 0x800: case 0x820: case 0x830: case 0x840:
    case 0x1200: case 0x1210: case 0x1220: case 0x1300: case 0x1310: return false;
    default: return true;
  }
}

bool has_timestamp(const tq5::CameraSettingsRecord& r) {
  if ((caps(r) & kCapsNoTimestamp) != 0) return false;
  switch (rec_get<std::uint16_t>(r, rec::cameraType)) {
    case 0x200: case 0x800: case 0x820: case 0x830: case 0x840: return false;
    default: return true;
  }
}

RecordingView load_recording(tq5::CameraSettingsRecord& r, bool list_variant, std::uint32_t capacity) {
  RecordingView v;
  v.list_variant = list_variant;
  v.has_camram = has_camram(r);
  v.has_timestamp = has_timestamp(r);
  limit_field(r, rec::storageMode, 1);
  limit_field(r, rec::recorderSubmode, 1);
  const std::uint32_t modulation_caps = rec_get<std::uint32_t>(r, rec::modulationCaps);
  // Both bits 0x1 and 0x8 of the modulation caps are needed.
  v.ext_frame_trigger = (modulation_caps & 0x1) != 0 && (modulation_caps & 0x8) != 0;
  // The list variant allows modes up to 4; the radios allow 2 with an external frame trigger and
  // only 0 or 1 without.
  v.acquire_limit = list_variant ? 4 : (v.ext_frame_trigger ? 2 : 1);
  limit_field(r, rec::acquireMode, v.acquire_limit);
  if (!v.has_timestamp) {
    v.timestamp_limit = 0;
  } else {
    // Without time stamps the limit is 0, so any nonzero mode is reset; the ASCII stamp bit raises
    // the limit from 2 to 3.
    v.timestamp_limit = (caps(r) & kCapsAsciiStamp) != 0 ? 3 : 2;
  }
  limit_field(r, rec::timestampMode, v.timestamp_limit);
  v.sequence_trigger = (caps(r) & kCapsSequenceTrigger) != 0;
  // The capacity is kept only with the sequence trigger capability and stays 0 otherwise; a
  // running sequence trigger forces acquire mode 0.
  if (v.sequence_trigger) {
    v.capacity = capacity;
    if (rec_get<std::uint16_t>(r, rec::sequenceTriggerMode) != 0) rec_set<std::uint16_t>(r, rec::acquireMode, 0);
  }
  return v;
}

RecordingEnables recording_enables(const tq5::CameraSettingsRecord& r, const RecordingView& v,
                                   std::uint32_t dialog_flags, bool enable) {
  RecordingEnables e;
  const bool sequence_on = v.sequence_trigger && rec_get<std::uint16_t>(r, rec::sequenceTriggerMode) != 0;
  const bool image_count = rec_get<std::uint16_t>(r, rec::acquireMode) == 4;
  // A fixed acquire mode or a running sequence trigger leaves every acquire control off, even on
  // an enabled page.
  if ((caps(r) & kCapsAcquireFixed) == 0 && !sequence_on) {
    if (v.list_variant) {
      e.acquire_list = enable;
      e.image_count = enable && image_count;
    } else {
      e.acquire_radios = enable;
      // The external frame radio also needs modulation mode 1 in the record.
      e.ext_frame_radio = enable && v.ext_frame_trigger && rec_get<std::uint16_t>(r, rec::modulationMode) == 1;
    }
  }
  const bool interface_10 = rec_get<std::uint16_t>(r, rec::interfaceType) == 10;
  // Storage is off only for interface type 10 without camera RAM.
  e.storage = enable && !(interface_10 && !v.has_camram);
  // With limit 2 the radios of modes 0 to 2 are on and mode 3 off; without time stamps all four
  // are off.
  for (int m = 0; m < 4; ++m) e.timestamp[m] = enable && v.has_timestamp && m <= v.timestamp_limit;
  const bool fifo = rec_get<std::uint16_t>(r, rec::storageMode) == 1;
  // Storage mode 1 turns the recorder mode off; otherwise it needs camera RAM or the dialog flag.
  e.recorder_mode = enable && !fifo && (v.has_camram || (dialog_flags & DLGFLAG_RECORDER_MODE_WITHOUT_RAM) != 0);
  e.bit_alignment = enable && interface_10;
  e.sequence = enable && v.sequence_trigger;
  return e;
}

std::uint32_t delay_percent(std::uint32_t delay, std::uint32_t capacity) {
  // A capacity of 0 gives 0 instead of a division by zero.
  if (capacity < 1) return 0;
  // The product is taken in 64 bits and truncated: delay 50 of capacity 200 gives 25, delay 1 of
  // 300 gives 0.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{delay} * 100 / capacity, UINT32_MAX));
}

std::uint32_t delay_from_percent(std::uint32_t percent, std::uint32_t capacity) {
  // No division here, so capacity 0 simply gives 0; percent 33 of 1000 gives 330.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{percent} * capacity / 100, UINT32_MAX));
}

bool signal_disabled_with_name(const tq5::CameraSettingsRecord& r, int index, const char* name) {
  if (index < 0 || index > 3) return false;
  const std::size_t signal = rec::hwioSignals + rec::hwioSignalSize * static_cast<std::size_t>(index);
  // An enabled signal answers false before its name is looked at.
  if (rec_get<std::uint16_t>(r, signal + 4) == 1) return false;
  const std::uint16_t selected = rec_get<std::uint16_t>(r, signal + 12);
  // A selected slot above 3 answers false, which keeps the name offset inside the signal's four
  // slots.
  if (selected > 3) return false;
  const std::string_view slot = fixed_text(
      r, rec::signalNames + rec::hwioDescStride * static_cast<std::size_t>(index) + rec::signalNameLength * selected,
      rec::signalNameLength);
  return slot.find(name) != std::string_view::npos;
}

}  // namespace wek::campanel::pages
