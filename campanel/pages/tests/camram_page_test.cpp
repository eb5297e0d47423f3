// The camera RAM page on the offscreen platform, for records of the described simulated
// cameras that have camera RAM: typed percentages, the popup slider, the active segment
// radios with their refusal, and what the page reports. Each page is grabbed to a PNG file.
#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <filesystem>

#include "controls/control_messages.h"
#include "controls/pie_chart_ctrl.h"
#include "controls/slider_popup.h"
#include "page_fixture.h"
#include "pages/camram_page.h"
#include "pages/record_capacity.h"
#include "wek/campanel/tq5_campanel.h"
#include "window/message_box.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::pages {
namespace {

using namespace test;
using P = COptionsDlgMemory;

std::uint32_t seg(const tq5::CameraSettingsRecord& r, int k) { return tq5::rec_get<std::uint32_t>(r, rec::segmentSizes + 4 * k); }
void set_seg(tq5::CameraSettingsRecord& r, int k, std::uint32_t v) { tq5::rec_set<std::uint32_t>(r, rec::segmentSizes + 4 * k, v); }
int active(const tq5::CameraSettingsRecord& r) { return tq5::rec_get<std::uint16_t>(r, rec::activeSegment); }

class CamRamPageTest : public test::PageFixture<P> {
 protected:
  // On the GUI thread: the page of a camera of `profile`, shown, its segments holding
  // `percent` of the pages left beside the reserve, segment `active_seg` active.
  void make(const char* profile = "cl_ram_mono14", std::array<int, 3> percent = {30, 30, 10}, int active_seg = 1,
            std::uint32_t flags = 0) {
    show_page(test::described_record(profile), [](PageHost* host) { return new P(host); }, flags);
    const std::uint64_t available = page_->model().available();
    for (int k = 0; k < 3; ++k) set_seg(record_, k, static_cast<std::uint32_t>(available * percent[k] / 100));
    tq5::rec_set<std::uint16_t>(record_, rec::activeSegment, static_cast<std::uint16_t>(active_seg));
    page_->RefreshFromRecord();
    host_->changes.clear();
  }
  QLineEdit* edit(int id) const { return win::find_control_as<QLineEdit>(page_, id); }
  int percent_text(int k) const { return edit(P::kPercentEdits[k])->text().toInt(); }
  // The user types `text` into segment k's edit, then leaves it.
  void type(int k, const char* text) {
    QLineEdit* e = edit(P::kPercentEdits[k]);
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(e, &out);
  }
};

TEST_F(CamRamPageTest, EveryRamCameraShowsItsSegmentsAndIsGrabbed) {
  for (const char* profile : {"cl_ram_mono14", "clhs_ram_mono16"}) {
    SCOPED_TRACE(profile);
    on_gui([&] {
      make(profile, {50, 25, 25}, 2);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(percent_text(k), k == 0 ? 50 : 25, 1);
        EXPECT_EQ(edit(P::kSizeEdits[k])->text(),
                  QString::asprintf("%.0f", page_->model().megabytes(record_, seg(record_, k))));
        EXPECT_NEAR(page_->pie()->GetPiecePercent(k), k == 0 ? 50 : 25, 1);
      }
      EXPECT_TRUE(win::find_control_as<QRadioButton>(page_, P::kActiveRadios[1])->isChecked());
      // The record's region decides how many images fit; the dialog's status line asks.
      const auto images = images_per_segment(
          record_, Roi{tq5::rec_get<std::uint16_t>(record_, rec::roiX0), tq5::rec_get<std::uint16_t>(record_, rec::roiY0),
                       tq5::rec_get<std::uint16_t>(record_, rec::roiX1), tq5::rec_get<std::uint16_t>(record_, rec::roiY1)});
      EXPECT_GT(images[1], 0u);
      EXPECT_EQ(page_->ActiveSegmentImageCount(), images[1]);
      EXPECT_EQ(edit(P::kSizeEdits[1])->toolTip(), QString("Act. size will result in %1 images").arg(images[1]));

      grab_to_png(std::string("camram_page_") + profile);
      host_.reset();
    });
  }
}

TEST_F(CamRamPageTest, FirstLoadWritesTheReserveUnlessTheSegmentsAreKept) {
  on_gui([this] {
    tq5::CameraSettingsRecord described = test::described_record("cl_ram_mono14");
    for (std::uint32_t flags : {0u, DLGFLAG_KEEP_RAM_SEGMENTS}) {
      SCOPED_TRACE(flags);
      record_ = described;
      set_seg(record_, 3, 3);
      host_ = std::make_unique<test::Host>();
      page_ = new P(host_.get());
      page_->setParent(host_.get());
      page_->Init(&record_, nullptr, nullptr, 0, 0, flags);
      page_->Create();
      if (flags == 0) {
        EXPECT_GT(seg(record_, 3), 3u);
      } else {
        EXPECT_EQ(seg(record_, 3), 3u);
      }
      EXPECT_EQ(page_->model().available(), tq5::rec_get<std::uint32_t>(record_, rec::ramSizePages) - seg(record_, 3));
      EXPECT_TRUE(host_->changes.empty());
    }
  });
}

TEST_F(CamRamPageTest, TypedPercentagesResizeTheSegmentsAndAreReported) {
  on_gui([this] {
    make();
    const std::uint64_t available = page_->model().available();
    type(0, "80");
    EXPECT_EQ(percent_text(0), 80);
    EXPECT_EQ(percent_text(1), 10);
    EXPECT_EQ(percent_text(2), 10);
    EXPECT_EQ(seg(record_, 0), available * 80 / 100);
    EXPECT_EQ(seg(record_, 1), available * 10 / 100);
    ASSERT_FALSE(host_->changes.empty());
    for (const auto& c : host_->changes) EXPECT_EQ(c, (std::pair<int, int>{4, 1}));
    EXPECT_NEAR(page_->pie()->GetPiecePercent(0), 80, 1e-9);

    // Clearing the active segment hands the role on to segment 2 and says so.
    host_->changes.clear();
    type(0, "0");
    EXPECT_EQ(active(record_), 2);
    EXPECT_EQ(host_->changes.front(), (std::pair<int, int>{4, 2}));
    EXPECT_TRUE(win::find_control_as<QRadioButton>(page_, P::kActiveRadios[1])->isChecked());
  });
}

// The edits show the stored percentages rounded, and the chart reports every key release.
// Tabbing through the page without typing must leave every segment as the camera holds it:
// resizing a segment may discard its recordings.
TEST_F(CamRamPageTest, TabbingThroughUntouchedEditsResizesNoSegment) {
  struct Sizes {
    double percent[3];  // of the pages left beside the reserve: none a whole number
    int active_seg;
  };
  for (const Sizes& sizes : {Sizes{{50.73, 20.41, 10.62}, 1}, Sizes{{0.4, 60.55, 39.05}, 2},
                             Sizes{{33.33, 33.33, 33.34}, 3}}) {
    SCOPED_TRACE(sizes.percent[0]);
    on_gui([&] {
      make("cl_ram_mono14", {0, 0, 0}, sizes.active_seg);
      const double available = page_->model().available();
      for (int k = 0; k < 3; ++k) set_seg(record_, k, static_cast<std::uint32_t>(available * sizes.percent[k] / 100));
      page_->RefreshFromRecord();
      const tq5::CameraSettingsRecord before = record_;
      host_->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(host_.get())) << "waited for the page's window to become active";
      edit(P::kPercentEdits[0])->setFocus();
      // Twice round every control that takes the focus by Tab.
      for (int round = 0; round < 2; ++round) {
        for (int step = 0; step < 20; ++step) {
          QWidget* focus = QApplication::focusWidget();
          ASSERT_NE(focus, nullptr) << "a control holding the focus at Tab " << step;
          QTest::keyClick(focus, Qt::Key_Tab);
        }
      }
      for (int k = 0; k < 4; ++k) EXPECT_EQ(seg(record_, k), seg(before, k)) << "segment " << k + 1;
      EXPECT_EQ(active(record_), sizes.active_seg);
      EXPECT_TRUE(host_->changes.empty());
      host_.reset();
    });
  }
}

TEST_F(CamRamPageTest, ASegmentBelowOnePercentCannotBecomeActive) {
  on_gui([this] {
    make("cl_ram_mono14", {60, 40, 0});
    QTest::mouseClick(win::find_control_as<QRadioButton>(page_, P::kActiveRadios[2]), Qt::LeftButton);
    EXPECT_EQ(active(record_), 1);
    EXPECT_TRUE(win::find_control_as<QRadioButton>(page_, P::kActiveRadios[0])->isChecked());
    // No host takes the message: the page's window shows it until its OK.
    const auto boxes = host_->findChildren<QMessageBox*>(QLatin1String(win::kNoticeBoxName));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0]->isVisible());
    EXPECT_EQ(boxes[0]->text(), "Memory below 1.0%! Increase memory.");
    EXPECT_EQ(boxes[0]->icon(), QMessageBox::Critical);
    QTest::mouseClick(boxes[0]->button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(win::test::pump_until([this] {
      return host_->findChildren<QMessageBox*>(QLatin1String(win::kNoticeBoxName)).isEmpty();
    })) << "waited for the message box to close by its OK";
    QTest::mouseClick(win::find_control_as<QRadioButton>(page_, P::kActiveRadios[1]), Qt::LeftButton);
    EXPECT_EQ(active(record_), 2);
    EXPECT_EQ(host_->changes, (Changes{{4, 2}, {4, 2}}));
  });
}

TEST_F(CamRamPageTest, ThePopupSliderSetsTheSegmentItBelongsTo) {
  on_gui([this] {
    make();
    page_->on_message(controls::WM_CONTROL_ACTION, P::kSliderButtons[1], 0);
    page_->on_message(controls::WM_SLIDER_CHANGED, 5000, 0);
    EXPECT_EQ(percent_text(1), 50);
    EXPECT_EQ(percent_text(2), 10);
    page_->on_message(controls::WM_SLIDER_CHANGED, 10000, 0);
    EXPECT_EQ(percent_text(1), 70);  // what segments 1 and 3 leave
    EXPECT_EQ(percent_text(2), 0);
    page_->on_message(controls::WM_SLIDER_DONE, 0, 0);
    EXPECT_NEAR(seg(record_, 1), std::uint64_t{page_->model().available()} * 70 / 100, 1);
    EXPECT_EQ(host_->changes.back(), (std::pair<int, int>{4, 1}));
  });
}

TEST_F(CamRamPageTest, ARegionChangeOnTheSizePageGrowsTheActiveSegment) {
  on_gui([this] {
    make("cl_ram_mono14", {30, 30, 0}, 3);
    tq5::rec_set<std::uint16_t>(record_, rec::roiX0, 1);
    tq5::rec_set<std::uint16_t>(record_, rec::roiY0, 1);
    tq5::rec_set<std::uint16_t>(record_, rec::roiX1, 1024);
    tq5::rec_set<std::uint16_t>(record_, rec::roiY1, 1024);
    page_->OnOtherPageChanged(CHANGE_SENSOR_SIZE, 1);
    const std::uint16_t page_size = tq5::rec_get<std::uint16_t>(record_, rec::pageSize);
    EXPECT_EQ(seg(record_, 2), (3u * 1024 * 1024 + page_size - 1) / page_size);
    EXPECT_TRUE(host_->changes.empty());
  });
}

}  // namespace
}  // namespace wek::campanel::pages
