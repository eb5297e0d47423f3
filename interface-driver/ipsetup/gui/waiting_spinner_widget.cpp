/*
 * Draws a ring of rounded lines and, on each timer tick, advances currentCounter_ so a different
 * line is brightest. The timer interval comes from the line count and revolutions per second, and
 * the fixed size comes from the inner radius and line length. Each setter recomputes whichever of
 * the two it affects. start and stop show or hide the widget, disable or re-enable the parent and
 * run or halt the timer. paintEvent colours each line by its distance behind the counter.
 */
#include "waiting_spinner_widget.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace wek::ipsetup {

WaitingSpinnerWidget::WaitingSpinnerWidget(QWidget* parent, bool centerOnParent, bool disableParentWhenSpinning)
    : QWidget(parent),
      timer_(new QTimer(this)),
      centerOnParent_(centerOnParent),
      disableParentWhenSpinning_(disableParentWhenSpinning) {
  connect(timer_, &QTimer::timeout, this, &WaitingSpinnerWidget::rotate);
  updateSize();
  updateTimer();
  hide();
}

void WaitingSpinnerWidget::setRoundness(double roundness) { roundness_ = std::clamp(roundness, 0.0, 100.0); }

void WaitingSpinnerWidget::setRevolutionsPerSecond(double revolutions) {
  revolutionsPerSecond_ = revolutions;
  updateTimer();
}

void WaitingSpinnerWidget::setNumberOfLines(int lines) {
  numberOfLines_ = lines;
  currentCounter_ = 0;
  updateTimer();
}

void WaitingSpinnerWidget::setLineLength(int length) {
  lineLength_ = length;
  updateSize();
}

void WaitingSpinnerWidget::setLineWidth(int width) {
  lineWidth_ = width;
  updateSize();
}

void WaitingSpinnerWidget::setInnerRadius(int radius) {
  innerRadius_ = radius;
  updateSize();
}

void WaitingSpinnerWidget::updateSize() {
  // Example: an inner radius of 10 and a length of 10 give a 40-pixel square.
  const int size = 2 * (innerRadius_ + lineLength_);
  setFixedSize(size, size);
}

void WaitingSpinnerWidget::updateTimer() {
  // A ring without lines or without motion has nothing to step: the slowest timer then.
  const double steps = numberOfLines_ * revolutionsPerSecond_;
  // Example: 12 lines at 1 revolution per second give 1000/12, about 83 ms; zero or negative steps
  // give INT_MAX ms.
  const double interval = steps > 0 ? 1000.0 / steps : double(std::numeric_limits<int>::max());
  timer_->setInterval(int(std::min(interval, double(std::numeric_limits<int>::max()))));
}

void WaitingSpinnerWidget::updatePosition() {
  if (parentWidget() && centerOnParent_)
    move(parentWidget()->width() / 2 - width() / 2, parentWidget()->height() / 2 - height() / 2);
}

void WaitingSpinnerWidget::start() {
  updatePosition();
  spinning_ = true;
  show();
  if (parentWidget() && disableParentWhenSpinning_) parentWidget()->setEnabled(false);
  if (!timer_->isActive()) {
    timer_->start();
    // The counter restarts only when the timer was stopped, so starting a running spinner keeps
    // its phase.
    currentCounter_ = 0;
  }
}

void WaitingSpinnerWidget::stop() {
  spinning_ = false;
  hide();
  if (parentWidget() && disableParentWhenSpinning_) parentWidget()->setEnabled(true);
  if (timer_->isActive()) {
    timer_->stop();
    currentCounter_ = 0;
  }
}

void WaitingSpinnerWidget::rotate() {
  if (++currentCounter_ >= numberOfLines_) currentCounter_ = 0;
  update();
}

QColor WaitingSpinnerWidget::lineColor(int distance) const {
  QColor color = color_;
  if (distance == 0) return color;
  const double minAlpha = minimumTrailOpacity_ / 100.0;
  // Example: 20 lines at 80 percent give ceil(15.2) = 16, so lines more than 16 steps behind sit
  // at the minimum opacity.
  const int threshold = int(std::ceil((numberOfLines_ - 1) * trailFadePercentage_ / 100.0));
  if (distance > threshold) {
    color.setAlphaF(float(std::clamp(minAlpha, 0.0, 1.0)));
    return color;
  }
  // The fade runs in threshold+1 equal steps from the colour's alpha toward the minimum, so the
  // last faded line, at distance = threshold, stays one step above the minimum.
  const double step = (color.alphaF() - minAlpha) / (threshold + 1);
  color.setAlphaF(float(std::clamp(color.alphaF() - step * distance, 0.0, 1.0)));
  return color;
}

void WaitingSpinnerWidget::paintEvent(QPaintEvent*) {
  updatePosition();
  QPainter painter(this);
  painter.fillRect(rect(), Qt::transparent);
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (currentCounter_ >= numberOfLines_) currentCounter_ = 0;
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < numberOfLines_; ++i) {
    painter.save();
    painter.translate(innerRadius_ + lineLength_, innerRadius_ + lineLength_);
    painter.rotate(qreal(i) * 360.0 / numberOfLines_);
    painter.translate(innerRadius_, 0);
    int distance = currentCounter_ - i;
    if (distance < 0) distance += numberOfLines_;
    painter.setBrush(QBrush(lineColor(distance), Qt::SolidPattern));
    painter.drawRoundedRect(QRect(0, -(lineWidth_ / 2), lineLength_, lineWidth_), roundness_, roundness_,
                            Qt::RelativeSize);
    painter.restore();
  }
}

}  // namespace wek::ipsetup
