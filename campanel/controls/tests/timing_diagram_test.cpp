// The timing diagram: grid, positions, texts and drag steps of its model from tables, and the
// window driven with QTest mouse input posting WM_REPEAT_DONE to a recording parent, with a
// few pixels of the drawn diagram.
#include "../timing_diagram.h"

#include <QTest>

#include "../theme_helper.h"

#include "recording_parent.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::controls {
namespace {

using test::RecordingParent;
using win::test::on_gui;
using win::test::pump_until;

// Spans up to 4294967295 units, 660 pixels wide, or 330 and compact, by 50 high; the tables below
// rest on these sizes.
TimingDiagramModel sized_model(std::int32_t time_base, bool compact = false) {
  TimingDiagramModel m(4294967295, time_base);
  m.set_size(compact ? 330 : 660, 50);
  m.set_compact(compact);
  return m;
}

TEST(TimingDiagramModelTest, GridFollowsTheTotalTime) {
  struct Case {
    std::int64_t grid_before, delay, exposure;
    std::int64_t grid_after;
  } cases[] = {
      {5, 250, 540, 100},
      {100, 0, 250, 100},    // 2.5 steps keep the grid
      {100, 0, 2000, 100},   // exactly 20 steps keep it
      {100, 0, 2001, 500},   // one more unit changes it
      {100, 0, 249, 50},
      {100, 0, 30, 5},       // below 50 the grid is 5
      {5, 4000000000, 1000000000000, 200000000000},
  };
  // The grid stays while delay plus exposure is from 2.5 to 20 grid steps, so 250 and 2000 keep
  // grid 100. Outside that range it is chosen anew: 249 gives 50, 2001 gives 500.
  for (const Case& c : cases) {
    TimingDiagramModel m = sized_model(0);
    // Raised to the limit so that an exposure of 1000000000000 is not held below it.
    m.m_llMaxTime = TimingDiagramModel::kMaxTimeLimit;
    m.m_llGrid = c.grid_before;
    m.SetDelay(c.delay, 0);
    m.SetExposure(c.exposure, 0);
    m.update_grid();
    EXPECT_EQ(m.m_llGrid, c.grid_after) << c.delay << " + " << c.exposure;
    EXPECT_EQ(m.m_llLastGrid, m.m_llGrid);
  }
  // The constructor holds the maximum to kMaxTimeLimit.
  TimingDiagramModel capped(TimingDiagramModel::kMaxTimeLimit * 5, 0);
  EXPECT_EQ(capped.m_llMaxTime, TimingDiagramModel::kMaxTimeLimit);
}

TEST(TimingDiagramModelTest, AxisLabelsPerTimeBaseAndGrid) {
  struct Case {
    std::int32_t time_base;
    std::int64_t grid;
    const char *left, *middle, *right;
    int middle_x, right_x;
  } cases[] = {
      {0, 100, "   0us ", " 1.0us ", "   2us ", 312, 612},
      {0, 10, "   0ns", " 100ns", " 200ns", 320, 620},
      {0, 500, "   0us ", " 5.0us ", "  10us ", 312, 612},
      {0, 1000, "   0us ", "  10us ", "  20us ", 312, 612},
      {0, 50000, "   0ms ", " 0.5ms ", "   1ms ", 312, 612},
      {1, 100, "   0us", "1000us", "2000us", 320, 615},
      {1, 5000, "   0ms ", "  50ms ", " 100ms ", 312, 602},
      {2, 50, "   0ms", " 500ms", "1000ms", 320, 615},
      {2, 500, "   0s ", " 5.0s ", "  10s ", 312, 612},
  };
  // The labels stand at 0, 10 and 20 grid steps. The grid counts nanoseconds for time base 0 (grid
  // 100 gives "1.0us" at ten steps), microseconds for 1 and milliseconds for 2. The left label is
  // always at x 10.
  for (const Case& c : cases) {
    TimingDiagramModel m = sized_model(c.time_base);
    m.m_llGrid = c.grid;
    const auto labels = m.axis_labels();
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].text, c.left) << c.time_base << "/" << c.grid;
    EXPECT_EQ(labels[1].text, c.middle) << c.time_base << "/" << c.grid;
    EXPECT_EQ(labels[2].text, c.right) << c.time_base << "/" << c.grid;
    EXPECT_EQ(labels[0].x, 10);
    EXPECT_EQ(labels[1].x, c.middle_x);
    EXPECT_EQ(labels[2].x, c.right_x);
  }
  // Time base 3 gives no labels.
  EXPECT_TRUE(sized_model(3).axis_labels().empty());
}

TEST(TimingDiagramModelTest, LegendTexts) {
  // The model starts with delay 250 and exposure 540, here read as milliseconds with three
  // decimals.
  TimingDiagramModel m = sized_model(1);
  auto legend = m.legend();
  ASSERT_EQ(legend.size(), 2u);
  EXPECT_EQ(legend[0].text, "Delay: 0.250ms    ");
  EXPECT_EQ(legend[0].x, 90);
  EXPECT_EQ(legend[1].text, "Exposure: 0.540ms    ");
  m.SetDelayDisabled(true);
  EXPECT_EQ(m.legend().size(), 1u);
  m.SetDelayDisabled(false);
  // An exposure for image B brings image B's entries in, four in all, the exposure B swatch cyan.
  m.SetExposure(1500, 1);
  legend = m.legend();
  ASSERT_EQ(legend.size(), 4u);
  EXPECT_EQ(legend[3].text, "Exposure B: 1.500000ms    ");
  EXPECT_EQ(legend[3].swatch, QColor(0, 255, 255));
  m.m_nTimeBase = 2;
  // Time base 2 gives no legend.
  EXPECT_TRUE(m.legend().empty());
}

TEST(TimingDiagramModelTest, PositionsHalveWhenCompactAndStopAtTheAxisEnd) {
  struct Case {
    bool compact;
    std::int64_t delay, exposure;
    int delay_end, exposure_end;
  } cases[] = {
      {false, 250, 540, 75, 237},
      {true, 250, 540, 37, 118},
      {false, 0, 540, 0, 162},
      {false, 250, 1000000, 75, 620},
      {true, 250, 1000000, 37, 310},
      {false, -50, 540, 0, 147},
  };
  // With grid 100 a unit is 0.3 pixel: delay 250 ends at 75, and delay plus exposure, 790, at 237.
  // Compact halves both and rounds down to 37 and 118. An exposure of 1000000 stops at the axis
  // end, 620 or 310.
  for (const Case& c : cases) {
    TimingDiagramModel m = sized_model(0, c.compact);
    m.m_llGrid = 100;
    m.SetDelay(c.delay, 0);
    m.SetExposure(c.exposure, 0);
    EXPECT_EQ(m.ends().delay_a, c.delay_end) << c.delay << "/" << c.exposure;
    EXPECT_EQ(m.ends().exposure_a, c.exposure_end) << c.delay << "/" << c.exposure;
  }
}

TEST(TimingDiagramModelTest, StepsStayWithinZeroOneAndTheMaximum) {
  // Maximum 1000. Delay 50 drops to 0 and no further, exposure 1 cannot drop, and exposure 950
  // rises only to 1000. Stepping image B's exposure turns the double image on.
  TimingDiagramModel m(1000, 0);
  m.m_llGrid = 100;
  m.SetDelay(50, 0);
  m.SetExposure(1, 0);
  EXPECT_TRUE(m.DecreaseDelay(0));
  EXPECT_EQ(m.GetDelay(0), 0);
  EXPECT_FALSE(m.DecreaseDelay(0));
  EXPECT_FALSE(m.DecreaseExposure(0));
  m.SetExposure(950, 0);
  EXPECT_TRUE(m.IncreaseExposure(0));
  EXPECT_EQ(m.GetExposure(0), 1000);
  EXPECT_FALSE(m.IncreaseExposure(0));
  EXPECT_TRUE(m.DecreaseExposure(1));
  EXPECT_TRUE(m.m_bDoubleImage);
  m.SetDelayDisabled(true);
  EXPECT_FALSE(m.IncreaseDelay(0));
  m.SetDelay(300, 1);  // stored, but no image B while the delay is disabled
  EXPECT_EQ(m.GetDelay(1), 300);
  EXPECT_FALSE(m.m_bDoubleImage);
}

TEST(TimingDiagramModelTest, DragKeepsRemaindersAndIgnoresJumps) {
  TimingDiagramModel m = sized_model(0);
  m.update_grid();  // grid 100, exposure A ends at 237
  // Pressing 6 pixels right of a bar's end grabs its handle. Each step counted changes the value
  // by grid / 20, 5 units here. A move returns 0x202 after changing exposure A and 0x204 after
  // changing delay A; release returns 3 or 5 once, then 0.
  const int handle = 237 + 6;
  ASSERT_TRUE(m.press(handle, 30));
  EXPECT_EQ(m.m_nDragState, TimingDiagramModel::kExposureA);
  EXPECT_EQ(m.move(handle + 1), 0);
  EXPECT_DOUBLE_EQ(m.m_dDragRemainder, 0.5);
  EXPECT_EQ(m.move(handle + 2), 0x202);  // 1.5 -> one unit of grid / 20
  EXPECT_EQ(m.GetExposure(0), 545);
  EXPECT_EQ(m.m_dDragRemainder, 0);
  EXPECT_EQ(m.move(handle + 90), 0);  // a jump: ignored, the remainder cleared
  EXPECT_EQ(m.GetExposure(0), 545);
  EXPECT_EQ(m.m_dDragRemainder, 0);
  // From two pixels right of the handle to 60 left, 30 steps of 5 take the exposure to 395.
  EXPECT_EQ(m.move(handle - 60), 0x202);
  EXPECT_EQ(m.GetExposure(0), 545 - 30 * 5);
  EXPECT_EQ(m.release(), 3);
  EXPECT_EQ(m.release(), 0);

  ASSERT_TRUE(m.press(75 + 6, 20));
  EXPECT_EQ(m.m_nDragState, TimingDiagramModel::kDelayA);
  EXPECT_EQ(m.move(0), 0);  // more than 80 pixels: a jump
  // 60 pixels left of the delay handle: 30 steps of 5 take the delay from 250 to 100.
  EXPECT_EQ(m.move(21), 0x204);
  EXPECT_EQ(m.GetDelay(0), 250 - 30 * 5);
  EXPECT_EQ(m.release(), 5);

  EXPECT_FALSE(m.press(100, 30));  // beside every handle
  EXPECT_EQ(m.release(), 0);
  m.SetDelayDisabled(true);
  m.SetDelay(0, 0);
  EXPECT_TRUE(m.press(6, 20));  // captured, but nothing to drag
  EXPECT_EQ(m.m_nDragState, TimingDiagramModel::kNone);

  m.m_llGrid = 0;  // no grid: positions at the start, not undefined
  m.SetDelay(0, 0);
  EXPECT_EQ(m.ends().delay_a, 0);

  TimingDiagramModel unsized(1000, 0);  // no size yet: no division by a zero scale
  unsized.m_nDragState = TimingDiagramModel::kExposureA;
  EXPECT_EQ(unsized.move(500), 0);
}

struct DiagramInWindow {
  RecordingParent* parent = new RecordingParent;
  // Created with id 41 below, which the posted messages carry as wparam.
  CTimeWin* diagram = new CTimeWin(parent, 0, 0, 4294967295, 0);

  DiagramInWindow() {
    parent->resize(700, 80);
    diagram->Create(QRect(10, 10, 664, 54), parent, 41);
    parent->show();
    diagram->SetExposure(540, 0);
  }
  ~DiagramInWindow() { win::dispose(parent); }
  // Widget coordinates of a diagram point.
  QPoint at(int x, int y) const { return diagram->diagram_origin() + QPoint(x, y); }
};

TEST(TimingDiagramTest, DraggingAHandlePostsStepsAndTheRelease) {
  on_gui([] {
    DiagramInWindow w;
    // Model coordinates become pixels through the model's scale; at() adds the diagram's origin
    // within the widget.
    const int scale_x = static_cast<int>((237 + 6) * w.diagram->model().m_dScaleX);
    const int y = static_cast<int>(30 * w.diagram->model().m_dScaleY);
    QTest::mousePress(w.diagram, Qt::LeftButton, {}, w.at(scale_x, y));
    QTest::mouseMove(w.diagram, w.at(scale_x + 12, y));
    QTest::mouseRelease(w.diagram, Qt::LeftButton, {}, w.at(scale_x + 12, y));
    // The messages are posted, so the test pumps events until both the step and the release have
    // arrived.
    ASSERT_TRUE(pump_until([&] { return w.parent->of(WM_REPEAT_DONE).size() >= 2; }))
        << "waited for the drag's step and release messages; saw " << w.parent->of(WM_REPEAT_DONE).size();
    const auto posted = w.parent->of(WM_REPEAT_DONE);
    EXPECT_EQ(posted[0].wparam, 41u);
    // The lparams are the model's results: 0x202 for a step of exposure A, 3 for its release.
    EXPECT_EQ(posted[0].lparam, 0x202);
    EXPECT_EQ(posted[1].lparam, 3);
    EXPECT_GT(w.diagram->GetExposure(0), 540);

    w.parent->messages.clear();
    // A click at 300 lies beside every handle, so nothing is posted.
    QTest::mouseClick(w.diagram, Qt::LeftButton, {}, w.at(300, y));
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.parent->messages.empty());
  });
}

TEST(TimingDiagramTest, DrawsBarsHandlesAndGreysOutWhenDisabled) {
  on_gui([] {
    DiagramInWindow w;
    w.diagram->SetZoom(false);
    w.diagram->SetExposure(540, 0);
    const QImage image = w.diagram->grab().toImage();
    const QPoint origin = w.diagram->diagram_origin();
    auto pixel = [&](int x, int y) { return image.pixelColor(origin + QPoint(x, y)); };
    // Read in diagram coordinates: the delay bar is mostly green, the exposure bar mostly blue,
    // the exposure handle pure red and the area past the bars white.
    const QColor delay = pixel(40, 30), exposure = pixel(150, 30), handle = pixel(243, 31);
    EXPECT_GT(delay.green(), 150);
    EXPECT_LT(delay.blue(), 100);
    EXPECT_GT(exposure.blue(), 150);
    EXPECT_LT(exposure.green(), 100);
    EXPECT_EQ(handle, QColor(255, 0, 0));
    EXPECT_EQ(pixel(400, 30), QColor(Qt::white));
    EXPECT_EQ(pixel(-1, 10), QColor(127, 157, 185));  // the themed frame

    CThemeHelperST::set_app_themed(false);  // a sunken edge instead
    const QImage plain = w.diagram->grab().toImage();
    // The switch is shared by the whole process, so it is restored right after the grab.
    CThemeHelperST::set_app_themed(true);
    EXPECT_EQ(plain.pixelColor(origin + QPoint(-1, 10)), QColor(Qt::black));
    EXPECT_EQ(plain.pixelColor(origin + QPoint(-2, 10)), QColor(160, 160, 160));

    // Black pixels along one row of the drawn diagram count the grid's ticks: zoom brings 22 down
    // to 11.
    auto ticks = [&](const QImage& diagram) {
      int n = 0;
      const int row = static_cast<int>(36 * w.diagram->model().m_dScaleY);
      for (int x = 0; x < diagram.width(); ++x) n += diagram.pixelColor(x, row) == QColor(Qt::black);
      return n;
    };
    EXPECT_EQ(ticks(w.diagram->diagram()), 22);
    w.diagram->SetZoom(true);
    w.diagram->SetExposure(540, 0);
    EXPECT_EQ(ticks(w.diagram->diagram()), 11);
    w.diagram->SetZoom(false);
    w.diagram->SetExposure(540, 0);

    // Disabled, the exposure bar turns grey, with equal red, green and blue.
    w.diagram->setEnabled(false);
    const QImage grey = w.diagram->grab().toImage();
    const QColor g = grey.pixelColor(origin + QPoint(150, 30));
    EXPECT_EQ(g.red(), g.blue());
    EXPECT_EQ(g.red(), g.green());
  });
}

}  // namespace
}  // namespace wek::campanel::controls
