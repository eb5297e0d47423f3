// The four small widgets: the spinner's size, timing, trail and painting; the section's
// animation and sizes; the table's size hints; the labelled edit's layout.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <cmath>

#include "gui/small_widgets.h"
#include "offscreen_app.h"
#include "wek/testsupport/bounded_wait.h"

namespace wek::ipsetup {
namespace {

class SmallWidgets : public testing::OffscreenApp {};

using testing::processUntil;

// The scan bar's spinner of the main window.
void configureAsScanSpinner(WaitingSpinnerWidget& s) {
  // The values the spinner tests below compute from: 12 lines of length 7 at inner radius 9, a 70
  // % fade and a 15 % minimum.
  s.setRoundness(70);
  s.setMinimumTrailOpacity(15);
  s.setTrailFadePercentage(70);
  s.setNumberOfLines(12);
  s.setLineLength(7);
  s.setLineWidth(4);
  s.setInnerRadius(9);
  s.setRevolutionsPerSecond(1);
  s.setColor(QColor(81, 4, 71));
}

TEST_F(SmallWidgets, SpinnerSizeAndTimerFollowItsSettings) {
  WaitingSpinnerWidget defaults;
  // A default spinner is 40 by 40, hidden, black.
  EXPECT_EQ(defaults.size(), QSize(40, 40));
  // 1000 / (20 * pi / 2) is about 31.8 ms, kept as 31.
  EXPECT_EQ(defaults.rotationInterval(), 31) << "20 lines at pi/2 revolutions a second";
  EXPECT_TRUE(defaults.isHidden());
  EXPECT_EQ(defaults.color(), QColor(Qt::black));

  WaitingSpinnerWidget scan;
  configureAsScanSpinner(scan);
  // The side is twice the inner radius plus the line length: 2 * (9 + 7) = 32.
  EXPECT_EQ(scan.size(), QSize(32, 32));
  // 1000 ms / (12 lines * 1 revolution) is about 83.3, kept as 83.
  EXPECT_EQ(scan.rotationInterval(), 83);
  scan.setLineWidth(40);  // the width does not widen the ring
  EXPECT_EQ(scan.size(), QSize(32, 32));
  scan.setInnerRadius(20);
  // 2 * (20 + 7) = 54.
  EXPECT_EQ(scan.size(), QSize(54, 54));
  scan.setRevolutionsPerSecond(2);
  // 1000 / (12 * 2) is about 41.7, kept as 41.
  EXPECT_EQ(scan.rotationInterval(), 41);
  scan.setNumberOfLines(5);
  // 1000 / (5 * 2) = 100.
  EXPECT_EQ(scan.rotationInterval(), 100);

  struct Roundness {
    double set, stored;
  } roundness[] = {{150, 100}, {-5, 0}, {42.5, 42.5}, {100, 100}, {0, 0}};
  for (const auto& r : roundness) {
    scan.setRoundness(r.set);
    EXPECT_EQ(scan.roundness(), r.stored) << r.set;
  }
}

TEST_F(SmallWidgets, SpinnerTrailFadesToItsMinimumOpacity) {
  WaitingSpinnerWidget s;
  configureAsScanSpinner(s);
  // 12 lines, fade 70 %: the trail is ceil(11 * 0.7) = 8 lines long, each 0.85 / 9 fainter.
  struct Line {
    int distance;
    double alpha;
  } lines[] = {{0, 1.0}, {1, 1 - 0.85 / 9}, {4, 1 - 4 * 0.85 / 9}, {8, 1 - 8 * 0.85 / 9},
               {9, 0.15}, {10, 0.15}, {11, 0.15}};
  for (const auto& l : lines) {
    const QColor c = s.lineColor(l.distance);
    EXPECT_NEAR(c.alphaF(), l.alpha, 1e-3) << "distance " << l.distance;
    // Only the alpha fades; the colour itself stays the set one.
    EXPECT_EQ(c.rgb(), QColor(81, 4, 71).rgb()) << "distance " << l.distance;
  }
  // A half-transparent colour fades from its own opacity.
  s.setColor(QColor(0, 0, 255, 128));
  EXPECT_NEAR(s.lineColor(0).alphaF(), 128 / 255.0, 1e-3);
  // From 128/255 the trail steps down to 0.15 in the same nine steps.
  EXPECT_NEAR(s.lineColor(3).alphaF(), 128 / 255.0 - 3 * (128 / 255.0 - 0.15) / 9, 1e-3);
  // No fade: every line but the brightest at the minimum.
  s.setTrailFadePercentage(0);
  // With no fade, the trail has no lines, so distance 1 is already at the minimum.
  EXPECT_NEAR(s.lineColor(1).alphaF(), 0.15, 1e-3);
}

TEST_F(SmallWidgets, SpinnerPaintsItsBrightestLineAndTheTrailBehindIt) {
  WaitingSpinnerWidget s;
  configureAsScanSpinner(s);
  s.setColor(QColor(0, 0, 255));
  QImage image(s.size(), QImage::Format_ARGB32_Premultiplied);
  // Cleared to transparent, so every pixel the spinner does not paint has alpha 0.
  image.fill(Qt::transparent);
  s.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  image.save(QString(WEK_TEST_DIR) + "/ipsetup_spinner.png");
  // Line i points at i * 30 degrees from the centre (16, 16); its middle is 9 + 3.5 out.
  const auto alphaOfLine = [&](int i) {
    // Twelve lines split 360 degrees into 30-degree steps. The sampled point is the inner radius 9
    // plus half the line length 7.
    const double a = i * 30.0 * M_PI / 180.0, r = 9 + 3.5;
    return qAlpha(image.pixel(int(16 + r * std::cos(a)), int(16 + r * std::sin(a))));
  };
  EXPECT_GE(alphaOfLine(0), 240) << "the brightest line";
  EXPECT_NEAR(alphaOfLine(11), 255 * (1 - 0.85 / 9), 20) << "one behind";
  // The tolerances leave room for antialiased edges.
  EXPECT_NEAR(alphaOfLine(2), 255 * 0.15, 12) << "ten behind: the minimum";
  // The centre lies inside the inner radius, where no line reaches.
  EXPECT_EQ(qAlpha(image.pixel(16, 16)), 0) << "the centre stays empty";
}

TEST_F(SmallWidgets, SpinnerStartAndStopShowItDisableItsParentAndRunItsTimer) {
  QWidget parent;
  parent.resize(200, 100);
  parent.show();
  // Built with both flags set, the spinner centres on its parent and disables it while spinning.
  // With both cleared, it stays where it was moved and leaves the parent enabled, as the stop
  // calls below show.
  auto* centred = new WaitingSpinnerWidget(&parent, true, true);
  auto* corner = new WaitingSpinnerWidget(&parent, false, false);
  corner->move(5, 6);
  centred->start();
  corner->start();
  // A 40 by 40 spinner centred in 200 by 100 sits at (80, 30).
  EXPECT_EQ(centred->pos(), QPoint(100 - 20, 50 - 20));
  EXPECT_EQ(corner->pos(), QPoint(5, 6));
  EXPECT_TRUE(centred->isVisible());
  EXPECT_TRUE(centred->isSpinning());
  EXPECT_FALSE(parent.isEnabled());
  // The timer advances the counter, so two lines mean it runs.
  ASSERT_TRUE(processUntil([&] { return centred->currentCounter() >= 2; }, "the spinner to turn two lines"));
  centred->setNumberOfLines(6);
  EXPECT_EQ(centred->currentCounter(), 0) << "a new number of lines starts the ring over";
  centred->stop();
  EXPECT_FALSE(centred->isVisible());
  EXPECT_FALSE(centred->isSpinning());
  EXPECT_EQ(centred->currentCounter(), 0);
  EXPECT_TRUE(parent.isEnabled());
  corner->stop();
  EXPECT_TRUE(parent.isEnabled());
}

// A content layout of one widget of a fixed size, without margins.
QLayout* contentOf(int width, int height) {
  // Fixed size and no margins make the content's height exact, so section heights can be compared
  // with collapsedHeight plus that height.
  auto* layout = new QVBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  auto* w = new QWidget;
  w->setFixedSize(width, height);
  layout->addWidget(w);
  return layout;
}

TEST_F(SmallWidgets, SectionIsBuiltAsATitleRowAndAnAnimatedContentArea) {
  // The arguments are the title, an animation duration of 100 and built closed.
  CollapsibleSectionWidget section("192.0.2.1 / 24 (wa0)", 100, false);
  QToolButton* toggle = section.toggleButton();
  EXPECT_EQ(toggle->text(), "192.0.2.1 / 24 (wa0)");
  EXPECT_FALSE(toggle->isCheckable());
  EXPECT_EQ(toggle->arrowType(), Qt::RightArrow);
  EXPECT_EQ(toggle->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  EXPECT_EQ(toggle->styleSheet(), "QToolButton {border: none;}");
  // Only direct children are searched, so the header line is the section's own.
  const auto lines = section.findChildren<QFrame*>(Qt::FindDirectChildrenOnly);
  const auto line = std::find_if(lines.begin(), lines.end(), [](QFrame* f) { return f->frameShape() == QFrame::HLine; });
  ASSERT_NE(line, lines.end()) << "a header line";
  EXPECT_EQ((*line)->frameShadow(), QFrame::Sunken);

  QParallelAnimationGroup* group = section.toggleAnimation();
  ASSERT_EQ(group->animationCount(), 3);
  // The first two animations drive the section's own maximum and minimum heights; the third drives
  // another object's maximum height.
  const char* properties[] = {"maximumHeight", "minimumHeight", "maximumHeight"};
  for (int i = 0; i < 3; ++i) {
    auto* a = qobject_cast<QPropertyAnimation*>(group->animationAt(i));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->propertyName(), properties[i]);
    EXPECT_EQ(a->targetObject() == &section, i < 2) << i;
  }
}

TEST_F(SmallWidgets, SectionOpensAndClosesWithItsAnimation) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* section = new CollapsibleSectionWidget("title", 100, false);
  layout->addWidget(section);
  section->setContentLayout(contentOf(300, 150));  // as the main window does: before it is shown
  window.show();
  const int collapsed = section->collapsedHeight();
  EXPECT_GT(collapsed, 0);
  // Closed, the hint takes its width from the content and its height from the title row alone.
  EXPECT_EQ(section->sizeHint(), QSize(300, collapsed));
  EXPECT_EQ(section->contentHeight(), collapsed + 150);
  EXPECT_EQ(section->toggleAnimation()->state(), QAbstractAnimation::Stopped) << "a closed section stays closed";
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(section->toggleAnimation()->animationAt(i)->duration(), 100) << i;

  struct Toggle {
    bool collapsed;
    Qt::ArrowType arrow;
    int height;
  } toggles[] = {{false, Qt::DownArrow, collapsed + 150}, {true, Qt::RightArrow, collapsed},
                 {false, Qt::DownArrow, collapsed + 150}, {true, Qt::RightArrow, collapsed}};
  for (const Toggle& t : toggles) {
    section->toggle();
    EXPECT_EQ(section->isCollapsed(), t.collapsed);
    EXPECT_EQ(section->toggleButton()->arrowType(), t.arrow);
    EXPECT_EQ(section->sizeHint().height(), t.height);
    // Waits for the animation to stop. The extra round of events afterwards lets the layout apply
    // the height before it is read.
    ASSERT_TRUE(processUntil([&] { return section->toggleAnimation()->state() == QAbstractAnimation::Stopped; },
                             "the section's animation to end"));
    EXPECT_EQ(section->maximumHeight(), t.height);
    EXPECT_EQ(section->minimumHeight(), t.height);
    QCoreApplication::processEvents();
    EXPECT_EQ(section->height(), t.height) << "collapsed " << t.collapsed;
  }
}

TEST_F(SmallWidgets, SectionBuiltOpenOpensWithItsContent) {
  // Built open with a 50 duration: the animation runs forward once content is set and shown.
  CollapsibleSectionWidget section("title", 50, true);
  EXPECT_FALSE(section.isCollapsed());
  section.setContentLayout(contentOf(200, 80));
  section.show();
  EXPECT_EQ(section.toggleAnimation()->direction(), QAbstractAnimation::Forward);
  ASSERT_TRUE(processUntil([&] { return section.toggleAnimation()->state() == QAbstractAnimation::Stopped; },
                           "the section's animation to end"));
  EXPECT_EQ(section.minimumHeight(), section.collapsedHeight() + 80);
  EXPECT_EQ(section.sizeHint(), QSize(200, section.collapsedHeight() + 80));
  // Hidden before the second content, which then sets the hint by itself.
  section.hide();
  // A second content replaces the first.
  section.setContentLayout(contentOf(100, 40));
  EXPECT_EQ(section.sizeHint(), QSize(100, section.collapsedHeight() + 40));
}

TEST_F(SmallWidgets, AnOpenSectionFollowsWhatItsContentShowsLater) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* section = new CollapsibleSectionWidget("title", 50, true);
  layout->addWidget(section);
  QLayout* content = contentOf(200, 80);
  // Hidden at first, so the open section starts at collapsed + 80.
  auto* later = new QWidget;  // as a test's result, shown once the section is open
  later->setFixedSize(200, 60);
  later->hide();
  content->addWidget(later);
  section->setContentLayout(content);
  window.show();
  ASSERT_TRUE(processUntil([&] { return section->toggleAnimation()->state() == QAbstractAnimation::Stopped; },
                           "the section's animation to end"));
  const int collapsed = section->collapsedHeight();
  ASSERT_TRUE(processUntil([&] { return section->height() == collapsed + 80; }, "the section open at its content",
                           [&] { return std::to_string(section->height()); }));
  for (const bool shown : {true, false}) {
    later->setVisible(shown);
    const int expected = collapsed + content->sizeHint().height();
    // Shown, the content adds the layout's spacing and 60; hidden, it adds nothing.
    EXPECT_EQ(expected, collapsed + (shown ? 80 + content->spacing() + 60 : 80));
    EXPECT_TRUE(processUntil(
        [&] { return section->height() == expected && (!shown || later->height() == 60); },
        shown ? "the section to grow with the widget shown" : "the section to shrink with the widget hidden",
        [&] { return "section " + std::to_string(section->height()) + ", widget " + std::to_string(later->height()); }));
  }
  // A closed section stays closed when its content changes.
  section->toggle();
  ASSERT_TRUE(processUntil([&] { return section->toggleAnimation()->state() == QAbstractAnimation::Stopped; },
                           "the section's animation to end"));
  later->show();
  QCoreApplication::processEvents();
  // The later widget does not raise a closed section's maximum above its title row.
  EXPECT_EQ(section->maximumHeight(), collapsed);
}

TEST_F(SmallWidgets, TableHintsCountSevenAndFourRowsAndItsMaximumAllOfThem) {
  struct Case {
    int rows;
    int preferredRows, minimumRows;
  } cases[] = {{0, 0, 0}, {2, 2, 2}, {4, 4, 4}, {7, 7, 4}, {10, 7, 4}, {50, 7, 4}};
  for (const Case& c : cases) {
    ScalingTableWidget table(c.rows, 3);
    const int widths[] = {50, 60, 70};
    for (int col = 0; col < 3; ++col) table.setColumnWidth(col, widths[col]);
    // Rows of 20, 21, 22 and so on make each row count give its own height. rowsHeight(n) = 20n +
    // n(n - 1)/2, so seven rows give 161.
    for (int r = 0; r < c.rows; ++r) table.setRowHeight(r, 20 + r);  // each row its own height
    const auto rowsHeight = [](int n) { return n * 20 + n * (n - 1) / 2; };
    const int header = table.horizontalHeader()->height();
    // The columns add 50 + 60 + 70 = 180 to the vertical header's width.
    const int width = table.verticalHeader()->width() + 19 + 180;
    EXPECT_EQ(table.sizeHint(), QSize(width, header + 4 + rowsHeight(c.preferredRows))) << c.rows << " rows";
    EXPECT_EQ(table.minimumSizeHint(), QSize(width, header + 4 + rowsHeight(c.minimumRows))) << c.rows << " rows";
    // The maximum covers every row. For example, 50 rows give 1000 + 1225 = 2225 plus the header
    // and 4.
    ScalingTableWidget::fitMaximumSize(&table);
    EXPECT_EQ(table.maximumSize(), QSize(width, header + 4 + rowsHeight(c.rows))) << c.rows << " rows";
  }
}

TEST_F(SmallWidgets, LabelledEditStandsBesideOrBelowItsLabel) {
  struct Case {
    int orientation;
    Qt::Alignment alignment;
    bool beside;
  } cases[] = {{Qt::Horizontal, Qt::AlignLeft, true}, {Qt::Vertical, Qt::AlignLeft, false},
               {0, Qt::AlignRight, false}, {Qt::Horizontal, Qt::AlignRight, true}};
  for (const Case& c : cases) {
    LabledLineEdit field("lost images:", "-", c.alignment, c.orientation);
    field.show();
    QCoreApplication::processEvents();
    auto* label = field.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "lost images:");
    EXPECT_EQ(field.lineEdit()->text(), "-");
    EXPECT_EQ(label->alignment(), c.alignment);
    EXPECT_EQ(field.lineEdit()->alignment(), c.alignment);
    const QRect l = label->geometry(), e = field.lineEdit()->geometry();
    if (c.beside) {
      EXPECT_LE(l.right(), e.left()) << c.orientation;
      // Overlapping vertical spans mean the label and edit share a row.
      EXPECT_TRUE(l.top() < e.bottom() && e.top() < l.bottom()) << "on one row";
    } else {
      EXPECT_LE(l.bottom(), e.top()) << c.orientation;
    }
    auto* layout = qobject_cast<QBoxLayout*>(field.layout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->count(), 3);
    // The third item is a stretch.
    EXPECT_NE(layout->itemAt(2)->spacerItem(), nullptr) << "a stretch closes the row";
  }
}

}  // namespace
}  // namespace wek::ipsetup
