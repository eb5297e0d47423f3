// The timing page on the offscreen platform, for records of described simulated cameras: each
// template shown (grabbed to PNG), steps of the time edits with their reports and record
// values, the trigger-input refusal, synchronisation roles, frame-rate mode forced by trigger
// mode 4, and no report from an edit losing focus while the dialog closes.
#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QTest>

#include "controls/time_edit.h"
#include "controls/timing_diagram.h"
#include "caller_sink.h"
#include "page_fixture.h"
#include "pages/timing_page.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_sim.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::pages {
namespace {

using namespace test;

class TimingPageTest : public PageFixture<COptionsDlgTiming> {
 protected:
  void make(const char* profile, int template_id, const std::function<void(WEK_SimCamera&)>& describe = {},
            const std::function<void(tq5::CameraSettingsRecord&)>& settings = {}) {
    tq5::CameraSettingsRecord record = described_record(profile, describe);
    if (settings) settings(record);
    show_page(record, [&](PageHost* host) { return new COptionsDlgTiming(host, template_id); });
  }
  QAbstractButton* button(int id) const { return win::find_control_as<QAbstractButton>(page_, id); }
  bool enabled(int id) const { return win::find_control(page_, id)->isEnabled(); }
  std::uint32_t exposure_ns() const {
    return rec_get<std::uint32_t>(record_, rec::exposureTime) *
           static_cast<std::uint32_t>(kUnitNs[rec_get<std::uint16_t>(record_, rec::exposureTimebase)]);
  }
};

TEST_F(TimingPageTest, EachTemplateShowsTheRecordsTiming) {
  struct Case {
    const char* profile;
    int template_id;
    std::uint16_t camera_type;
    bool fps_exposure_shown, frame_rate_row, sync_group;
  } cases[] = {
      {"cl_ram_mono14", 146, 0x100, true, false, false},
      {"gige_mono12", 146, 0, false, false, false},
      {"cl_fast_mono16", 154, 0, false, true, false},
      {"cl_fast_mono16", 155, 0x1000, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.template_id);
    on_gui([&] {
      make(c.profile, c.template_id, [&](WEK_SimCamera& cam) {
        if (c.camera_type != 0) cam.type.cameraType = c.camera_type;
      });
      EXPECT_EQ(page_->GetTemplateId(), c.template_id);
      // 10 ms in us, as the record holds it.
      EXPECT_EQ(page_->model().exposure_unit(), kUnitUsIndex);
      EXPECT_EQ(page_->exposure_edit()->model().GetValue(), 10000);
      EXPECT_EQ(page_->exposure_edit()->text(), page_->exposure_edit()->GetText());
      EXPECT_EQ(page_->diagram()->GetExposure(0), 10000);
      QWidget* fps_exposure = win::find_control(page_, COptionsDlgTiming::kFpsExposure);
      EXPECT_EQ(fps_exposure != nullptr && fps_exposure->isVisibleTo(page_), c.fps_exposure_shown);
      EXPECT_EQ(page_->frame_rate_edit() != nullptr, c.frame_rate_row);
      EXPECT_EQ(win::find_control(page_, COptionsDlgTiming::kSyncSlave) != nullptr, c.sync_group);
      EXPECT_TRUE(host_->changes.empty());
      grab_to_png("timing_page_" + std::to_string(c.template_id));
      host_.reset();
    });
  }
}

TEST_F(TimingPageTest, StepsMoveTheCaretSegmentAndAreReported) {
  on_gui([this] {
    make("cl_ram_mono14", 146);
    controls::CTimeEdit* e = page_->exposure_edit();
    e->setFocus();
    // The caret sits on the lowest segment (us): Up adds one microsecond.
    QTest::keyClick(e, Qt::Key_Up);
    EXPECT_EQ(rec_get<std::uint32_t>(record_, rec::exposureTime), 10001u);
    EXPECT_EQ(e->model().GetValue(), 10001);
    EXPECT_EQ(page_->diagram()->GetExposure(0), 10001);
    EXPECT_EQ(host_->changes, (Changes{{1, 2}}));
    QTest::keyClick(e, Qt::Key_Down);
    QTest::keyClick(e, Qt::Key_Down);
    EXPECT_EQ(rec_get<std::uint32_t>(record_, rec::exposureTime), 9999u);

    // A delay of 0 us is below 4294 us: shown in ns, where the lowest segment steps by the
    // camera's delay step (100 ns) and never below 0.
    host_->changes.clear();
    EXPECT_EQ(page_->model().delay_unit(), kUnitNsIndex);
    controls::CTimeEdit* d = page_->delay_edit();
    d->setFocus();
    QTest::keyClick(d, Qt::Key_Down);
    EXPECT_EQ(rec_get<std::uint32_t>(record_, rec::delayTime), 0u);
    QTest::keyClick(d, Qt::Key_Up);
    EXPECT_EQ(rec_get<std::uint32_t>(record_, rec::delayTime), 100u);
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::delayTimebase), kUnitNsIndex);
    EXPECT_EQ(page_->diagram()->GetDelay(0), 0);  // 100 ns in the diagram's us
    EXPECT_EQ(host_->changes.back(), (std::pair<int, int>{1, 3}));
  });
}

TEST_F(TimingPageTest, TriggerModeNeedingADisabledTriggerInputFallsBackToAuto) {
  on_gui([this] {
    make("cl_ram_mono14", 146, [](WEK_SimCamera& c) { c.signals[0].setting.enabled = 0; });
    button(COptionsDlgTiming::kExtStart)->click();
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::triggerMode), 0u);
    EXPECT_TRUE(button(COptionsDlgTiming::kAuto)->isChecked());
    EXPECT_EQ(host_->changes, (Changes{{1, 1}}));
    // The soft trigger needs no input.
    button(COptionsDlgTiming::kSoft)->click();
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::triggerMode), 1u);
    EXPECT_FALSE(enabled(COptionsDlgTiming::kFpsExposure));
    // External exposure control disables the timing controls.
    make("cl_ram_mono14", 146);
    button(COptionsDlgTiming::kExtCtrl)->click();
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::triggerMode), 3u);
    EXPECT_FALSE(enabled(COptionsDlgTiming::kExposure));
    EXPECT_FALSE(page_->diagram()->isEnabled());
  });
}

TEST_F(TimingPageTest, SynchronisationRolesAndTriggerMode4) {
  on_gui([this] {
    auto sync_camera = [](WEK_SimCamera& c) {
      c.type.cameraType = 0x1000;
      c.description.generalCaps |= 0x40000;
    };
    make("cl_fast_mono16", 155, sync_camera, [](tq5::CameraSettingsRecord& r) {
      tq5::rec_set<std::uint16_t>(r, rec::triggerMode, 1);
    });
    button(COptionsDlgTiming::kSyncMaster)->click();
    EXPECT_EQ(host_->changes, (Changes{{1, 1}, {1, 9}}));
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::triggerMode), 0u);
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::cameraSyncMode), 1u);
    EXPECT_FALSE(enabled(COptionsDlgTiming::kSoft));
    EXPECT_TRUE(enabled(COptionsDlgTiming::kExposure));
    button(COptionsDlgTiming::kSyncSlave)->click();
    EXPECT_FALSE(enabled(COptionsDlgTiming::kExposure));
    EXPECT_FALSE(page_->diagram()->isEnabled());
    button(COptionsDlgTiming::kSyncOff)->click();
    EXPECT_TRUE(enabled(COptionsDlgTiming::kExposure));

    // Trigger mode 4 forces frame-rate mode and whole steps of the frame rate.
    make("cl_fast_mono16", 155, sync_camera, [](tq5::CameraSettingsRecord& r) {
      tq5::rec_set<std::uint32_t>(r, rec::frameRate, 25'500'000);
      r.bytes[timing_desc::frameRateStepByte] &= 0x7F;  // steps of 100 Hz
    });
    ASSERT_TRUE(enabled(COptionsDlgTiming::kExtSync));
    button(COptionsDlgTiming::kExtSync)->click();
    EXPECT_TRUE(button(COptionsDlgTiming::kExtSync)->isChecked());
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::triggerMode), 4u);
    EXPECT_EQ(rec_get<std::uint32_t>(record_, rec::frameRate), 25'500'000u);
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::fpsBased), 1u);
    EXPECT_TRUE(button(COptionsDlgTiming::kFpsBased)->isChecked());
    EXPECT_FALSE(enabled(COptionsDlgTiming::kFpsBased));
    EXPECT_TRUE(enabled(COptionsDlgTiming::kFrameRate));
    EXPECT_FALSE(win::find_control(page_, COptionsDlgTiming::kDelay)->isVisibleTo(page_));
    controls::CTimeEdit* f = page_->frame_rate_edit();
    f->setFocus();
    f->SetCaretPosition(0);  // the kHz segment
    QTest::keyClick(f, Qt::Key_Down);
    EXPECT_EQ(rec_get<std::uint32_t>(record_, rec::frameRate), 24'500'000u);
    EXPECT_EQ(f->model().GetValue(), 24'500'000);
  });
}

TEST_F(TimingPageTest, LeavingAnEditReportsUnlessTheDialogCloses) {
  on_gui([this] {
    make("cl_ram_mono14", 146);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(page_->exposure_edit(), &out);
    QCoreApplication::sendPostedEvents(page_);
    EXPECT_EQ(host_->changes, (Changes{{1, 2}}));
    host_->changes.clear();
    host_->closing = true;
    QApplication::sendEvent(page_->delay_edit(), &out);
    QCoreApplication::sendPostedEvents(page_);
    EXPECT_TRUE(host_->changes.empty());
  });
}

TEST_F(TimingPageTest, AnIrChangeReloadsTheLimits) {
  on_gui([this] {
    make("cl_ram_mono14", 146, [](WEK_SimCamera& c) {
      c.description.minExposureIrNs = 20'000'000;  // 20 ms
    });
    tq5::rec_set<std::uint16_t>(record_, rec::irSensitivity, 1);
    page_->OnOtherPageChanged(CHANGE_SENSOR_MISC, 3);
    EXPECT_EQ(exposure_ns(), 20'000'000u);
    EXPECT_EQ(page_->diagram()->GetExposure(0), 20000);
  });
}

// The dialog makes the camera call of each change. A value the camera refuses is no change for
// the caller, and the page goes back to what the camera holds; an accepted one is reported.
TEST_F(TimingPageTest, AnExposureTheCameraRefusesPostsNoChangeAndShowsTheCamerasValue) {
  struct Case {
    const char* what;
    std::uint32_t camera_result;
    std::int64_t exposure_after;  // us
    std::vector<LPARAM> posted;
  } cases[] = {
      {"accepted", 0, 10001, {0x0102}},
      {"refused", WEK_ERROR_WRONGVALUE, 10000, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CallerSink caller;
    WEK_Sim_Reset();
    HANDLE camera = campanel::test::open_described_camera("cl_ram_mono14");
    ASSERT_NE(camera, nullptr);
    on_gui([&] {
      tq5::CameraSettingsRecord record{};
      ASSERT_EQ(WEK_CopyCameraSettingsRecord(camera, &record, sizeof record), 0u);
      show_page(record, [](PageHost* host) { return new COptionsDlgTiming(host, 146); }, 0, camera,
                caller.handle());
      host_->camera_call = [&](int category, int item) -> std::uint32_t {
        if (category != CHANGE_TIMING || (item != 2 && item != 3)) return 0;
        return WEK_SetDelayExposureTime(camera, rec_get<std::uint32_t>(record_, rec::delayTime),
                                        rec_get<std::uint32_t>(record_, rec::exposureTime),
                                        rec_get<std::uint16_t>(record_, rec::delayTimebase),
                                        rec_get<std::uint16_t>(record_, rec::exposureTimebase));
      };
      if (c.camera_result != 0) WEK_Sim_InjectResult("WEK_SetDelayExposureTime", c.camera_result, 1000);
      controls::CTimeEdit* e = page_->exposure_edit();
      e->setFocus();
      QTest::keyClick(e, Qt::Key_Up);  // one microsecond more
      EXPECT_EQ(host_->changes, (Changes{{1, 2}}));
      EXPECT_EQ(e->model().GetValue(), c.exposure_after);
      EXPECT_EQ(page_->diagram()->GetExposure(0), c.exposure_after);
      EXPECT_EQ(rec_get<std::uint32_t>(record_, rec::exposureTime), c.exposure_after);
      std::uint32_t delay = 0, exposure = 0;
      std::uint16_t delay_base = 0, exposure_base = 0;
      WEK_Sim_InjectResult("WEK_SetDelayExposureTime", 0, 0);
      ASSERT_EQ(WEK_GetDelayExposureTime(camera, &delay, &exposure, &delay_base, &exposure_base), 0u);
      EXPECT_EQ(exposure * kUnitNs[exposure_base], c.exposure_after * 1000) << "what the camera holds";
      host_.reset();
    });
    EXPECT_EQ(caller.take(), c.posted);
    WEK_Sim_Reset();
  }
}

}  // namespace
}  // namespace wek::campanel::pages
