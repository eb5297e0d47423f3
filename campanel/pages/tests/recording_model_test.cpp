// The recording rules on records made for each case: what loading corrects, what may be
// enabled for which camera, and the sequence trigger delay in percent of the segment.
#include <gtest/gtest.h>

#include <cstring>

#include "pages/description_fields.h"
#include "pages/recording_model.h"
#include "wek/campanel/tq5_campanel.h"

namespace wek::campanel::pages {
namespace {

namespace rec = tq5::rec;
using tq5::rec_get;
using tq5::rec_set;

// An otherwise zeroed record with only camera type, general capabilities and modulation
// capabilities set.
tq5::CameraSettingsRecord record(std::uint16_t type, std::uint32_t caps, std::uint32_t modulation_caps = 0) {
  tq5::CameraSettingsRecord r{};
  rec_set<std::uint16_t>(r, rec::cameraType, type);
  rec_set<std::uint32_t>(r, desc::generalCaps, caps);
  rec_set<std::uint32_t>(r, rec::modulationCaps, modulation_caps);
  return r;
}

// Each case sets three modes, loads with its list flag and checks what loading leaves. Caps 0x8
// with modulation flags 0x9 keep acquire mode 2, but 0x1 alone does not. Caps 0x20 make a sequence
// trigger force acquire mode 0; without that bit, mode 1 stays.
TEST(RecordingModel, LoadingLowersWhatTheCameraDoesNotAllow) {
  struct Case {
    const char* what;
    std::uint16_t type;
    std::uint32_t caps, modulation_caps;
    bool list;
    std::uint16_t acquire, timestamp, seq_trigger;
    std::uint16_t want_acquire, want_timestamp;
  };
  const Case cases[] = {
      {"ext. frame trigger kept with flags 0x9", 0x100, 0x8, 0x9, false, 2, 3, 0, 2, 3},
      {"ext. frame trigger needs both flags", 0x100, 0x8, 0x1, false, 2, 3, 0, 0, 3},
      {"the list allows the sequence trigger mode", 0x100, 0, 0, true, 4, 2, 0, 4, 2},
      {"above the list", 0x100, 0, 0, true, 5, 0, 0, 0, 0},
      {"no ASCII stamp", 0x100, 0, 0, false, 1, 3, 0, 1, 0},
      {"no time stamp by capability", 0x100, 0x108, 0, false, 0, 1, 0, 0, 0},
      {"no time stamp by camera type", 0x820, 0x8, 0, false, 0, 2, 0, 0, 0},
      {"a sequence trigger forces auto", 0x100, 0x28, 0, false, 1, 1, 2, 0, 1},
      {"no sequence trigger capability leaves acquire", 0x100, 0x8, 0, false, 1, 1, 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tq5::CameraSettingsRecord r = record(c.type, c.caps, c.modulation_caps);
    rec_set<std::uint16_t>(r, rec::acquireMode, c.acquire);
    rec_set<std::uint16_t>(r, rec::timestampMode, c.timestamp);
    rec_set<std::uint16_t>(r, rec::sequenceTriggerMode, c.seq_trigger);
    // Storage mode 2 and recorder submode 7 come back as 0 in every case here.
    rec_set<std::uint16_t>(r, rec::storageMode, 2);
    rec_set<std::uint16_t>(r, rec::recorderSubmode, 7);
    // load_recording corrects r in place; its returned view is not needed here.
    load_recording(r, c.list, 100);
    EXPECT_EQ(rec_get<std::uint16_t>(r, rec::acquireMode), c.want_acquire);
    EXPECT_EQ(rec_get<std::uint16_t>(r, rec::timestampMode), c.want_timestamp);
    EXPECT_EQ(rec_get<std::uint16_t>(r, rec::storageMode), 0);
    EXPECT_EQ(rec_get<std::uint16_t>(r, rec::recorderSubmode), 0);
  }
}

TEST(RecordingModel, CamerasWithoutRamOrTimeStamp) {
  // With caps 0, each of these types reports no camera RAM.
  for (std::uint16_t type : {0x200, 0x800, 0x820, 0x830, 0x840, 0x1200, 0x1210, 0x1220, 0x1300, 0x1310}) {
    EXPECT_FALSE(has_camram(record(type, 0))) << type;
  }
  // For a type with RAM, caps bit 0x1000 still takes it away.
  EXPECT_FALSE(has_camram(record(0x100, 0x1000)));
  EXPECT_TRUE(has_camram(record(0x100, 0)));
  for (std::uint16_t type : {0x200, 0x800, 0x820, 0x830, 0x840}) EXPECT_FALSE(has_timestamp(record(type, 0))) << type;
  EXPECT_FALSE(has_timestamp(record(0x100, 0x100)));
  // 0x1200 has no RAM yet has a time stamp, so the two type lists differ.
  EXPECT_TRUE(has_timestamp(record(0x1200, 0)));
}

TEST(RecordingModel, EnablesFollowCapabilitiesModesAndFlags) {
  // Ext. frame trigger: flags 0x9 and modulation on.
  tq5::CameraSettingsRecord r = record(0x100, 0x28, 0x9);
  RecordingView v = load_recording(r, false, 10);
  // Modulation flags 0x9 alone are not enough while modulation mode is 0.
  EXPECT_FALSE(recording_enables(r, v, 0, true).ext_frame_radio);
  rec_set<std::uint16_t>(r, rec::modulationMode, 1);
  RecordingEnables e = recording_enables(r, v, 0, true);
  EXPECT_TRUE(e.ext_frame_radio);
  EXPECT_TRUE(e.acquire_radios);
  EXPECT_TRUE(e.sequence);
  // A false last argument turns the acquire radios off even here.
  EXPECT_FALSE(recording_enables(r, v, 0, false).acquire_radios);
  // A sequence trigger or a fixed acquire mode disables the acquire controls.
  rec_set<std::uint16_t>(r, rec::sequenceTriggerMode, 1);
  e = recording_enables(r, v, 0, true);
  EXPECT_FALSE(e.acquire_radios);
  EXPECT_FALSE(e.ext_frame_radio);
  // Caps 0x200 fix the acquire mode, so the list stays disabled even with the list flag.
  tq5::CameraSettingsRecord fixed = record(0x100, 0x200);
  RecordingView fv = load_recording(fixed, true, 0);
  EXPECT_FALSE(recording_enables(fixed, fv, 0, true).acquire_list);
  // The list's image count only for the sequence trigger acquire mode.
  tq5::CameraSettingsRecord l = record(0x100, 0);
  // Mode 4 is the list's sequence trigger entry, which also enables the image count.
  rec_set<std::uint16_t>(l, rec::acquireMode, 4);
  RecordingView lv = load_recording(l, true, 0);
  e = recording_enables(l, lv, 0, true);
  EXPECT_TRUE(e.acquire_list);
  EXPECT_TRUE(e.image_count);
  // Recorder mode: not in FIFO, not without RAM unless the dialog allows it.
  tq5::CameraSettingsRecord no_ram = record(0x1300, 0);
  RecordingView nv = load_recording(no_ram, false, 0);
  EXPECT_FALSE(recording_enables(no_ram, nv, 0, true).recorder_mode);
  EXPECT_TRUE(recording_enables(no_ram, nv, DLGFLAG_RECORDER_MODE_WITHOUT_RAM, true).recorder_mode);
  // Storage mode 1, the FIFO of the comment above, disables recorder mode even with the flag.
  rec_set<std::uint16_t>(no_ram, rec::storageMode, 1);
  EXPECT_FALSE(recording_enables(no_ram, nv, DLGFLAG_RECORDER_MODE_WITHOUT_RAM, true).recorder_mode);
  // Interface 10: storage off without RAM; ASCII stamp only with its capability.
  rec_set<std::uint16_t>(no_ram, rec::interfaceType, 10);
  e = recording_enables(no_ram, nv, 0, true);
  EXPECT_FALSE(e.storage);
  EXPECT_TRUE(e.bit_alignment);
  // The fourth time stamp choice, the ASCII stamp, needs a capability these caps of 0 lack.
  EXPECT_EQ(e.timestamp, (std::array<bool, 4>{true, true, true, false}));
}

TEST(RecordingModel, DelayPercentOfTheSegment) {
  // 50 of 200 is 25 percent; 10 percent of 200 is 20.
  EXPECT_EQ(delay_percent(50, 200), 25u);
  EXPECT_EQ(delay_from_percent(10, 200), 20u);
  // A capacity of 0 gives 0 both ways.
  EXPECT_EQ(delay_percent(50, 0), 0u);
  EXPECT_EQ(delay_from_percent(10, 0), 0u);
  // Large delays and capacities stay in range instead of wrapping in 32 bits.
  EXPECT_EQ(delay_percent(0xFFFFFFFF, 0xFFFFFFFF), 100u);
  // The true value, 100 x 0xFFFFFFFF, lies beyond 32 bits and comes back as 0xFFFFFFFF.
  EXPECT_EQ(delay_percent(0xFFFFFFFF, 1), 0xFFFFFFFFu);
  EXPECT_EQ(delay_from_percent(100, 0xFFFFFFFF), 0xFFFFFFFFu);
}

TEST(RecordingModel, AcquireNamesAndDisabledSignals) {
  EXPECT_EQ(acquire_mode_of("Sequence trig."), 4);
  EXPECT_EQ(acquire_mode_of("nothing"), -1);
  EXPECT_EQ(acquire_name(3), nullptr);
  tq5::CameraSettingsRecord r{};
  // Offset of name slot 2 of signal 1.
  const std::size_t slot = rec::signalNames + rec::hwioDescStride * 1 + rec::signalNameLength * 2;
  std::memset(r.bytes + slot, 'x', rec::signalNameLength);  // a full slot, no terminator
  std::memcpy(r.bytes + slot + 10, "Acquire", 7);
  // "Acquire" sits inside the unterminated slot that signal 1 selects, with its enabled flag still
  // 0, so the signal counts as disabled.
  rec_set<std::uint16_t>(r, rec::hwioSignals + rec::hwioSignalSize + 12, 2);
  EXPECT_TRUE(signal_disabled_with_name(r, 1, "Acquire"));
  rec_set<std::uint16_t>(r, rec::hwioSignals + rec::hwioSignalSize + 4, 1);
  EXPECT_FALSE(signal_disabled_with_name(r, 1, "Acquire"));
  rec_set<std::uint16_t>(r, rec::hwioSignals + rec::hwioSignalSize + 4, 0);
  // A selected slot that holds no name gives false.
  rec_set<std::uint16_t>(r, rec::hwioSignals + rec::hwioSignalSize + 12, 9);  // no such name slot
  EXPECT_FALSE(signal_disabled_with_name(r, 1, "Acquire"));
  // Signal 4 is all zeros, so nothing it selects carries the name.
  EXPECT_FALSE(signal_disabled_with_name(r, 4, "Acquire"));
}

}  // namespace
}  // namespace wek::campanel::pages
