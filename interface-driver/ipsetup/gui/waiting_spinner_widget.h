// A busy indicator: a ring of rounded lines whose brightest line goes round, the lines behind
// it fading to a minimum opacity. Hidden until started; its timer runs only while it spins.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace wek::ipsetup {

class WaitingSpinnerWidget : public QWidget {
  Q_OBJECT
 public:
  explicit WaitingSpinnerWidget(QWidget* parent = nullptr, bool centerOnParent = true,
                                bool disableParentWhenSpinning = true);

  void setColor(const QColor& color) { color_ = color; }
  // Percent of the line's size, held to [0, 100].
  void setRoundness(double roundness);
  void setMinimumTrailOpacity(double percent) { minimumTrailOpacity_ = percent; }
  void setTrailFadePercentage(double percent) { trailFadePercentage_ = percent; }
  void setRevolutionsPerSecond(double revolutions);
  void setNumberOfLines(int lines);
  void setLineLength(int length);
  void setLineWidth(int width);
  void setInnerRadius(int radius);

  QColor color() const { return color_; }
  double roundness() const { return roundness_; }
  double minimumTrailOpacity() const { return minimumTrailOpacity_; }
  double trailFadePercentage() const { return trailFadePercentage_; }
  double revolutionsPerSecond() const { return revolutionsPerSecond_; }
  int numberOfLines() const { return numberOfLines_; }
  int lineLength() const { return lineLength_; }
  int lineWidth() const { return lineWidth_; }
  int innerRadius() const { return innerRadius_; }
  bool isSpinning() const { return spinning_; }
  int currentCounter() const { return currentCounter_; }
  int rotationInterval() const { return timer_->interval(); }
  // The colour of the line `distance` steps behind the brightest one.
  QColor lineColor(int distance) const;

 public slots:
  void start();
  void stop();

 protected:
  void paintEvent(QPaintEvent*) override;

 private slots:
  void rotate();

 private:
  void updateSize();
  void updateTimer();
  void updatePosition();

  QColor color_ = Qt::black;
  double roundness_ = 100.0;
  double minimumTrailOpacity_ = 3.141592653589793;
  double trailFadePercentage_ = 80.0;
  double revolutionsPerSecond_ = 1.5707963267948966;
  int numberOfLines_ = 20;
  int lineLength_ = 10;
  int lineWidth_ = 2;
  int innerRadius_ = 10;
  QTimer* timer_;
  bool centerOnParent_;
  bool disableParentWhenSpinning_;
  int currentCounter_ = 0;
  bool spinning_ = false;
};

}  // namespace wek::ipsetup
