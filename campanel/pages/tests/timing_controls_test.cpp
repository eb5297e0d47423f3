// The timing pages' slider buttons and arrow buttons on the offscreen platform, for described
// simulated cameras: a slider button pressed opens the popup on the edit's caret segment, moving
// the popup sets that segment (aligned to the camera's step towards where the value came from)
// in edit, record and diagram, and finishing it reports the change; the arrow buttons step the
// diagram while held, aligned to the step; which of them each mode enables; where they sit.
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "controls/m2_button.h"
#include "controls/m_button.h"
#include "controls/slider_popup.h"
#include "controls/time_edit.h"
#include "controls/timing_diagram.h"
#include "page_fixture.h"
#include "pages/modulation_timing_page.h"
#include "pages/timing_page.h"
#include "window/dialog_template.h"

namespace wek::campanel::pages {
namespace {

namespace rec = tq5::rec;
using tq5::rec_get;
using tq5::rec_set;
using win::test::on_gui;
using Changes = std::vector<std::pair<int, int>>;
using P = COptionsDlgTiming;
using M = COptionsDlgTimingMod;

// The pointer held down and moved over the popup to `along` pixels of its horizontal track.
void move_popup(QWidget* popup, int along) {
  const QPointF at(12 + along, 10);
  QMouseEvent e(QEvent::MouseMove, at, popup->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(popup, &e);
}

void release_popup(QWidget* popup) {
  const QPointF at(5, 5);
  QMouseEvent e(QEvent::MouseButtonRelease, at, popup->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                Qt::NoModifier);
  QCoreApplication::sendEvent(popup, &e);
}

// The repeat's timer, fired by the test.
class FakeTimer : public controls::RepeatTimer {
 public:
  void start(int) override { running = true; }
  void stop() override { running = false; }
  void fire() {
    on_tick();
    QCoreApplication::sendPostedEvents();
  }
  bool running = false;
};

// Exposure and delay on steps of 300 ns, shown in ns: 5000 ns and 0 ns.
void stepped_camera(WEK_SimCamera& c) {
  c.description.exposureStepNs = 300;
  c.description.delayStepNs = 300;
  c.description.minExposureNs = 1000;
  c.description.minDelayNs = 0;
}
void exposure_in_ns(tq5::CameraSettingsRecord& r) {
  rec_set<std::uint16_t>(r, rec::exposureTimebase, kUnitNsIndex);
  rec_set<std::uint32_t>(r, rec::exposureTime, 5000);
  rec_set<std::uint16_t>(r, rec::delayTimebase, kUnitNsIndex);
  rec_set<std::uint32_t>(r, rec::delayTime, 0);
}

// A modulating camera whose period keeps to steps of 400 us; period 50 ms, exposure 1 ms.
void modulation_camera(WEK_SimCamera& c) {
  c.modulation.modulationCaps = 0x1;
  c.modulation.minPeriodNs = 10'000;
  c.modulation.maxPeriodMs = 100;
  c.modulation.periodConditionNs = 0;
  c.modulation.periodStepNs = 400'000;
  c.modulation.maxNumberOfExposures = 10;
  c.modulation.minExposureModNs = 1000;
  c.modulation.maxExposureModMs = 1000;
  c.modulation.exposureStepModNs = 100;
  c.modulation.maxDelayModMs = 1000;
  c.modulation.delayStepModNs = 100;
}
void modulating(tq5::CameraSettingsRecord& r) {
  rec_set<std::uint16_t>(r, rec::modulationMode, 1);
  rec_set<std::uint16_t>(r, rec::periodicalTimebase, kUnitUsIndex);
  rec_set<std::uint32_t>(r, rec::periodicalTime, 50'000);
  rec_set<std::uint16_t>(r, rec::exposureTimebase, kUnitMsIndex);
  rec_set<std::uint32_t>(r, rec::exposureTime, 1);
  rec_set<std::uint32_t>(r, rec::delayTime, 0);
}

// A camera with the synchronisation group.
void sync_camera(WEK_SimCamera& c) { c.type.cameraType = 0x1000; }

// Frame-rate mode at 25.5 kHz (mHz in the record).
void frame_rate_mode(tq5::CameraSettingsRecord& r) {
  rec_set<std::uint16_t>(r, rec::fpsBased, 1);
  rec_set<std::uint32_t>(r, rec::frameRate, 25'500'000);
}

// A timing page for a described camera with its settings.
struct PageCase {
  const char* name;
  int template_id;  // 152: the modulation timing page
  const char* profile;
  std::function<void(WEK_SimCamera&)> describe;
  std::function<void(tq5::CameraSettingsRecord&)> settings;
};

class TimingControlsTest : public test::PageFixture<COptionsDlgTiming> {
 protected:
  void make(const PageCase& c) {
    tq5::CameraSettingsRecord r = campanel::test::described_record(c.profile, c.describe);
    if (c.settings) c.settings(r);
    const int template_id = c.template_id;
    show_page(r, [template_id](PageHost* host) -> COptionsDlgTiming* {
      if (template_id == 152) return new COptionsDlgTimingMod(host);
      return new COptionsDlgTiming(host, template_id);
    });
    host_->resize(page_->size());
  }
  bool enabled(int id) const { return control(id)->isEnabled(); }
  // The buttons are no QObject classes of their own: found as widgets.
  template <class B>
  B* button_at(int id) const {
    return dynamic_cast<B*>(control(id));
  }
  controls::CTimeEdit* edit_of(int slider) const {
    return static_cast<controls::CTimeEdit*>(button_at<controls::CM2Button>(slider)->m_pPartner);
  }
  std::int64_t record_ns(std::size_t time, std::size_t base) const {
    return std::int64_t{rec_get<std::uint32_t>(record_, time)} * kUnitNs[rec_get<std::uint16_t>(record_, base)];
  }
  // The page with the open popup drawn where it stands, saved as `name`.png for a look.
  void grab_with_popup(const std::string& name) {
    QImage image = page_->grab().toImage();
    QPainter painter(&image);
    QWidget* popup = page_->slider_popup();
    painter.drawPixmap(page_->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
    painter.end();
    EXPECT_EQ(save_png(image, name).size(), page_->size());
  }
};

TEST_F(TimingControlsTest, SliderGestureSetsTheCaretSegmentAndReportsAtItsEnd) {
  struct Move {
    int along;            // pixels along the popup's track, 0..100
    std::int64_t value;   // the edit's value after it, in the edit's unit
  };
  struct Case {
    PageCase page;
    int slider;
    int caret;                 // -1: where the page left it (the lowest segment)
    int opened_at;             // the popup's value when it opened
    std::vector<Move> moves;
    std::size_t time;          // the record's field that takes the value
    std::int64_t diagram;      // the diagram's exposure or delay afterwards, -1: not checked
    Changes done;
    Changes moving = {};       // reported while the popup moves
  } cases[] = {
      // 10 ms in us, caret on the milliseconds: a quarter of the track is 250 ms.
      {{"timing_146_exposure", 146, "cl_ram_mono14", {}, {}}, P::kExposureSlider, 7, 100,
       {{25, 250'000}}, rec::exposureTime, 250'000, {{1, 2}, {1, 3}}},
      // 5000 ns on steps of 300 ns: moving up lands on the step below, moving down on the one
      // above, so the value never jumps past where the pointer went.
      {{"timing_146_exposure_ns", 146, "cl_ram_mono14", stepped_camera, exposure_in_ns}, P::kExposureSlider, -1, 0,
       {{55, 5400}, {30, 5400}, {10, 5100}}, rec::exposureTime, 5100, {{1, 2}, {1, 3}}},
      {{"timing_146_delay", 146, "cl_ram_mono14", stepped_camera, exposure_in_ns}, P::kDelaySlider, -1, 0,
       {{50, 300}, {100, 900}}, rec::delayTime, 900, {{1, 2}, {1, 3}}},
      // The frame rate's kHz field: 25 of 200, half the track is 100 kHz.
      {{"timing_154_frame_rate", 154, "cl_fast_mono16", {}, frame_rate_mode}, P::kFrameRateSlider, 0, 1250,
       {{50, 100'500'000}}, rec::frameRate, -1, {{1, 2}, {1, 3}}},
      {{"timing_155_exposure", 155, "cl_fast_mono16", sync_camera, {}},
       P::kExposureSlider, 7, 100, {{25, 250'000}}, rec::exposureTime, 250'000,
       {{1, 2}, {1, 3}}},
      // 50 ms: 550 us up lands on the period step below, 50.4 ms.
      {{"modulation_152_period", 152, "cl_ram_mono14", modulation_camera, modulating}, M::kPeriodSlider, -1, 0,
       {{55, 50'400}}, rec::periodicalTime, -1, {{1, 6}}},
      // 1 ms is shown as 1000 us; the caret on its microseconds.
      {{"modulation_152_exposure", 152, "cl_ram_mono14", modulation_camera, modulating}, M::kExposureSlider, 12, 0,
       {{2, 1020}}, rec::exposureTime, 1020, {{1, 2}, {1, 3}}},
      // 100 ms of exposure needs the longest period: the period follows while the popup moves.
      {{"modulation_152_exposure_ms", 152, "cl_ram_mono14", modulation_camera, modulating}, M::kExposureSlider, 7, 10,
       {{10, 100'000}}, rec::exposureTime, 100'000, {{1, 6}, {1, 2}, {1, 3}}, {{1, 6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page.name);
    on_gui([&] {
      make(c.page);
      auto* button = button_at<controls::CM2Button>(c.slider);
      controls::CTimeEdit* edit = edit_of(c.slider);
      ASSERT_TRUE(button->isVisible() && button->isEnabled());
      if (c.caret >= 0) edit->setSelection(c.caret, 1);
      auto caret_of = [edit] { return edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition(); };
      const int caret = caret_of();
      host_->changes.clear();

      QTest::mousePress(button, Qt::LeftButton);
      controls::CSliderPopup* popup = page_->slider_popup();
      ASSERT_NE(popup, nullptr);
      EXPECT_TRUE(button->m_bForcePressed);
      EXPECT_EQ(popup->m_nValue, c.opened_at);
      EXPECT_EQ(popup->geometry().top(), button->mapToGlobal(QPoint(0, button->height())).y());
      for (const Move& m : c.moves) {
        move_popup(popup, m.along);
        EXPECT_EQ(edit->model().GetValue(), m.value) << m.along;
        EXPECT_EQ(edit->text(), edit->GetText());
      }
      grab_with_popup(c.page.name);
      // The end of the gesture reports the change.
      EXPECT_EQ(host_->changes, c.moving);
      release_popup(popup);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_EQ(page_->slider_popup(), nullptr);
      EXPECT_EQ(host_->changes, c.done);
      EXPECT_FALSE(button->m_bForcePressed);
      EXPECT_EQ(caret_of(), caret);

      EXPECT_EQ(rec_get<std::uint32_t>(record_, c.time), c.moves.back().value);
      if (c.slider == P::kFrameRateSlider) {
        EXPECT_EQ(rec_get<std::uint16_t>(record_, rec::frameRateLastEdited), 1u);
      }
      if (c.diagram >= 0) {
        const bool delay = c.slider == P::kDelaySlider;
        EXPECT_EQ(delay ? page_->diagram()->GetDelay(0) : page_->diagram()->GetExposure(0), c.diagram);
      }
      host_.reset();
    });
  }
}

TEST_F(TimingControlsTest, StraySliderMessagesAndAPageClosingUnderItsPopup) {
  on_gui([this] {
    make({"plain", 146, "cl_ram_mono14", {}, {}});
    const std::int64_t before = page_->exposure_edit()->model().GetValue();
    // No gesture runs: the popup's messages change and report nothing.
    win::send_message(page_, controls::WM_SLIDER_CHANGED, 9000, 0);
    win::send_message(page_, controls::WM_SLIDER_DONE, 9000, 0);
    win::send_message(page_, controls::WM_CONTROL_ACTION, 4242, 0);
    control(P::kDelaySlider)->setEnabled(false);
    win::send_message(page_, controls::WM_CONTROL_ACTION, P::kDelaySlider, 0);
    EXPECT_EQ(page_->exposure_edit()->model().GetValue(), before);
    EXPECT_EQ(page_->slider_popup(), nullptr);
    EXPECT_TRUE(host_->changes.empty());

    // A second press while the popup is up opens no second one.
    QTest::mousePress(control(P::kExposureSlider), Qt::LeftButton);
    QPointer<controls::CSliderPopup> popup = page_->slider_popup();
    ASSERT_FALSE(popup.isNull());
    win::send_message(page_, controls::WM_CONTROL_ACTION, P::kDelaySlider, 0);
    EXPECT_EQ(page_->slider_popup(), popup.data());

    // The dialog closes its page while the gesture runs: the popup goes with it.
    host_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
  });
}

TEST_F(TimingControlsTest, ArrowButtonsStepTheDiagramWhileHeldOnTheCamerasStep) {
  struct Case {
    int id;
    std::vector<std::int64_t> values;  // after each tick, then after the click on release
    bool delay;
  } cases[] = {
      // A grid step of the diagram (1000 ns here), then on to the 300 ns step beyond it.
      {P::kExposureUp, {6000, 7200, 8400}, false},
      {P::kExposureDown, {3900, 2700, 1500}, false},
      {P::kDelayUp, {1200, 2400}, true},
      {P::kDelayDown, {0, 0}, true},  // never below 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    on_gui([&] {
      make({"stepped", 146, "cl_ram_mono14", stepped_camera, exposure_in_ns});
      auto* button = button_at<controls::CMButton>(c.id);
      auto timer = std::make_unique<FakeTimer>();
      FakeTimer* fake = timer.get();
      button->set_repeat_timer(std::move(timer));
      host_->changes.clear();
      ASSERT_EQ(page_->diagram()->model().m_llGrid, 1000);

      QTest::mousePress(button, Qt::LeftButton);
      EXPECT_TRUE(fake->running);
      Changes expected;
      for (std::size_t i = 0; i + 1 < c.values.size(); ++i) {
        fake->fire();
        expected.insert(expected.end(), {{1, 2}, {1, 3}});
        const std::int64_t shown = (c.delay ? page_->delay_edit() : page_->exposure_edit())->model().GetValue();
        EXPECT_EQ(shown, c.values[i]) << "tick " << i;
      }
      // The release is a click too (one step more); the end of the repeat it posts is not.
      QTest::mouseRelease(button, Qt::LeftButton);
      QCoreApplication::sendPostedEvents();
      expected.insert(expected.end(), {{1, 2}, {1, 3}});
      EXPECT_FALSE(fake->running);
      EXPECT_EQ(host_->changes, expected);
      const std::int64_t last = c.values.back();
      EXPECT_EQ(c.delay ? page_->diagram()->GetDelay(0) : page_->diagram()->GetExposure(0), last);
      EXPECT_EQ(c.delay ? record_ns(rec::delayTime, rec::delayTimebase) : record_ns(rec::exposureTime, rec::exposureTimebase),
                last);
      host_.reset();
    });
  }
}

TEST_F(TimingControlsTest, EachModeEnablesItsSliderAndArrowButtons) {
  enum : int { off = 0, on = 1, none = -1 };
  struct Case {
    PageCase page;
    int exposure, delay, frame_rate, period;  // slider (and arrow) buttons of each row
  } cases[] = {
      {{"auto sequence", 146, "cl_ram_mono14", {}, {}}, on, on, none, none},
      {{"external exposure control", 146, "cl_ram_mono14", {},
       [](tq5::CameraSettingsRecord& r) { rec_set<std::uint16_t>(r, rec::triggerMode, 3); }}, off, off, none, none},
      {{"no delay", 146, "cl_ram_mono14", [](WEK_SimCamera& c) { c.description.maxDelayMs = 0; }, {}}, on, off, none,
       none},
      {{"exposure = 1 / fps", 146, "cl_ram_mono14", [](WEK_SimCamera& c) { c.type.cameraType = 0x100; },
       [](tq5::CameraSettingsRecord& r) { rec_set<std::uint16_t>(r, rec::fpsExposureMode, 1); }}, off, off, none,
       none},
      {{"exposure and delay", 154, "cl_fast_mono16", {},
       [](tq5::CameraSettingsRecord& r) { rec_set<std::uint16_t>(r, rec::fpsBased, 0); }}, on, on, off, none},
      {{"frame rate", 154, "cl_fast_mono16", {}, frame_rate_mode}, on, off, on, none},
      {{"trigger mode 4", 155, "cl_fast_mono16", sync_camera,
       [](tq5::CameraSettingsRecord& r) { rec_set<std::uint16_t>(r, rec::triggerMode, 4); }}, on, off, on, none},
      {{"sync master", 155, "cl_fast_mono16", sync_camera,
       [](tq5::CameraSettingsRecord& r) { rec_set<std::uint16_t>(r, rec::cameraSyncMode, 1); }}, on, on, off, none},
      {{"sync slave", 155, "cl_fast_mono16", sync_camera,
       [](tq5::CameraSettingsRecord& r) { rec_set<std::uint16_t>(r, rec::cameraSyncMode, 2); }}, off, off, off, none},
      {{"not modulating", 152, "cl_ram_mono14", modulation_camera,
       [](tq5::CameraSettingsRecord& r) { rec_set<std::uint16_t>(r, rec::modulationMode, 0); }}, on, on, none, off},
      {{"modulating", 152, "cl_ram_mono14", modulation_camera, modulating}, on, on, none, on},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page.name);
    on_gui([&] {
      make(c.page);
      for (int id : {P::kExposureSlider, P::kExposureDown, P::kExposureUp}) EXPECT_EQ(enabled(id), c.exposure == on) << id;
      for (int id : {P::kDelaySlider, P::kDelayDown, P::kDelayUp}) EXPECT_EQ(enabled(id), c.delay == on) << id;
      if (c.frame_rate == none) {
        EXPECT_EQ(control(P::kFrameRateSlider), nullptr);
      } else {
        EXPECT_EQ(enabled(P::kFrameRateSlider), c.frame_rate == on);
      }
      if (c.period != none) {
        EXPECT_EQ(enabled(M::kPeriodSlider), c.period == on);
      }
      host_.reset();
    });
  }
}

TEST_F(TimingControlsTest, ButtonsSitBesideTheirEditsAndTheDiagram) {
  for (int template_id : {146, 154, 152}) {
    SCOPED_TRACE(template_id);
    on_gui([&] {
      make({"layout", template_id, template_id == 154 ? "cl_fast_mono16" : "cl_ram_mono14",
            template_id == 152 ? modulation_camera : std::function<void(WEK_SimCamera&)>{},
            template_id == 154 ? frame_rate_mode : std::function<void(tq5::CameraSettingsRecord&)>{}});
      const int gap = page_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
      std::vector<int> sliders{P::kExposureSlider};
      sliders.push_back(template_id == 154 ? P::kFrameRateSlider : P::kDelaySlider);
      if (template_id == 152) sliders.push_back(M::kPeriodSlider);
      for (int id : sliders) {
        QWidget* b = control(id);
        const QRect edit = edit_of(id)->geometry();
        EXPECT_TRUE(b->isVisible()) << id;
        const QRect spin = control(edit_of(id)->m_nSpinId)->geometry();
        // On the edit's row, past the edit and its spin button, a few dialog units at most.
        EXPECT_EQ(b->geometry().top(), edit.top()) << id;
        EXPECT_GE(b->geometry().left(), edit.right() + 1 + gap) << id;
        EXPECT_FALSE(b->geometry().intersects(spin)) << id;
        EXPECT_LE(b->geometry().left() - spin.right(), win::dialog_units_to_pixels_x(4)) << id;
      }
      // In frame-rate mode the delay row, its slider button with it, gives way.
      if (template_id == 154) {
        EXPECT_FALSE(control(P::kDelaySlider)->isVisible());
      }

      const QRect diagram = page_->diagram()->geometry();
      const QRect down = control(P::kExposureDown)->geometry(), up = control(P::kExposureUp)->geometry();
      const QRect delay_down = control(P::kDelayDown)->geometry(), delay_up = control(P::kDelayUp)->geometry();
      for (const QRect& r : {down, up, delay_down, delay_up}) {
        EXPECT_EQ(r.size(), QSize(20, 20));
        EXPECT_TRUE(page_->rect().contains(r));
        EXPECT_FALSE(r.intersects(diagram));
      }
      EXPECT_EQ(down.right() + 1, diagram.left());
      EXPECT_GT(up.left(), diagram.right());
      EXPECT_EQ(down.bottom() + 1, diagram.top() + diagram.height() / 2);
      EXPECT_GT(delay_down.top(), down.bottom());
      EXPECT_EQ(delay_down.left(), down.left());
      EXPECT_EQ(delay_up.left(), up.left());
      host_.reset();
    });
  }
}

}  // namespace
}  // namespace wek::campanel::pages
