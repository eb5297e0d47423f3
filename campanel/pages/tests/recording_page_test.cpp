// The recording page on the offscreen platform for the described simulated cameras that have
// it, in both templates: the modulation that takes the external frame trigger away, an acquire
// mode refused for a disabled acquire signal, the sequence trigger that forces ring buffer and
// auto, and the delay in images and percent. Each page is grabbed to a PNG file.
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <cstring>
#include <filesystem>

#include "controls/balloon_help.h"
#include "page_fixture.h"
#include "pages/description_fields.h"
#include "pages/recording_page.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::pages {
namespace {

using namespace test;
using P = COptionsDlgRecording;

class RecordingPageTest : public test::PageFixture<P> {
 protected:
  // On the GUI thread: the page of template `template_id` on `record`, shown.
  void make(const tq5::CameraSettingsRecord& record, int template_id = P::kRadioTemplate) {
    // build is called inside show_page before make returns, so the lambda can take template_id by
    // reference.
    show_page(record, [&](PageHost* host) { return new P(host, template_id); });
  }
  // Selecting all first makes the typed keys replace the field's text rather than add to it.
  void type(int id, const char* text) {
    control<QLineEdit>(id)->selectAll();
    QTest::keyClicks(control<QLineEdit>(id), text);
  }
  std::uint16_t acquire() const { return rec_get<std::uint16_t>(record_, rec::acquireMode); }
};

// One page per profile and template. Each page is taken down at the end of its own GUI call, so
// the next make starts with a new host.
TEST_F(RecordingPageTest, EveryCameraWithTheRecordingPageIsGrabbed) {
  struct Case {
    const char* profile;
    int template_id;
  };
  const Case cases[] = {{"cl_ram_mono14", P::kRadioTemplate}, {"cl_ram_mono14", P::kListTemplate},
                        {"cl_fast_mono16", P::kRadioTemplate}, {"usb3_colour12", P::kRadioTemplate},
                        {"gige_mono12", P::kListTemplate},     {"clhs_ram_mono16", P::kRadioTemplate}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    on_gui([&] {
      make(test::described_record(c.profile), c.template_id);
      EXPECT_EQ(page_->GetTemplateId(), c.template_id);
      // Caps bit 0x20 marks the sequence trigger, and its list shows only then.
      const bool sequence = (rec_get<std::uint32_t>(record_, desc::generalCaps) & 0x20) != 0;
      EXPECT_EQ(control(P::kSequenceList)->isVisible(), sequence);
      EXPECT_EQ(control(P::kRecorder)->isVisible(), rec_get<std::uint16_t>(record_, rec::interfaceType) == 10);
      EXPECT_EQ(control(P::kSequence)->isEnabled(), has_camram(record_));
      // The list template's acquire list starts at Auto and ends with the sequence trigger entry.
      if (c.template_id == P::kListTemplate) {
        auto* list = control<QComboBox>(P::kAcquireList);
        EXPECT_EQ(list->itemText(0), "Auto");
        EXPECT_EQ(list->itemText(list->count() - 1), "Sequence trig.");
      }
      // The file name carries both profile and template id, so no grab overwrites another.
      grab_to_png(std::string("recording_page_") + c.profile + "_" + std::to_string(c.template_id));
      // TearDown resets host_ again, which does nothing on a null pointer.
      host_.reset();
    });
  }
}

TEST_F(RecordingPageTest, SwitchingModulationOffDropsTheExternalFrameTrigger) {
  on_gui([this] {
    tq5::CameraSettingsRecord r = test::described_record("cl_ram_mono14");
    // Modulation flags 0x9 with modulation on allow acquire mode 2, the external frame trigger,
    // and the page keeps it on loading.
    rec_set<std::uint32_t>(r, rec::modulationCaps, 0x9);
    rec_set<std::uint16_t>(r, rec::modulationMode, 1);
    rec_set<std::uint16_t>(r, rec::acquireMode, 2);
    make(r);
    EXPECT_TRUE(control<QRadioButton>(P::kExtFrameTrigger)->isChecked());
    EXPECT_TRUE(control(P::kExtFrameTrigger)->isEnabled());

    // The record changes behind the page, which is then told of it as from the timing page.
    rec_set<std::uint16_t>(record_, rec::modulationMode, 0);
    page_->OnOtherPageChanged(CHANGE_TIMING, 5);
    EXPECT_EQ(acquire(), 0);
    EXPECT_TRUE(control<QRadioButton>(P::kAuto)->isChecked());
    EXPECT_FALSE(control(P::kExtFrameTrigger)->isEnabled());
    // The page reports its own acquire mode change as {5, 3}, the pair that follows each acquire
    // mode change in these tests.
    EXPECT_EQ(host_->changes, (Changes{{5, 3}}));
  });
}

TEST_F(RecordingPageTest, AnExternalModeNeedsAnEnabledAcquireSignal) {
  on_gui([this] {
    tq5::CameraSettingsRecord r = test::described_record("cl_ram_mono14");
    // The name slot is cleared first so that nothing follows "Acquire Enable".
    std::memset(r.bytes + rec::signalNames, 0, rec::signalNameLength);
    std::memcpy(r.bytes + rec::signalNames, "Acquire Enable", 14);
    // The entry's selected slot is at offset 12 and its enabled flag at offset 4.
    rec_set<std::uint16_t>(r, rec::hwioSignals + 12, 0);  // that name selected
    rec_set<std::uint16_t>(r, rec::hwioSignals + 4, 0);   // disabled
    rec_set<std::uint16_t>(r, rec::acquireMode, 0);
    make(r);
    // Counted before the click, so the refusal's balloon shows as one more.
    const std::size_t balloons = controls::CBalloonHelp::registered().size();
    click(P::kExternal);
    // Refused: the mode stays 0 and Auto is checked again, yet a {5, 3} change is still reported.
    EXPECT_EQ(acquire(), 0);
    EXPECT_TRUE(control<QRadioButton>(P::kAuto)->isChecked());
    EXPECT_EQ(controls::CBalloonHelp::registered().size(), balloons + 1);
    EXPECT_EQ(host_->changes, (Changes{{5, 3}}));

    // With the flag now set in the record, the same click takes mode 1.
    rec_set<std::uint16_t>(record_, rec::hwioSignals + 4, 1);
    click(P::kExternal);
    EXPECT_EQ(acquire(), 1);

    // Disabling the signal on the I/O page takes the mode back.
    host_->changes.clear();
    rec_set<std::uint16_t>(record_, rec::hwioSignals + 4, 0);
    // Told that item 1 of the I/O signals changed, the page checks the signal again and drops back
    // to Auto.
    page_->OnOtherPageChanged(CHANGE_IO_SIGNALS, 1);
    EXPECT_EQ(acquire(), 0);
    EXPECT_EQ(host_->changes, (Changes{{5, 3}}));
  });
}

TEST_F(RecordingPageTest, ASequenceTriggerForcesRingBufferAndAuto) {
  on_gui([this] {
    tq5::CameraSettingsRecord r = test::described_record("cl_ram_mono14");
    rec_set<std::uint16_t>(r, rec::acquireMode, 1);
    rec_set<std::uint16_t>(r, rec::recorderSubmode, 0);
    make(r);
    auto* list = control<QComboBox>(P::kSequenceList);
    // After the index is set, the CBN_SELCHANGE command the page handles is sent by hand.
    list->setCurrentIndex(1);
    page_->on_message(win::WM_COMMAND, win::MAKEWPARAM(P::kSequenceList, win::CBN_SELCHANGE), 0);
    // Choosing the sequence trigger also sets recorder submode 1, acquire mode 0, the ring buffer
    // radio, and disables Auto and External.
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::sequenceTriggerMode), 1);
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::recorderSubmode), 1);
    EXPECT_EQ(acquire(), 0);
    EXPECT_TRUE(control<QRadioButton>(P::kRingBuffer)->isChecked());
    EXPECT_FALSE(control(P::kAuto)->isEnabled());
    EXPECT_FALSE(control(P::kExternal)->isEnabled());
    // In order: sequence trigger, acquire mode, then the item that the delay also reports.
    EXPECT_EQ(host_->changes, (Changes{{5, 2}, {5, 3}, {5, 6}}));
  });
}

TEST_F(RecordingPageTest, TheDelayIsShownInImagesAndPercentOfTheSegment) {
  on_gui([this] {
    // One page per image of 64 x 64 pixels: the active segment of 200 pages holds 200 images.
    tq5::CameraSettingsRecord r = test::described_record("cl_ram_mono14");
    // 4096 pixels per page with a 64 x 64 region gives one page per image.
    rec_set<std::uint16_t>(r, rec::pageSize, 4096);
    rec_set<std::uint16_t>(r, rec::roiX0, 1);
    rec_set<std::uint16_t>(r, rec::roiY0, 1);
    rec_set<std::uint16_t>(r, rec::roiX1, 64);
    rec_set<std::uint16_t>(r, rec::roiY1, 64);
    rec_set<std::uint16_t>(r, rec::doubleImageMode, 0);
    // Active segment 1 takes the first of the sizes, so it holds 200 pages.
    rec_set<std::uint16_t>(r, rec::activeSegment, 1);
    rec_set<std::uint32_t>(r, rec::segmentSizes, 200);
    make(r);
    ASSERT_EQ(page_->view().capacity, 200u);
    // 50 of 200 images is 25 percent.
    type(P::kDelayImages, "50");
    EXPECT_EQ(control<QLineEdit>(P::kDelayPercent)->text(), "25");
    // 10 percent of 200 is 20 images, and the record stores that count.
    type(P::kDelayPercent, "10");
    EXPECT_EQ(control<QLineEdit>(P::kDelayImages)->text(), "20");
    EXPECT_EQ(rec_get<std::uint32_t>(record_, rec::sequenceTriggerDelay), 20u);
    EXPECT_EQ(host_->changes.back(), (std::pair<int, int>{5, 6}));
  });
}

}  // namespace
}  // namespace wek::campanel::pages
