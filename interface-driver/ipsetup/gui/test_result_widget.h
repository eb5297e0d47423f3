// The result of the last streaming test of one adapter: throughput, lost images and verdict,
// with a note when not every camera took part. Hidden until a test has run.
#pragma once

#include <QFrame>
#include <QLabel>
#include <cstdint>

#include "gui/small_widgets.h"
#include "model/streaming_test.h"

namespace wek::ipsetup {

class TestResultWidget : public QFrame {
  Q_OBJECT
 public:
  explicit TestResultWidget(QWidget* parent = nullptr);
  // tested: cameras of the adapter in the test; discovered: cameras found on it.
  void setResult(std::uint64_t tested, std::uint64_t discovered, const TestResult& result);

  QLabel* noteLabel() const { return note_; }
  QLineEdit* throughputEdit() const { return throughput_->lineEdit(); }
  QLineEdit* lostImagesEdit() const { return lost_->lineEdit(); }
  QLabel* verdictLabel() const { return verdict_; }

 public slots:
  void reset() { hide(); }

 private:
  QLabel* note_;
  LabledLineEdit* throughput_;
  LabledLineEdit* lost_;
  QLabel* verdict_;
};

}  // namespace wek::ipsetup
