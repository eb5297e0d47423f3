// A titled section whose content slides open and closed: a flat tool button with an arrow and
// the title, a line beside it, and the content in an area whose height is animated.
#pragma once

#include <QFrame>
#include <QGridLayout>
#include <QParallelAnimationGroup>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>

namespace wek::ipsetup {

class CollapsibleSectionWidget : public QWidget {
  Q_OBJECT
 public:
  explicit CollapsibleSectionWidget(const QString& title = QString(), int animationDuration = 100,
                                    bool expanded = false, QWidget* parent = nullptr);

  // Installs the content (deleting any earlier one) and opens it when the section is open.
  void setContentLayout(QLayout* layout);
  QSize sizeHint() const override;

  QToolButton* toggleButton() const { return toggleButton_; }
  bool isCollapsed() const { return collapsed_; }
  // The section's height when open: the content's preferred height and the title row.
  int contentHeight() const;
  int collapsedHeight() const { return collapsedHeight_; }
  QParallelAnimationGroup* toggleAnimation() const { return toggleAnimation_; }

 signals:
  // An open section took the height of content that grew or shrank after it opened.
  void contentResized();

 public slots:
  // Opens a closed section, closes an open one.
  void toggle();

 private:
  // The heights the section and its content area slide between, from the content's
  // preferred height.
  void updateAnimationRange();
  // An open section at rest takes its content's preferred height, as a widget shown in the
  // content later changes it.
  void followContent();
  bool eventFilter(QObject* watched, QEvent* event) override;

  QGridLayout* mainLayout_;
  QToolButton* toggleButton_;
  QFrame* headerLine_;
  QParallelAnimationGroup* toggleAnimation_;
  QScrollArea* contentArea_;
  int animationDuration_;
  int collapsedHeight_ = 0;
  bool collapsed_;
};

}  // namespace wek::ipsetup
