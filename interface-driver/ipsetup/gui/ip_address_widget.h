// The parts of the camera network dialog: a labelled four-octet address entry, the focus-out
// check of one mask octet, and the progress dialog that runs while a camera takes its new
// address.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>

#include "gui/small_widgets.h"
#include "model/device_list.h"

namespace wek::ipsetup {

class IpAddressWidget : public QWidget {
  Q_OBJECT
 public:
  // address in network byte order.
  IpAddressWidget(const QString& label, std::uint32_t address, QWidget* parent = nullptr);
  // The entry in network byte order.
  std::uint32_t address() const;
  // The four octets joined by ".".
  QString addressText() const;
  void setOctetToolTips(const QString& text);
  void setLabelToolTip(const QString& text);
  void makeReadOnly();
  QLineEdit* octet(int i) const { return octets_.at(std::size_t(i)); }
  QLineEdit* labelField() const { return label_; }

 private:
  std::array<QLineEdit*, 4> octets_{};
  QLineEdit* label_ = nullptr;
};

// On focus-out, brings a mask octet back into range and refuses one that is not a contiguous
// run of 1 bits from the top (it takes its default again).
class SubnetMaskFilter : public QObject {
  Q_OBJECT
 public:
  SubnetMaskFilter(const QString& defaultText, QObject* parent) : QObject(parent), default_(defaultText) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString default_;
};

// Default "255" for the first three octets, "0" for the last.
void installMaskFilters(IpAddressWidget* mask);

// Runs while the address change is under way; the operator cannot close it. After `finish`
// it fills the bar and closes itself half a second later.
class ProgressBarDialog : public QDialog {
  Q_OBJECT
 public:
  ProgressBarDialog(const DeviceInfo& device, QWidget* parent);
  // The 1000 steps take about `expectedMs`.
  void startProgress(int expectedMs);
  int stepMs() const { return timer_->interval(); }
  QProgressBar* bar() const { return bar_; }

 public slots:
  void advanceProgressBar();
  void finish() { finished_ = true; }
  void reject() override;

 private:
  QProgressBar* bar_;
  QTimer* timer_;
  bool finished_ = false;
  bool closing_ = false;
};

}  // namespace wek::ipsetup
