// The pie chart: adding and rescaling slices, the keyboard steps, boundary and slice drags
// (also across twelve o'clock and over slices too small to grab), and the control on a real
// window telling its parent after key releases and drags.
#include <QTest>

#include "../pie_chart_ctrl.h"
#include "message_recorder.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::controls {
namespace {

using test::MessageRecorder;
using win::test::on_gui;

// Reads each slice's angle in index order, so a whole model can be compared with one vector of
// degrees.
std::vector<double> angles(const PieChartModel& m) {
  std::vector<double> out;
  for (int i = 0; i < m.count(); ++i) out.push_back(m.piece(i).m_dAngle);
  return out;
}

// Adds every slice at 0 percent with its minimum turned from degrees into percent, and only then
// sizes each slice, again from degrees: 90 becomes 25 percent.
PieChartModel pie(const std::vector<double>& degrees, double min_degrees = 0) {
  PieChartModel m;
  for (size_t i = 0; i < degrees.size(); ++i) m.add_piece(RGB(255, 0, 0), 0, 0, " ", min_degrees * 100.0 / 360.0);
  for (size_t i = 0; i < degrees.size(); ++i) m.set_piece_percent(static_cast<int>(i), degrees[i] * 100.0 / 360.0);
  return m;
}

// Each add is expected to return 1, and past 100 percent the slices are rescaled to fill 360
// degrees. For {100, 10}, 396 degrees in all, the first becomes 360 * 360 / 396 = 327.27, cut to
// 327, and the last takes the remaining 33.
TEST(PieChartModelTest, AddingRescalesWhenTheWholeIsPassed) {
  struct Case {
    std::vector<double> percents;
    std::vector<double> degrees;
  } cases[] = {
      {{50, 50}, {180, 180}},
      {{10}, {36}},
      {{30, 30, 50}, {98, 98, 164}},  // 396 degrees: the first two cut to whole degrees
      {{100, 10}, {327, 33}},
  };
  for (const auto& c : cases) {
    PieChartModel m;
    for (double p : c.percents) EXPECT_EQ(m.add_piece(0, 0, p, "x", 0), 1);
    EXPECT_EQ(angles(m), c.degrees);
  }
}

// A negative minimum is expected to come back as 0, and the second argument 0 as the shade RGB(72,
// 72, 72).
TEST(PieChartModelTest, PercentAccessRefusesIndexesOutsideTheSlices) {
  PieChartModel m;
  m.add_piece(RGB(255, 0, 0), 0, 25, "a", -5);
  EXPECT_EQ(m.piece(0).m_dMinAngle, 0);
  EXPECT_EQ(m.piece(0).m_crShade, RGB(72, 72, 72));
  EXPECT_DOUBLE_EQ(m.piece_percent(0), 25);
  // Index 1 is one past the only slice; for it, as for -1 and 1000, both reading and writing
  // answer -1.
  for (int index : {-1, 1, 1000}) {
    EXPECT_EQ(m.piece_percent(index), -1);
    EXPECT_EQ(m.set_piece_percent(index, 10), -1);
  }
  EXPECT_EQ(m.set_piece_percent(0, 50), 0);
  EXPECT_DOUBLE_EQ(m.piece(0).m_dAngle, 180);
}

// Four 90 degree slices with 10 degree minimums. Up grows the selected slice by one degree at the
// next slice's cost and Down does the reverse. Left and Right shift the whole selected slice a
// degree, taking from one neighbour and giving to the other, and answer Nothing when that
// neighbour is missing.
TEST(PieChartModelTest, KeysStepNeighboursWithinTheirMinimums) {
  using R = PieChartModel::KeyResult;
  struct Case {
    int selected;
    int key;
    std::vector<double> after;
    R result;
  } cases[] = {
      {0, Qt::Key_Up, {91, 89, 90, 90}, R::Redraw},
      {3, Qt::Key_Up, {90, 90, 90, 90}, R::Redraw},  // no slice after the last
      {1, Qt::Key_Down, {90, 89, 91, 90}, R::Redraw},
      {3, Qt::Key_Down, {90, 90, 90, 90}, R::Redraw},
      {1, Qt::Key_Left, {91, 90, 89, 90}, R::Redraw},
      {1, Qt::Key_Right, {89, 90, 91, 90}, R::Redraw},
      {0, Qt::Key_Left, {90, 90, 90, 90}, R::Nothing},
      {3, Qt::Key_Right, {90, 90, 90, 90}, R::Nothing},
      {0, Qt::Key_A, {90, 90, 90, 90}, R::NotMine},
  };
  for (const auto& c : cases) {
    PieChartModel m = pie({90, 90, 90, 90}, 10);
    m.select(c.selected);
    EXPECT_EQ(m.key_down(c.key), c.result) << c.selected << " " << c.key;
    EXPECT_EQ(angles(m), c.after) << c.selected << " " << c.key;
  }
  // A slice at its minimum is not made smaller.
  PieChartModel at_min = pie({90, 90}, 90);
  // Both keys still answer Redraw although neither slice can give up a degree.
  EXPECT_EQ(at_min.key_down(Qt::Key_Up), R::Redraw);
  EXPECT_EQ(at_min.key_down(Qt::Key_Down), R::Redraw);
  EXPECT_EQ(angles(at_min), (std::vector<double>{90, 90}));
  // Space cycles through every slice and back.
  PieChartModel cycle = pie({120, 120, 120});
  std::vector<int> seen;
  // From slice 0, Space walks to 1 and 2, wraps to 0 and reaches 1 again on the fourth press.
  for (int i = 0; i < 4; ++i) {
    cycle.key_down(Qt::Key_Space);
    seen.push_back(cycle.selected());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
  PieChartModel empty;
  EXPECT_EQ(empty.key_down(Qt::Key_Space), R::Redraw);
  EXPECT_EQ(empty.key_down(Qt::Key_Up), R::Redraw);
}

// A press near a boundary grabs it, and the boundary moves by the pointer's travel, not to the
// pointer: pressing at 92 and moving to 100 moves the 90 boundary by 8, giving 98 and 82. A step
// that would push a slice below its 80 degree minimum is refused whole, not clamped, so moving to
// 200 leaves all four at 90. A press inside slice 1 drags both its edges, so +10 from 135 grows
// slice 0 and shrinks slice 2.
TEST(PieChartModelTest, DragsMoveBoundariesAndSlices) {
  struct Case {
    const char* name;
    std::vector<double> start;
    int press;
    std::vector<int> moves;
    std::vector<double> after;
    int selected;
  } cases[] = {
      {"boundary clockwise", {90, 90, 90, 90}, 92, {100}, {98, 82, 90, 90}, 0},
      {"boundary counter-clockwise", {90, 90, 90, 90}, 185, {175}, {90, 80, 100, 90}, 1},
      {"boundary stops at a minimum", {90, 90, 90, 90}, 92, {200}, {90, 90, 90, 90}, 0},
      {"slice between neighbours", {90, 90, 90, 90}, 135, {145}, {100, 90, 80, 90}, 1},
      {"first slice does not drag", {90, 90, 90, 90}, 45, {60}, {90, 90, 90, 90}, 0},
      {"end of the last slice", {90, 90, 90, 90}, 355, {350, 359}, {90, 90, 90, 85}, 3},
      {"across twelve o'clock", {90, 90, 90, 90}, 358, {5, 10, 350}, {90, 90, 90, 81}, 3},
      {"tiny slices pulled clockwise", {90, 0.5, 0.5, 269}, 91, {100}, {90, 0.5, 9.5, 260}, 2},
      {"tiny slices pulled back", {90, 0.5, 0.5, 269}, 91, {80}, {79, 11.5, 0.5, 269}, 2},
      {"tiny slices end at the last", {359, 0.5, 0.5}, 358, {}, {359, 0.5, 0.5}, 2},
  };
  for (const auto& c : cases) {
    // Only the four-equal-slices cases get an 80 degree minimum; the others use 0, so their
    // half-degree slices are allowed.
    PieChartModel m = pie(c.start, c.start.size() == 4 && c.start[1] == 90 ? 80 : 0);
    // With the tiny slices the press at 91 selects slice 2. Pulling clockwise to 100 moves the 91
    // boundary by 9 (0.5 to 9.5, 269 to 260), while pulling back to 80 moves the 90 boundary by
    // -11 instead (90 to 79, 0.5 to 11.5).
    m.press(c.press);
    for (int a : c.moves) m.move(a);
    m.release();
    const auto got = angles(m);
    ASSERT_EQ(got.size(), c.after.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.after[i], 1e-9) << c.name << " slice " << i;
    EXPECT_EQ(m.selected(), c.selected) << c.name;
  }
}

// The pie square is expected inset by 3 pixels, with its centre at (101, 101). Clock angles start
// at twelve and run clockwise. The centre itself counts as 180, and a point 120 pixels out, beyond
// the 98 pixel radius, gives -1 unless the last argument is false.
TEST(PieChartModelTest, ClockAnglesOfPoints) {
  const QRect square = PieChartModel::pie_rect(QRect(0, 0, 200, 200));
  EXPECT_EQ(square, QRect(QPoint(3, 3), QPoint(198, 198)));
  const QPoint c(101, 101);
  struct Case {
    QPoint point;
    double angle;
  } cases[] = {{c + QPoint(0, -50), 0}, {c + QPoint(50, 0), 90}, {c + QPoint(0, 50), 180},
               {c + QPoint(-50, 0), 270}, {c + QPoint(50, -50), 45}, {c + QPoint(0, 0), 180},
               {c + QPoint(120, 0), -1}};
  for (const auto& k : cases) EXPECT_NEAR(PieChartModel::clock_angle(square, k.point), k.angle, 1e-9);
  EXPECT_NEAR(PieChartModel::clock_angle(square, c + QPoint(120, 0), false), 90, 1e-9);
}

// Each test starts from four 25 percent slices, each with a minimum of 10, and with the control
// focused so key events reach it.
class PieChartCtrlTest : public testing::Test {
 protected:
  void SetUp() override {
    on_gui([this] {
      parent = new MessageRecorder;
      parent->resize(300, 200);
      ctrl = new CPieChartCtrl(parent);
      ctrl->resize(300, 200);
      for (int i = 0; i < 4; ++i) ctrl->AddPiece(RGB(0, 0, 255), RGB(255, 255, 255), 25, "slice", 10);
      parent->show();
      ctrl->setFocus();
    });
  }
  void TearDown() override { on_gui([this] { delete parent; }); }
  MessageRecorder* parent = nullptr;
  CPieChartCtrl* ctrl = nullptr;
};

// One real press, two auto-repeated release and press pairs, then a real release make three
// one-degree steps. The auto-repeated releases send nothing, and only the final release sends
// WM_PIE_CHANGED.
TEST_F(PieChartCtrlTest, HeldKeyStepsOnEveryRepeatAndNotifiesOnceAtRelease) {
  on_gui([this] {
    QTest::simulateEvent(ctrl, true, Qt::Key_Up, Qt::NoModifier, {}, false, -1);
    for (int i = 0; i < 2; ++i) {
      QTest::simulateEvent(ctrl, false, Qt::Key_Up, Qt::NoModifier, {}, true, -1);
      QTest::simulateEvent(ctrl, true, Qt::Key_Up, Qt::NoModifier, {}, true, -1);
    }
    QTest::simulateEvent(ctrl, false, Qt::Key_Up, Qt::NoModifier, {}, false, -1);
    EXPECT_DOUBLE_EQ(ctrl->GetPiecePercent(0), 25 + 3 * 100.0 / 360);
    EXPECT_EQ(parent->numbers(), std::vector<win::UINT>{WM_PIE_CHANGED});
    // Every release, also of a key the control ignores, tells the parent.
    QTest::keyClick(ctrl, Qt::Key_A);
    EXPECT_EQ(parent->got.size(), 2u);
  });
}

TEST_F(PieChartCtrlTest, MouseDragMovesABoundaryAndNotifiesAtRelease) {
  on_gui([this] {
    const QRect pie = ctrl->m_rcPie;
    // Pressing at 92 grabs the 90 boundary, and moving to 120 shifts it by 28 to about 118, within
    // the two-degree tolerance below. Nothing is sent until the release.
    QTest::mousePress(ctrl, Qt::LeftButton, {}, PieChartModel::point_on_circle(pie, 92, true));
    QTest::mouseMove(ctrl, PieChartModel::point_on_circle(pie, 120, true));
    EXPECT_TRUE(parent->got.empty());
    QTest::mouseRelease(ctrl, Qt::LeftButton, {}, PieChartModel::point_on_circle(pie, 120, true));
    // Points on the screen are whole pixels: the angle lands within a degree or two.
    EXPECT_NEAR(ctrl->GetPiecePercent(0), 120 * 100.0 / 360, 2 * 100.0 / 360);
    EXPECT_EQ(parent->numbers(), std::vector<win::UINT>{WM_PIE_CHANGED});
  });
}

TEST_F(PieChartCtrlTest, PressOnALegendBoxSelectsItsSlice) {
  on_gui([this] {
    const QRect box = ctrl->legend_box(2, QFontMetrics(ctrl->m_fontLabels).height());
    QTest::mousePress(ctrl, Qt::LeftButton, {}, box.center());
    ctrl->grab();
    EXPECT_EQ(ctrl->model().selected(), 2);
    QTest::mouseRelease(ctrl, Qt::LeftButton, {}, box.center());
    EXPECT_TRUE(parent->got.empty());  // no drag, no change
  });
}

}  // namespace
}  // namespace wek::campanel::controls
