// The sensor size page on the offscreen platform, for records of described simulated cameras:
// drawing a region with the mouse, typing and spinning the edges, binning and format changes
// with the order of their reports, a camera whose region cannot be set, and what the page base
// passes on to the dialog and the caller. The page is grabbed to a PNG file for a look.
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <mutex>

#include "controls/control_messages.h"
#include "controls/m_edit1.h"
#include "page_fixture.h"
#include "pages/description_fields.h"
#include "pages/sensor_size_page.h"
#include "wek/campanel/tq5_campanel.h"
#include "caller_sink.h"
#include "wek/tq5_api/tq5_sim.h"
#include "window/spin_button.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::pages {
namespace {

using namespace test;

// A record of a simulated camera of the Camera Link profile, described as the case needs.
tq5::CameraSettingsRecord camera_record(const std::function<void(WEK_SimCamera&)>& describe) {
  return described_record("cl_ram_mono14", [&](WEK_SimCamera& c) {
    c.description.maxWidthStd = 2048;
    c.description.maxHeightStd = 1024;
    c.description.roiStepHorz = 32;
    c.description.roiStepVert = 8;
    c.description.minRoiWidth = 64;
    c.description.minRoiHeight = 16;
    c.description.generalCaps &= ~(0x1000000u | 0x800000u);
    c.description.adcCount = 1;
    describe(c);
  });
}

class SensorSizePageTest : public PageFixture<COptionsDlgSensorSize> {
 protected:
  // On the GUI thread: the page in its host, shown.
  void make(const std::function<void(WEK_SimCamera&)>& describe = [](WEK_SimCamera&) {}) {
    show_page(camera_record(describe), [](PageHost* host) { return new COptionsDlgSensorSize(host); });
  }
  controls::CMEdit1* edit(int id) const { return dynamic_cast<controls::CMEdit1*>(win::find_control(page_, id)); }
  int value(int id) const { return edit(id)->text().toInt(); }
  Roi record_roi() const {
    return {tq5::rec_get<std::uint16_t>(record_, rec::roiX0), tq5::rec_get<std::uint16_t>(record_, rec::roiY0),
            tq5::rec_get<std::uint16_t>(record_, rec::roiX1), tq5::rec_get<std::uint16_t>(record_, rec::roiY1)};
  }
  // The user leaves an edit.
  void leave(int id) {
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(edit(id), &out);
    QCoreApplication::sendPostedEvents(page_);
  }
};

TEST_F(SensorSizePageTest, ARegionDrawnWithTheMouseIsShownStoredAndReported) {
  on_gui([this] {
    make();
    const QRect area = page_->area();
    ASSERT_GT(area.width(), 50);
    const QPoint from = area.topLeft() + QPoint(area.width() / 4, area.height() / 4);
    const QPoint to = area.topLeft() + QPoint(area.width() * 3 / 4, area.height() * 3 / 4);
    QTest::mousePress(page_, Qt::LeftButton, {}, from);
    QTest::mouseMove(page_, to);
    QTest::mouseRelease(page_, Qt::LeftButton, {}, to);

    EXPECT_EQ(host_->changes, (std::vector<std::pair<int, int>>{{2, 4}}));
    const Roi r = record_roi();
    EXPECT_EQ(r.x0, value(COptionsDlgSensorSize::kEditLeft));
    EXPECT_EQ(r.x1, value(COptionsDlgSensorSize::kEditRight));
    EXPECT_EQ(r.y0, value(COptionsDlgSensorSize::kEditTop));
    EXPECT_EQ(r.y1, value(COptionsDlgSensorSize::kEditBottom));
    // A quarter to three quarters of 2048 x 1024, on the grid of 32 x 8.
    EXPECT_NEAR(r.x0, 512, 40);
    EXPECT_NEAR(r.x1, 1536, 40);
    EXPECT_EQ((r.x0 - 1) % 32, 0);
    EXPECT_EQ(r.x1 % 32, 0);
    EXPECT_EQ(r.y1 % 8, 0);
    EXPECT_EQ(win::find_control_as<QLabel>(page_, COptionsDlgSensorSize::kRoiSize)->text(),
              QString("%1x%2").arg(r.x1 - r.x0 + 1).arg(r.y1 - r.y0 + 1));

    const QImage read_back = save_png(page_->grab().toImage(), "sensor_size_page");
    ASSERT_FALSE(read_back.isNull());
    // The drawn region is green in the middle of the area.
    // (The offscreen screen may hold fewer bits per colour than 8.)
    const QColor middle = read_back.pixelColor(area.center());
    EXPECT_LT(middle.red(), 16);
    EXPECT_GT(middle.green(), 240);
    EXPECT_LT(middle.blue(), 16);
  });
}

TEST_F(SensorSizePageTest, TypedEdgesStayUntilLeftAndSpinsMoveByAStep) {
  on_gui([this] {
    make();
    controls::CMEdit1* right = edit(COptionsDlgSensorSize::kEditRight);
    right->setFocus();
    right->selectAll();
    QTest::keyClicks(right, "1000");
    EXPECT_EQ(right->text(), "1000");
    EXPECT_EQ(record_roi().x1, 1000);  // a region: it is taken while typing

    // Typing an end before the start: nothing of it reaches the record or the dialog.
    host_->changes.clear();
    right->selectAll();
    QTest::keyClicks(right, "0");
    EXPECT_EQ(right->text(), "0");
    EXPECT_EQ(record_roi().x1, 1000);
    EXPECT_TRUE(host_->changes.empty());
    // Beyond 16 bits, up to a number too large for any integer: the record keeps the last
    // region that fitted ("9999"), not the number cut to 16 bits.
    right->selectAll();
    QTest::keyClicks(right, "99999999999999999999");
    EXPECT_EQ(record_roi().x1, 9999);
    const std::size_t reported = host_->changes.size();
    QTest::keyClicks(right, "9");
    EXPECT_EQ(host_->changes.size(), reported);

    right->selectAll();
    QTest::keyClicks(right, "1000");
    leave(COptionsDlgSensorSize::kEditRight);
    EXPECT_EQ(value(COptionsDlgSensorSize::kEditRight), 992);
    EXPECT_EQ(record_roi().x1, 992);

    auto* spin = dynamic_cast<win::SpinButton*>(win::find_control(page_, 1043));
    ASSERT_NE(spin, nullptr);
    spin->step(+1);
    EXPECT_EQ(value(COptionsDlgSensorSize::kEditRight), 1024);
    spin->step(-1);
    EXPECT_EQ(value(COptionsDlgSensorSize::kEditRight), 992);
    EXPECT_EQ(record_roi().x1, 992);
    EXPECT_EQ(host_->changes.back(), (std::pair<int, int>{2, 4}));
  });
}

TEST_F(SensorSizePageTest, ASpinRightAfterTypingGoesToTheNextGridPointInItsDirection) {
  // Steps of 32 across and 8 down; the up arrow of the top and bottom spins moves the edge up.
  // Typed over, then one arrow; each row goes on from the one before.
  struct Row {
    int edit, spin;
    const char* typed;
    int arrow;  // +1 the up (right) arrow, -1 the down (left) one
    int value;
  } rows[] = {
      {COptionsDlgSensorSize::kEditTop, 1037, "203", +1, 201},  // up: the grid point above
      {COptionsDlgSensorSize::kEditTop, 1037, "203", -1, 209},
      {COptionsDlgSensorSize::kEditTop, 1037, "201", -1, 209},  // on the grid: one step
      {COptionsDlgSensorSize::kEditBottom, 1039, "603", +1, 600},
      {COptionsDlgSensorSize::kEditBottom, 1039, "603", -1, 608},
      {COptionsDlgSensorSize::kEditLeft, 1041, "203", +1, 225},
      {COptionsDlgSensorSize::kEditLeft, 1041, "203", -1, 193},
      {COptionsDlgSensorSize::kEditRight, 1043, "1003", +1, 1024},
      {COptionsDlgSensorSize::kEditRight, 1043, "1003", -1, 992},
  };
  on_gui([&] {
    make();
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << "edit " << r.edit << ", \"" << r.typed << "\", arrow " << r.arrow);
      controls::CMEdit1* e = edit(r.edit);
      e->setFocus();
      e->selectAll();
      QTest::keyClicks(e, r.typed);
      ASSERT_EQ(e->text(), r.typed);
      auto* spin = dynamic_cast<win::SpinButton*>(win::find_control(page_, r.spin));
      ASSERT_NE(spin, nullptr);
      spin->step(r.arrow);
      EXPECT_EQ(value(r.edit), r.value);
      const Roi roi = record_roi();
      EXPECT_EQ(r.edit == COptionsDlgSensorSize::kEditTop      ? roi.y0
                : r.edit == COptionsDlgSensorSize::kEditBottom ? roi.y1
                : r.edit == COptionsDlgSensorSize::kEditLeft   ? roi.x0
                                                                : roi.x1,
                r.value);
    }
  });
}

TEST_F(SensorSizePageTest, ThePopupSliderMovesAnEdgeAndTheRegionIsReportedWhenItCloses) {
  on_gui([this] {
    make();
    host_->changes.clear();
    page_->on_message(controls::WM_CONTROL_ACTION, 1044, 0);  // the right edge's slider button
    QCoreApplication::sendPostedEvents();
    page_->on_message(controls::WM_SLIDER_CHANGED, 0, 0);
    // The smallest right edge: the minimum width from the left edge, on the grid.
    EXPECT_EQ(value(COptionsDlgSensorSize::kEditRight), 64);
    EXPECT_TRUE(host_->changes.empty());  // nothing is reported while the slider is open
    page_->on_message(controls::WM_SLIDER_CHANGED, 10000, 0);
    EXPECT_EQ(value(COptionsDlgSensorSize::kEditRight), 2048);
    page_->on_message(controls::WM_SLIDER_DONE, 10000, 0);
    EXPECT_EQ(host_->changes, (std::vector<std::pair<int, int>>{{2, 4}}));
    EXPECT_EQ(record_roi().x1, 2048);

    // A region at its minimum height leaves the top slider no room: no popup opens.
    tq5::rec_set<std::uint16_t>(record_, rec::roiY0, 1);
    tq5::rec_set<std::uint16_t>(record_, rec::roiY1, 16);
    page_->RefreshFromRecord();
    EXPECT_EQ(value(COptionsDlgSensorSize::kEditBottom), 16);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto popups = [] {
      int n = 0;
      for (QWidget* w : QApplication::topLevelWidgets()) n += dynamic_cast<controls::CSliderPopup*>(w) != nullptr;
      return n;
    };
    ASSERT_EQ(popups(), 0);
    page_->on_message(controls::WM_CONTROL_ACTION, 1038, 0);
    EXPECT_EQ(popups(), 0);
  });
}

TEST_F(SensorSizePageTest, BinningReportsTheRegionBeforeTheBinningAndFormatItsChoiceBeforeTheRegion) {
  on_gui([this] {
    make([](WEK_SimCamera& c) {
      c.description.maxWidthExt = 2112;
      c.description.maxHeightExt = 1056;
    });
    auto* binning = win::find_control_as<QComboBox>(page_, COptionsDlgSensorSize::kBinHorz);
    ASSERT_NE(binning, nullptr);
    binning->setCurrentIndex(binning->findData(2));
    page_->on_message(win::WM_COMMAND, win::MAKEWPARAM(COptionsDlgSensorSize::kBinHorz, win::CBN_SELCHANGE), 0);
    ASSERT_FALSE(host_->changes.empty());
    EXPECT_EQ(host_->changes.front(), (std::pair<int, int>{2, 4}));
    EXPECT_EQ(host_->changes.back(), (std::pair<int, int>{2, 1}));
    EXPECT_EQ(tq5::rec_get<std::uint16_t>(record_, rec::binHorz), 2);
    EXPECT_LE(record_roi().x1, 1024);

    host_->changes.clear();
    auto* extended = win::find_control_as<QRadioButton>(page_, COptionsDlgSensorSize::kExtended);
    ASSERT_TRUE(extended->isEnabled());
    QTest::mouseClick(extended, Qt::LeftButton);
    EXPECT_EQ(host_->changes, (std::vector<std::pair<int, int>>{{2, 3}, {2, 4}}));
    EXPECT_EQ(tq5::rec_get<std::uint16_t>(record_, rec::sensorFormat), 1);
    EXPECT_EQ(record_roi().x1, 2112 / 2);
    EXPECT_EQ(record_roi().y1, 1056);
  });
}

TEST_F(SensorSizePageTest, ACameraWithoutRegionStepsShowsTheWholeSensorAndTakesNoRegionInput) {
  on_gui([this] {
    make([](WEK_SimCamera& c) {
      c.description.roiStepHorz = 0;
      c.description.roiStepVert = 0;
    });
    EXPECT_EQ(record_roi().x1, 2048);
    EXPECT_EQ(record_roi().y1, 1024);
    for (int id : {1024, 1030, 1034, 1036, 1037, 1044, 1050}) {
      EXPECT_FALSE(win::find_control(page_, id)->isEnabled()) << id;
    }
    EXPECT_TRUE(win::find_control(page_, COptionsDlgSensorSize::kBinHorz)->isEnabled());
    const QRect area = page_->area();
    QTest::mousePress(page_, Qt::LeftButton, {}, area.center());
    QTest::mouseRelease(page_, Qt::LeftButton, {}, area.center() + QPoint(5, 5));
    EXPECT_TRUE(host_->changes.empty());
    page_->EnablePage(true);
    EXPECT_FALSE(win::find_control(page_, 1050)->isEnabled());
  });
}

// The page base: what reaches the dialog and the caller's window.
TEST(PageBase, ChangesReachTheDialogAndTheCallerOnlyOnceInitialisedAndNotWhileReloading) {
  CallerSink caller;
  on_gui([&] {
    tq5::CameraSettingsRecord record = camera_record([](WEK_SimCamera&) {});
    Host host;
    auto* page = new COptionsDlgSensorSize(&host);
    page->setParent(&host);
    page->Init(&record, caller.handle(), nullptr, 0, 0x8101, 0);
    page->NotifyChange(2, 4);  // before its initialisation
    EXPECT_TRUE(host.changes.empty());
    page->Create();
    page->NotifyChange(0x102, 0x1234);  // both cut to their low 8 bits
    page->SetStatus(DLGSTATUS_OPEN | DLGSTATUS_RELOADING);
    page->NotifyChange(2, 1);
    EXPECT_EQ(host.changes, (std::vector<std::pair<int, int>>{{0x102, 0x1234}, {2, 1}}));
  });
  // The callback runs on the posting thread: every message is in by now.
  EXPECT_EQ(caller.take(), (std::vector<LPARAM>{0x0234}));
}

}  // namespace
}  // namespace wek::campanel::pages
