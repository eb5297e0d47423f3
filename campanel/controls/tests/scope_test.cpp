// The scrolling plot: ranges, grid rows, labels and set-point drags of its model from tables,
// and the control drawn on the offscreen platform and dragged with QTest mouse input, sending
// WM_CONTROL_ACTION to a recording parent.
#include "../scope.h"

#include <QTest>
#include <algorithm>
#include <cmath>

#include "recording_parent.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::controls {
namespace {

using test::RecordingParent;
using win::test::on_gui;

// The range is set before place_plot_left, which is expected to fit the plot's left edge to the
// labels that range produces: 40 pixels for the 3-decimal labels of -10 to 10 below.
ScopeModel sized(int width, int height, double lower, double upper, int decimals) {
  ScopeModel m;
  m.resize(width, height);
  m.set_range(lower, upper, decimals);
  m.place_plot_left();
  return m;
}

// Ranges that are empty or half a unit wide (5 to 5, 30 to 30.5) are expected to show as 20 to 70,
// and wider ones as given. Grid lines fall on each multiple of 5 strictly between the shown
// limits, listed top down.
TEST(ScopeModelTest, RangesGridRowsAndLabels) {
  struct Case {
    double lower, upper;
    int decimals;
    double shown_lower, shown_upper;
    std::vector<double> grid_values;
    const char *upper_label, *lower_label;
  } cases[] = {
      {-10, 10, 3, -10, 10, {5, 0, -5}, "10.000", "-10.000"},
      {30, 30.5, 1, 20, 70, {65, 60, 55, 50, 45, 40, 35, 30, 25}, "70.0", "20.0"},
      {10, 60, 0, 10, 60, {55, 50, 45, 40, 35, 30, 25, 20, 15}, "60", "10"},
      {-40, 23, 1, -40, 23, {20, 15, 10, 5, 0, -5, -10, -15, -20, -25, -30, -35}, "23.0", "-40.0"},
      {5, 5, 2, 20, 70, {65, 60, 55, 50, 45, 40, 35, 30, 25}, "70.00", "20.00"},
  };
  for (const Case& c : cases) {
    // A plot height of 300 keeps every grid value on a whole row.
    const ScopeModel m = sized(400, 323, c.lower, c.upper, c.decimals);
    EXPECT_EQ(m.m_dLowerLimit, c.shown_lower);
    EXPECT_EQ(m.m_dUpperLimit, c.shown_upper);
    const std::vector<int> rows = m.grid_rows();
    ASSERT_EQ(rows.size(), c.grid_values.size()) << c.lower << ".." << c.upper;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Rows are whole pixels, so each may sit one row off the value's exact height.
      EXPECT_NEAR(rows[i], m.value_y(c.grid_values[i]), 1) << c.lower << ".." << c.upper << " row " << i;
    }
    EXPECT_EQ(m.upper_label(), c.upper_label);
    EXPECT_EQ(m.lower_label(), c.lower_label);
  }
}

TEST(ScopeModelTest, PlotEdgesTimeLabelAndSetpointRow) {
  ScopeModel m = sized(225, 143, -10, 10, 3);
  EXPECT_EQ(m.plot_left(), 40);  // "10", 3 decimals
  EXPECT_EQ(m.m_nPlotWidth, 180);
  EXPECT_EQ(m.time_label(), "-450");
  EXPECT_EQ(m.setpoint_y(), m.plot_bottom());  // -10: the bottom edge
  m.m_nSetpoint = 10;
  EXPECT_EQ(m.setpoint_y(), m.plot_top());
  m.m_nShiftPixels = 0;
  EXPECT_EQ(m.time_label(), "-900");
  EXPECT_EQ(m.value_y(1e300), m.plot_bottom() - 100000);  // no overflow for far values
  EXPECT_EQ(m.value_y(std::nan("")), m.plot_bottom() + 100000);  // not a number: off the plot

  ScopeModel tiny = sized(30, 23, -10, 10, 3);  // a plot without rows: no division by zero
  tiny.m_bDragging = true;
  EXPECT_FALSE(tiny.drag_to(3));
}

// The handle's hit box runs 8 pixels across and 9 down from m_ptHandle: x 214 to 221 and y 119 to
// 127 hit, x 222 does not.
TEST(ScopeModelTest, DraggingStaysWithinThePlotRows) {
  ScopeModel m = sized(225, 143, -10, 10, 3);
  m.m_ptHandle = QPoint(214, 119);
  EXPECT_TRUE(m.hits_handle(QPoint(214, 119)));
  EXPECT_TRUE(m.hits_handle(QPoint(221, 127)));
  EXPECT_FALSE(m.hits_handle(QPoint(222, 127)));
  m.m_bSetpointDraggable = false;
  EXPECT_FALSE(m.hits_handle(QPoint(216, 121)));
  EXPECT_FALSE(m.drag_to(50));  // not dragging
  m.m_bDragging = true;
  struct Case {
    int y;
    bool moves;
    int setpoint;
  } cases[] = {{2, false, -10}, {3, true, 10}, {63, true, 0}, {93, true, -5}, {123, true, -10}, {124, false, -10}};
  // The plot spans rows 3 to 123 for 20 units, 6 rows per unit, so row 63 is 10 - 60 / 6 = 0. Rows
  // 2 and 124 lie outside and leave the setpoint as the previous case left it, so the order of
  // cases matters.
  for (const Case& c : cases) {
    EXPECT_EQ(m.drag_to(c.y), c.moves) << c.y;
    EXPECT_EQ(m.m_nSetpoint, c.setpoint) << c.y;
  }
}

// Creates the control as child id 9 of a shown recording parent, and the destructor disposes only
// the parent.
struct ScopeInWindow {
  RecordingParent* parent = new RecordingParent;
  COScopeCtrl* scope = new COScopeCtrl;

  ScopeInWindow() {
    parent->resize(260, 160);
    parent->show();
    EXPECT_TRUE(scope->Create(0, QRect(10, 10, 225, 143), parent, 9));
  }
  ~ScopeInWindow() { win::dispose(parent); }
  // Grabbing renders the control, so its painting runs.
  QImage image() { return scope->grab().toImage(); }
};

TEST(ScopeTest, TraceEntersAtTheRightAndLeavesNothingOutsideThePlot) {
  on_gui([] {
    ScopeInWindow w;
    ScopeModel& m = w.scope->model();
    w.scope->m_bShowSetpoint = false;
    // Outside the plot only the grid picture's frame and labels may show.
    const QImage grid = w.image();
    // AppendPoint is expected to answer the value appended before it, 0 at the start; the second
    // 100 therefore answers 100.
    EXPECT_EQ(w.scope->AppendPoint(0), 0);
    // The trace is drawn one row above the value's row. Columns are read two pixels inside the
    // right edge, where the newest point lands.
    const int right = m.plot_right(), zero = m.value_y(0) - 1;
    QImage image = w.image();
    EXPECT_EQ(image.pixelColor(right - 2, zero), QColor(Qt::white));  // flat at its own height
    EXPECT_EQ(image.pixelColor(right - 2, zero - 10), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(m.plot_left(), m.plot_top()), QColor(0, 255, 255));  // frame

    EXPECT_EQ(w.scope->AppendPoint(100), 0);
    EXPECT_EQ(w.scope->AppendPoint(100), 100);
    image = w.image();
    for (int y = 0; y < m.plot_top(); ++y) EXPECT_EQ(image.pixelColor(right - 2, y), grid.pixelColor(right - 2, y)) << y;
    EXPECT_EQ(image.pixelColor(right - 2 - 2 * 2, zero), QColor(Qt::white));  // scrolled left
    w.scope->AppendPoint(std::nan(""));  // a gap
    image = w.image();
    // Only the grid's dots stay in the gap (every fourth column from the plot's left edge).
    const std::vector<int> rows = m.grid_rows();
    const bool dotted_column = (right - 2 - m.plot_left()) % 4 == 0;
    for (int y = m.plot_top() + 1; y < m.plot_bottom(); ++y) {
      if (dotted_column && std::find(rows.begin(), rows.end(), y) != rows.end()) continue;
      EXPECT_EQ(image.pixelColor(right - 2, y), QColor(Qt::black)) << y;
    }
    w.scope->AppendPoint(0);
    // A value far below the plot must draw nothing into the labels under it.
    w.scope->AppendPoint(-1e300);
    image = w.image();
    for (int y = m.plot_bottom() + 1; y < image.height(); ++y) {
      EXPECT_EQ(image.pixelColor(right - 2, y), grid.pixelColor(right - 2, y)) << y;
    }
  });
}

TEST(ScopeTest, DraggingTheHandleSendsTheSetpoint) {
  on_gui([] {
    ScopeInWindow w;
    ScopeModel& m = w.scope->model();
    w.image();  // paints, placing the handle
    const QImage image = w.image();
    // An offset of (5, 4) from the handle's corner is expected to fall on its red fill.
    const QPoint grip = m.m_ptHandle + QPoint(5, 4);
    EXPECT_EQ(image.pixelColor(grip), QColor(255, 0, 0));
    QTest::mousePress(w.scope, Qt::LeftButton, {}, grip);
    QTest::mouseMove(w.scope, QPoint(grip.x(), 1));  // above the plot: nothing
    // 60 rows below the top is setpoint 0 at 6 rows per unit, so the move sends wparam 0 and
    // lparam 0, and the release then sends lparam 1.
    QTest::mouseMove(w.scope, QPoint(grip.x(), m.plot_top() + 60));
    QTest::mouseRelease(w.scope, Qt::LeftButton, {}, QPoint(grip.x(), m.plot_top() + 60));
    const auto sent = w.parent->of(WM_CONTROL_ACTION);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(static_cast<std::intptr_t>(sent[0].wparam), 0);
    EXPECT_EQ(sent[0].lparam, 0);
    EXPECT_EQ(sent[1].lparam, 1);

    w.scope->SetSetpoint(-5);
    w.image();
    w.parent->messages.clear();
    // With dragging off, neither a click nor a press, move and release on the handle sends
    // anything or moves the setpoint.
    m.m_bSetpointDraggable = false;
    QTest::mouseClick(w.scope, Qt::LeftButton, {}, m.m_ptHandle + QPoint(3, 4));
    QTest::mousePress(w.scope, Qt::LeftButton, {}, m.m_ptHandle + QPoint(3, 4));
    QTest::mouseMove(w.scope, QPoint(50, 50));
    QTest::mouseRelease(w.scope, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(w.parent->messages.empty());
    EXPECT_EQ(m.m_nSetpoint, -5);
  });
}

}  // namespace
}  // namespace wek::campanel::controls
