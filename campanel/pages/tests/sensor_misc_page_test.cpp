// The sensor settings page on the offscreen platform for the described simulated cameras: a
// single AD converter, a colour sensor's noise filter following the binning, the alternative
// double image mode, typed set points beyond the limit, and the temperatures shown and
// plotted with and without cooling. Each page is grabbed to a PNG file.
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <filesystem>

#include "controls/scope.h"
#include "page_fixture.h"
#include "pages/sensor_misc_page.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::pages {
namespace {

using namespace test;
using P = COptionsDlgSensorMisc;

// Each test builds the page from a record, then checks the page's controls, the record it edits
// (record_) and the change reports collected in host_->changes.
class SensorMiscPageTest : public test::PageFixture<P> {
 protected:
  // Clearing the reports after show_page means a test sees only what happens after the page is up;
  // anything reported while it opens is dropped.
  void make(const tq5::CameraSettingsRecord& record) {
    show_page(record, [](PageHost* host) { return new P(host); });
    host_->changes.clear();
  }
  bool checked(int id) const { return control<QRadioButton>(id)->isChecked(); }
};

TEST_F(SensorMiscPageTest, EveryCameraIsGrabbed) {
  // SCOPED_TRACE adds the profile name to any failure inside the loop, so a failing camera can be
  // told apart.
  for (const char* profile : {"cl_ram_mono14", "cl_fast_mono16", "usb3_colour12", "gige_mono12", "usb_mono8", "clhs_ram_mono16"}) {
    SCOPED_TRACE(profile);
    on_gui([&] {
      make(test::described_record(profile));
      // The sensor value is in tenths of a degree, as the temperature cases show (-55 is shown as
      // "-5.5").
      page_->ShowTemperatures(123, 30);
      grab_to_png(std::string("sensor_misc_page_") + profile);
      // Neither opening the page nor showing temperatures may report a change.
      EXPECT_TRUE(host_->changes.empty());
      // Destroying the host ends this page, so the next profile starts from a fresh one.
      host_.reset();
    });
  }
}

TEST_F(SensorMiscPageTest, OneAdConverterIsShownAndNotChosen) {
  on_gui([this] {
    // The description has only one converter, but the record asks for operation 2.
    tq5::CameraSettingsRecord r = test::described_record("cl_ram_mono14", [](WEK_SimCamera& c) { c.description.adcCount = 1; });
    rec_set<std::uint16_t>(r, rec::adcOperation, 2);
    make(r);
    // When the page opens it rewrites the record to 1, not only the radio buttons; with a single
    // converter it disables both choices.
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::adcOperation), 1);
    EXPECT_TRUE(checked(P::kAdcOne));
    EXPECT_FALSE(control(P::kAdcOne)->isEnabled());
    EXPECT_FALSE(control(P::kAdcTwo)->isEnabled());
  });
}

TEST_F(SensorMiscPageTest, AColourSensorsNoiseFilterFollowsTheBinning) {
  on_gui([this] {
    // The lowest bit of the two flag fields is set on the description; the rest of the test shows
    // the filter then depends on the binning.
    tq5::CameraSettingsRecord r = test::described_record("usb3_colour12", [](WEK_SimCamera& c) {
      c.description.sensorTypeFlags |= 1;
      c.description.generalCaps |= 0x1;
    });
    // At 1 x 1 binning the requested filter mode 1 is reset to 0 when the page opens, and the list
    // is disabled.
    rec_set<std::uint16_t>(r, rec::binHorz, 1);
    rec_set<std::uint16_t>(r, rec::binVert, 1);
    rec_set<std::uint16_t>(r, rec::noiseFilterMode, 1);
    make(r);
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::noiseFilterMode), 0);
    EXPECT_FALSE(control(P::kNoiseFilter)->isEnabled());
    // The binning is changed in the record directly; OnOtherPageChanged is what makes the page
    // re-evaluate it and enable the filter.
    rec_set<std::uint16_t>(record_, rec::binHorz, 2);
    page_->OnOtherPageChanged(CHANGE_SENSOR_SIZE, 1);
    EXPECT_TRUE(control(P::kNoiseFilter)->isEnabled());
    auto* list = control<QComboBox>(P::kNoiseFilter);
    // setCurrentIndex alone sends no command, so the test posts the WM_COMMAND the handler
    // expects, with the control id in the low word and CBN_SELCHANGE in the high word.
    list->setCurrentIndex(1);
    page_->on_message(win::WM_COMMAND, win::MAKEWPARAM(P::kNoiseFilter, win::CBN_SELCHANGE), 0);
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::noiseFilterMode), 1);
    // Exactly one change report reaches the host for the new selection.
    EXPECT_EQ(host_->changes, (Changes{{3, 8}}));
  });
}

TEST_F(SensorMiscPageTest, DoubleImageOnClearsTheAlternativeMode) {
  on_gui([this] {
    tq5::CameraSettingsRecord r = test::described_record("clhs_ram_mono16", [](WEK_SimCamera& c) {
      c.description.doubleImageAvailable = 1;
      c.description.generalCaps |= 0x10000;
    });
    make(r);
    EXPECT_TRUE(control(P::kIrOn)->isEnabled());
    // Both double image modes are set in the record behind the page's back.
    rec_set<std::uint16_t>(record_, rec::doubleImageMode, 1);
    rec_set<std::uint16_t>(record_, rec::doubleImageMode2, 1);
    // RefreshFromRecord clears the alternative mode in the record, disables its radio button and
    // reports one change.
    page_->RefreshFromRecord();
    EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::doubleImageMode2), 0);
    EXPECT_FALSE(control(P::kIrOn)->isEnabled());
    EXPECT_EQ(host_->changes, (Changes{{3, 3}}));
  });
}

TEST_F(SensorMiscPageTest, SetPointsStayWithinTheLimits) {
  on_gui([this] {
    tq5::CameraSettingsRecord r = test::described_record("cl_ram_mono14", [](WEK_SimCamera& c) {
      c.description.minCoolingSetpoint = -20;
      c.description.maxCoolingSetpoint = 10;
    });
    make(r);
    // ASSERT stops the test here if the page sees no cooling, because the rest types into the set
    // point edit.
    ASSERT_TRUE(page_->limits().cooling);
    auto* edit = control<QLineEdit>(P::kSetpoint);
    edit->selectAll();
    // "99" is typed key by key; the edit ends at the maximum 10, and the record takes that 10
    // rather than the typed number.
    QTest::keyClicks(edit, "99");
    EXPECT_EQ(edit->text(), "10");
    EXPECT_EQ(rec_get<std::int16_t>(record_, rec::coolingSetpoint), 10);
    EXPECT_EQ(host_->changes.back(), (std::pair<int, int>{3, 7}));
  });
}

TEST_F(SensorMiscPageTest, TemperaturesWithAndWithoutCooling) {
  struct Case {
    const char* what;
    std::int16_t min, max, sensor, electronics;
    const char* want_actual;
    const char* want_setpoint;  // null: the set point stays
    double want_plotted;
  };
  // Traced: -55 is shown as "-5.5" and plotted as -5.5; -32000 is shown as "-", and the plot gets
  // the electronics value 30 held at the maximum 10; with no cooling, 420 is shown as "42.0" and
  // the set point edit takes the electronics value "38".
  const Case cases[] = {
      {"cooled", -20, 10, -55, 30, "-5.5", nullptr, -5.5},
      {"no sensor temperature", -20, 10, -32000, 30, "-", nullptr, 10},  // the electronics, clamped
      {"no cooling", 0, 0, 420, 38, "42.0", "38", 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    on_gui([&] {
      make(test::described_record("cl_ram_mono14", [&](WEK_SimCamera& cam) {
        cam.description.minCoolingSetpoint = c.min;
        cam.description.maxCoolingSetpoint = c.max;
      }));
      // With equal limits (no cooling), the page uses 10..60 instead.
      if (c.min == c.max) {
        EXPECT_EQ(page_->limits().min, 10);
        EXPECT_EQ(page_->limits().max, 60);
      }
      // The text is captured before ShowTemperatures so that cases with a null want_setpoint can
      // check it is unchanged.
      const QString setpoint = control<QLineEdit>(P::kSetpoint)->text();
      page_->ShowTemperatures(c.sensor, c.electronics);
      EXPECT_EQ(control<QLineEdit>(P::kActual)->text(), c.want_actual);
      EXPECT_EQ(control<QLineEdit>(P::kSetpoint)->text(), c.want_setpoint ? QString(c.want_setpoint) : setpoint);
      // Appending 0 returns the value that ShowTemperatures plotted, which is then compared.
      EXPECT_DOUBLE_EQ(page_->plot()->AppendPoint(0), c.want_plotted);  // gives the value before
      host_.reset();
    });
  }
}

// The page reads the camera as it opens: the template's texts ("5", "10") are never shown as
// readings, also when the camera does not answer.
TEST_F(SensorMiscPageTest, TheTemperaturesAreReadAsThePageOpens) {
  struct Case {
    const char* what;
    std::int16_t min, max;  // cooling set point limits: equal for no cooling
    // 0 means nothing is injected and the read succeeds.
    std::uint32_t read_result;
    const char* want_actual;
    const char* want_setpoint;  // null: the record's set point
  };
  // The simulated camera holds -75 and 41: "-7.5" is the actual reading, and "41" is what the set
  // point edit shows without cooling; when the read fails, the edits are left empty instead of
  // keeping the template's text.
  const Case cases[] = {
      {"cooled", -20, 10, 0, "-7.5", nullptr},
      {"no cooling", 0, 0, 0, "-7.5", "41"},
      {"cooled, camera does not answer", -20, 10, WEK_ERROR_WRONGVALUE, "", nullptr},
      {"no cooling, camera does not answer", 0, 0, WEK_ERROR_WRONGVALUE, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resetting before and after each case keeps an injected result or an opened camera from
    // reaching the next case.
    WEK_Sim_Reset();
    HANDLE camera = campanel::test::open_described_camera("cl_ram_mono14", [&](WEK_SimCamera& cam) {
      cam.description.minCoolingSetpoint = c.min;
      cam.description.maxCoolingSetpoint = c.max;
    });
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(WEK_Sim_SetTemperature(camera, -75, 41, 35), 0u);
    if (c.read_result != 0) WEK_Sim_InjectResult("WEK_GetTemperature", c.read_result, 1);
    on_gui([&] {
      tq5::CameraSettingsRecord record{};
      // The record is copied from the opened camera, and the handle is passed to show_page so that
      // the page reads the temperatures itself as it opens.
      ASSERT_EQ(WEK_CopyCameraSettingsRecord(camera, &record, sizeof record), 0u);
      show_page(record, [](PageHost* host) { return new P(host); }, 0, camera);
      EXPECT_EQ(control<QLineEdit>(P::kActual)->text(), c.want_actual);
      const QString setpoint = c.want_setpoint != nullptr
                                   ? QString(c.want_setpoint)
                                   : QString::number(rec_get<std::int16_t>(record_, rec::coolingSetpoint));
      EXPECT_EQ(control<QLineEdit>(P::kSetpoint)->text(), setpoint);
      // Here the reports are not cleared first, so reading the temperatures while opening must
      // report nothing at all.
      EXPECT_TRUE(host_->changes.empty());
      host_.reset();
    });
    WEK_Sim_Reset();
  }
}

}  // namespace
}  // namespace wek::campanel::pages
