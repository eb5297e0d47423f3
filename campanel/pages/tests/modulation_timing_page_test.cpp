// The modulation timing page on the offscreen platform, for a described simulated camera with
// the modulation mode: switching modulation on cuts an exposure the longest period cannot hold
// and sets the period, the stored period comes back in microseconds, the number of exposures and
// the monitor offset are taken as typed only inside their ranges, and IR sensitivity switches
// modulation off. (What leaving a field with a value outside its range does is tested with real
// keys in dialog/tests/modulation_input_test.cpp.)
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "controls/time_edit.h"
#include "controls/timing_diagram.h"
#include "page_fixture.h"
#include "pages/modulation_timing_page.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::pages {
namespace {

using namespace test;
using P = COptionsDlgTimingMod;

// A camera whose longest period is 35 ms with a margin of 1 ms; exposure 30 ms, delay 10 ms.
void modulation_camera(WEK_SimCamera& c) {
  c.modulation.minPeriodNs = 10'000;
  c.modulation.maxPeriodMs = 35;
  c.modulation.periodConditionNs = 1'000'000;
  c.modulation.maxNumberOfExposures = 1000;
  c.modulation.minMonitorOffsetNs = -20'000;
  c.modulation.maxMonitorOffsetNs = 20'000;
  c.modulation.monitorLeadNs = 500;
  c.modulation.monitorOffsetStepNs = 100;
  c.modulation.minExposureModNs = 1000;
  c.modulation.maxExposureModMs = 1000;
  c.modulation.exposureStepModNs = 100;
  c.modulation.minDelayModNs = 0;
  c.modulation.maxDelayModMs = 1000;
  c.modulation.delayStepModNs = 100;
}

class ModulationPageTest : public PageFixture<P> {
 protected:
  void make(const std::function<void(tq5::CameraSettingsRecord&)>& settings = {}) {
    tq5::CameraSettingsRecord record = described_record("cl_ram_mono14", modulation_camera);
    rec_set<std::uint16_t>(record, rec::exposureTimebase, 2);
    rec_set<std::uint32_t>(record, rec::exposureTime, 30);
    rec_set<std::uint16_t>(record, rec::delayTimebase, 2);
    rec_set<std::uint32_t>(record, rec::delayTime, 10);
    if (settings) settings(record);
    show_page(record, [](PageHost* host) { return new P(host); });
  }
  QAbstractButton* button(int id) const { return win::find_control_as<QAbstractButton>(page_, id); }
  QLineEdit* line(int id) const { return win::find_control_as<QLineEdit>(page_, id); }
  std::int64_t exposure_ns() const {
    return std::int64_t{rec_get<std::uint32_t>(record_, rec::exposureTime)} *
           kUnitNs[rec_get<std::uint16_t>(record_, rec::exposureTimebase)];
  }
};

TEST_F(ModulationPageTest, ModulateCutsTheExposureAndSetsTheLongestPeriod) {
  on_gui([this] {
    make([](tq5::CameraSettingsRecord& r) { rec_set<std::uint16_t>(r, rec::triggerMode, 2); });
    EXPECT_FALSE(line(P::kExposures)->isEnabled());
    button(P::kModulate)->click();
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::modulationMode), 1u);
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::triggerMode), 0u);
    EXPECT_EQ(exposure_ns(), 24'000'000);
    EXPECT_EQ(rec_get<std::uint32_t>(record_, rec::periodicalTime), 35'000u);
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::periodicalTimebase), kUnitUsIndex);
    EXPECT_EQ(page_->period_edit()->model().GetValue(), 35'000);
    const Changes want{{1, 1}, {1, 5}, {1, 2}, {1, 2}, {1, 3}, {1, 6}};
    EXPECT_EQ(host_->changes, want);
    EXPECT_TRUE(line(P::kExposures)->isEnabled());
    EXPECT_FALSE(button(P::kSoft)->isEnabled());
    grab_to_png("timing_page_152");
  });
}

TEST_F(ModulationPageTest, StoredValuesComeBackInTheirUnitsAndRanges) {
  on_gui([this] {
    make([](tq5::CameraSettingsRecord& r) {
      rec_set<std::uint16_t>(r, rec::modulationMode, 1);
      rec_set<std::uint32_t>(r, rec::exposureTime, 5);
      rec_set<std::uint32_t>(r, rec::delayTime, 1);
      rec_set<std::uint16_t>(r, rec::periodicalTimebase, 0);
      rec_set<std::uint32_t>(r, rec::periodicalTime, 20'001'500);  // ns
      rec_set<std::uint32_t>(r, rec::numberOfExposures, 0);
    });
    EXPECT_EQ(rec_get<std::uint32_t>(record_, rec::periodicalTime), 20'001u);
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::periodicalTimebase), kUnitUsIndex);
    EXPECT_EQ(line(P::kExposures)->text(), "1");

    // A number beyond the maximum waits for the field to be left (where the user is told);
    // one inside the range is taken as it is typed.
    host_->changes.clear();
    line(P::kExposures)->setText("5000");
    EXPECT_EQ(rec_get<std::uint32_t>(record_, rec::numberOfExposures), 0u);
    EXPECT_EQ(line(P::kExposures)->text(), "5000");
    EXPECT_TRUE(host_->changes.empty());
    line(P::kExposures)->setText("12");
    EXPECT_EQ(rec_get<std::uint32_t>(record_, rec::numberOfExposures), 12u);
    EXPECT_EQ(host_->changes, (Changes{{1, 7}}));

    // 1.25 us on a step of 100 ns; -(lead + delay) is the lowest offset.
    line(P::kMonitorOffset)->setText("1.25");
    EXPECT_EQ(rec_get<std::int32_t>(record_, rec::monitorOffset), 1200);
    EXPECT_EQ(line(P::kMonitorOffset)->text(), "1.2");
    line(P::kMonitorOffset)->setText("-19");
    EXPECT_EQ(rec_get<std::int32_t>(record_, rec::monitorOffset), -19'000);
    EXPECT_EQ(host_->changes.back(), (std::pair<int, int>{1, 8}));
    host_->changes.clear();
    line(P::kMonitorOffset)->setText("-25");
    EXPECT_EQ(rec_get<std::int32_t>(record_, rec::monitorOffset), -19'000);
    EXPECT_TRUE(host_->changes.empty());
  });
}

TEST_F(ModulationPageTest, IrSensitivitySwitchesModulationOff) {
  on_gui([this] {
    make([](tq5::CameraSettingsRecord& r) {
      rec_set<std::uint16_t>(r, rec::modulationMode, 1);
      rec_set<std::uint32_t>(r, rec::exposureTime, 5);
    });
    rec_set<std::uint16_t>(record_, rec::irSensitivity, 1);
    page_->OnOtherPageChanged(CHANGE_SENSOR_MISC, 3);
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::modulationMode), 0u);
    EXPECT_FALSE(button(P::kModulate)->isChecked());
    EXPECT_EQ(host_->changes, (Changes{{1, 5}}));
    EXPECT_FALSE(win::find_control(page_, P::kPeriod)->isEnabled());
  });
}

}  // namespace
}  // namespace wek::campanel::pages
