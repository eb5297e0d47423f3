/*
 * Builds a section whose title row (arrow button and line) sits above a scroll area whose height
 * animates between zero and the content layout's preferred height. A parallel group runs three
 * property animations: the section's maximum and minimum height, and, last, the content area's
 * maximum height; updateAnimationRange relies on that order. toggle flips collapsed_ as soon as
 * its animation starts, so isCollapsed and sizeHint already give the target state while it slides.
 * After a slide ends, and whenever the content asks for a new layout, followContent makes an open
 * section take its content's current height and emits contentResized if anything changed.
 */
#include "collapsible_section_widget.h"

#include <QEvent>
#include <QPropertyAnimation>

namespace wek::ipsetup {

CollapsibleSectionWidget::CollapsibleSectionWidget(const QString& title, int animationDuration, bool expanded,
                                                   QWidget* parent)
    : QWidget(parent),
      mainLayout_(new QGridLayout(this)),
      toggleButton_(new QToolButton(this)),
      headerLine_(new QFrame(this)),
      toggleAnimation_(new QParallelAnimationGroup(this)),
      contentArea_(new QScrollArea(this)),
      animationDuration_(animationDuration),
      collapsed_(!expanded) {
  toggleButton_->setStyleSheet("QToolButton {border: none;}");
  toggleButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggleButton_->setArrowType(Qt::RightArrow);
  toggleButton_->setText(title);
  toggleButton_->setCheckable(false);

  headerLine_->setFrameShape(QFrame::HLine);
  headerLine_->setFrameShadow(QFrame::Sunken);
  headerLine_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

  contentArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The heights below are the content's own: a frame around it would take two of its pixels.
  contentArea_->setFrameShape(QFrame::NoFrame);
  // Both limits at 0: the content starts hidden, and setContentLayout measures the title row from
  // this.
  contentArea_->setMaximumHeight(0);
  contentArea_->setMinimumHeight(0);

  // The section's own limits follow the content's, so the section and what is below it move
  // with the content as it opens.
  toggleAnimation_->addAnimation(new QPropertyAnimation(this, "maximumHeight"));
  toggleAnimation_->addAnimation(new QPropertyAnimation(this, "minimumHeight"));
  // Added last: updateAnimationRange treats the last animation as the content area's and every one
  // before it as the section's.
  toggleAnimation_->addAnimation(new QPropertyAnimation(contentArea_, "maximumHeight"));

  mainLayout_->setVerticalSpacing(0);
  mainLayout_->setContentsMargins(0, 0, 0, 0);
  mainLayout_->addWidget(toggleButton_, 0, 0, 1, 1, Qt::AlignLeft);
  mainLayout_->addWidget(headerLine_, 0, 2, 1, 1);
  mainLayout_->addWidget(contentArea_, 1, 0, 1, 3);

  contentArea_->installEventFilter(this);
  // The content may have changed during the slide, so its height is taken again when it ends.
  connect(toggleAnimation_, &QAbstractAnimation::finished, this, &CollapsibleSectionWidget::followContent);
}

bool CollapsibleSectionWidget::eventFilter(QObject* watched, QEvent* event) {
  // The content's layout asks its widget to be laid out again whenever what it holds changes.
  if (watched == contentArea_ && event->type() == QEvent::LayoutRequest) followContent();
  return QWidget::eventFilter(watched, event);
}

void CollapsibleSectionWidget::followContent() {
  const QLayout* layout = contentArea_->layout();
  // A running animation owns the heights; followContent runs again when it finishes.
  if (!layout || toggleAnimation_->state() == QAbstractAnimation::Running) return;
  updateAnimationRange();
  if (collapsed_) return;
  const int content = layout->sizeHint().height();
  // Nothing to change: returning here keeps a layout request that alters nothing from emitting
  // contentResized.
  if (contentArea_->maximumHeight() == content && minimumHeight() == collapsedHeight_ + content &&
      maximumHeight() == collapsedHeight_ + content)
    return;
  contentArea_->setMaximumHeight(content);
  setMinimumHeight(collapsedHeight_ + content);
  setMaximumHeight(collapsedHeight_ + content);
  emit contentResized();
}

void CollapsibleSectionWidget::setContentLayout(QLayout* layout) {
  delete contentArea_->layout();
  contentArea_->setLayout(layout);
  // Subtracting the content area's current maximum leaves the title row's height; right after
  // construction that maximum is still 0.
  collapsedHeight_ = mainLayout_->sizeHint().height() - contentArea_->maximumHeight();
  updateAnimationRange();
  // A closed section keeps Backward so its first toggle flips to Forward; an open one plays
  // forward at once from the title row's height to the full one.
  toggleAnimation_->setDirection(collapsed_ ? QAbstractAnimation::Backward : QAbstractAnimation::Forward);
  if (!collapsed_) toggleAnimation_->start();
}

void CollapsibleSectionWidget::updateAnimationRange() {
  const QLayout* layout = contentArea_->layout();
  const int contentHeight = layout ? layout->sizeHint().height() : 0;
  // Example: collapsedHeight_ 30 and content 120 give the section 30 to 150 and the content area 0
  // to 120, each over animationDuration_ ms.
  for (int i = 0; i < toggleAnimation_->animationCount() - 1; ++i) {
    auto* animation = static_cast<QPropertyAnimation*>(toggleAnimation_->animationAt(i));
    animation->setDuration(animationDuration_);
    animation->setStartValue(collapsedHeight_);
    animation->setEndValue(collapsedHeight_ + contentHeight);
  }
  auto* content = static_cast<QPropertyAnimation*>(toggleAnimation_->animationAt(toggleAnimation_->animationCount() - 1));
  content->setDuration(animationDuration_);
  content->setStartValue(0);
  content->setEndValue(contentHeight);
}

void CollapsibleSectionWidget::toggle() {
  // The content's height as it is now: its widgets' sizes settle only once they are shown.
  updateAnimationRange();
  // Closed now means opening: the arrow points down and the animation plays forward.
  toggleButton_->setArrowType(collapsed_ ? Qt::DownArrow : Qt::RightArrow);
  toggleAnimation_->setDirection(collapsed_ ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
  toggleAnimation_->start();
  // Flipped after start, so from here on collapsed_ holds the state being slid towards.
  collapsed_ = !collapsed_;
}

QSize CollapsibleSectionWidget::sizeHint() const {
  const QLayout* content = contentArea_->layout();
  if (!content) return QWidget::sizeHint();
  const QSize preferred = content->sizeHint();
  // Open gives the title row plus the content's preferred height, closed the title row alone; with
  // no content QWidget's own hint is used.
  return {preferred.width(), collapsedHeight_ + (collapsed_ ? 0 : preferred.height())};
}

int CollapsibleSectionWidget::contentHeight() const {
  const QLayout* content = contentArea_->layout();
  // The full open height whatever the current state, which MainWindow compares with the screen
  // before opening.
  return (content ? content->sizeHint().height() : 0) + collapsedHeight_;
}

}  // namespace wek::ipsetup
