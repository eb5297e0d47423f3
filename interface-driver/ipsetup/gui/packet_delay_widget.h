// An adapter's packet delay entry and its load estimate. Each change of the entry is stored in
// the driver settings file at once. The widget keeps its own copy of the adapter's cameras, so
// a scan running meanwhile never changes what it reads.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>
#include <vector>

#include "model/device_list.h"
#include "model/driver_settings.h"
#include "model/load_estimate.h"

namespace wek::ipsetup {

class PacketDelayWidget : public QWidget {
  Q_OBJECT
 public:
  PacketDelayWidget(const DriverSettings& settings, const QString& adapterKey, std::vector<DeviceInfo> cameras,
                    QCheckBox* syncBox, QLineEdit* estimateEdit, QWidget* parent = nullptr);
  void setLinkSpeed(std::uint32_t speedMbit) { limits_ = limitsForLink(speedMbit); }
  std::uint32_t packetDelay() const;
  double estimateThroughput() const;
  QLineEdit* delayEdit() const { return edit_; }

 signals:
  void packetDelayChanged();

 public slots:
  void update();

 private:
  void showEstimate(double megabytesPerSecond);
  void storePacketDelay();

  DriverSettings settings_;
  std::string key_;
  QLineEdit* edit_;
  std::vector<DeviceInfo> cameras_;
  QCheckBox* syncBox_;
  QLineEdit* estimate_;
  LoadLimits limits_;
  bool checking_ = false;
};

// Brings an integer entry back into its validator's range: an empty entry takes `fallback`,
// a value outside takes `fallback` when it is not 0, else the nearer bound.
std::uint32_t readCheckedValue(QLineEdit* edit, std::uint32_t fallback);

}  // namespace wek::ipsetup
