#include "small_widgets.h"

#include <QHeaderView>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace wek::ipsetup {

WaitingSpinnerWidget::WaitingSpinnerWidget(QWidget* parent, bool disableParentWhenSpinning)
    : QWidget(parent), disableParent_(disableParentWhenSpinning) {
  setFixedSize(2 * (9 + 7 + 4), 2 * (9 + 7 + 4));
  timer_.setInterval(1000 / kLines);  // one revolution per second
  connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % kLines;
    QWidget::update();
  });
  hide();
}

void WaitingSpinnerWidget::start() {
  show();
  if (disableParent_ && parentWidget()) parentWidget()->setEnabled(false);
  timer_.start();
}

void WaitingSpinnerWidget::stop() {
  hide();
  if (disableParent_ && parentWidget()) parentWidget()->setEnabled(true);
  timer_.stop();
}

void WaitingSpinnerWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(width() / 2.0, height() / 2.0);
  for (int i = 0; i < kLines; ++i) {
    const int distance = (step_ - i + kLines) % kLines;
    QColor c = color_;
    c.setAlphaF(std::max(0.15, 1.0 - distance * 0.7 / kLines * 1.5));
    p.save();
    p.rotate(i * 360.0 / kLines);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(9, -2, 7, 4), 70, 70, Qt::RelativeSize);
    p.restore();
  }
}

CollapsibleSectionWidget::CollapsibleSectionWidget(const QString& title, QWidget* parent)
    : QWidget(parent), toggle_(new QToolButton(this)), content_(new QWidget(this)) {
  toggle_->setText(title);
  toggle_->setCheckable(true);
  toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle_->setArrowType(Qt::RightArrow);
  toggle_->setStyleSheet("QToolButton { border: none; }");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(toggle_);
  layout->addWidget(content_);
  content_->hide();
}

void CollapsibleSectionWidget::setContentLayout(QLayout* layout) {
  delete content_->layout();
  content_->setLayout(layout);
}

void CollapsibleSectionWidget::setExpanded(bool expanded) {
  toggle_->setChecked(expanded);
  toggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  content_->setVisible(expanded);
}

int CollapsibleSectionWidget::contentHeight() const {
  return content_->layout() ? content_->layout()->sizeHint().height() : 0;
}

void ScalingTableWidget::fitMaximumSize() {
  int w = 2 * frameWidth() + verticalHeader()->width();
  for (int c = 0; c < columnCount(); ++c) w += columnWidth(c);
  int h = 2 * frameWidth() + horizontalHeader()->height();
  for (int r = 0; r < rowCount(); ++r) h += rowHeight(r);
  // The table shows every row and column without scrolling.
  setMinimumSize(w, h);
  setMaximumSize(w, h);
}

LabledLineEdit::LabledLineEdit(const QString& label, const QString& text, QWidget* parent, bool labelAbove)
    : QWidget(parent), edit_(new QLineEdit(text, this)) {
  QBoxLayout* layout = labelAbove ? static_cast<QBoxLayout*>(new QVBoxLayout(this)) : new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* l = new QLabel(label, this);
  l->setAlignment(Qt::AlignLeft);
  layout->addWidget(l);
  layout->addWidget(edit_);
}

void setReadOnlyLook(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setBrush(QPalette::All, QPalette::Base, QBrush(QColor("#f0f0f0"), Qt::SolidPattern));
  palette.setColor(QPalette::All, QPalette::Text, Qt::black);
  widget->setPalette(palette);
}

}  // namespace wek::ipsetup
