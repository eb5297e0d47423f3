// The set-up program's window: a scan bar, the cameras grouped by network adapter with each
// adapter's link, synchronisation and packet delay, and the test bar.
#pragma once

#include <QCheckBox>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>

#include "gui/packet_delay_widget.h"
#include "gui/small_widgets.h"
#include "gui/test_result_widget.h"
#include "model/device_list.h"
#include "model/driver_settings.h"

namespace wek::ipsetup {

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(const DriverApi& api, const DriverSettings& settings, QWidget* parent = nullptr);
  ~MainWindow() override;

  // What the view shows (read on the GUI thread).
  const AdapterDevices& adapterDevices() const { return adapterDevs_; }
  bool isScanning() const { return scan_ != nullptr; }
  QCheckBox* syncAllCheckBox() const { return syncAllCheckBox_; }
  const std::map<QString, QCheckBox*>& syncCheckBoxes() const { return syncCheckBoxes_; }
  const std::map<QString, PacketDelayWidget*>& packetDelayWidgets() const { return packetDelayWidgets_; }
  const std::map<QString, QLineEdit*>& estimateEdits() const { return estimateEdits_; }
  const std::map<QString, ScalingTableWidget*>& adapterTables() const { return adapterTables_; }
  const std::map<QString, CollapsibleSectionWidget*>& adapterSections() const { return adapterSections_; }
  const std::map<QString, TestResultWidget*>& testResultWidgets() const { return testResultWidgets_; }
  const AdapterDevices& testSelection() const { return testAdapterDevs_; }
  // The streaming test's duration (20 s unless a test chooses a shorter one).
  void setTestDurationSeconds(int seconds) { testDurationSeconds_ = seconds; }

 signals:
  void sizeAdjust();
  void scanFinished();

 public slots:
  void rescan();
  void startSpinning() { spinner_->start(); }
  // The window takes the size of what it shows now.
  void sizeAdjusted();
  void clickedSyncState(const QString& id, bool checked);
  void clickedGlobalSyncState(bool checked);
  void execTestDialog(AdapterDevices adapter_devs);
  void execConfigureDialog(AdapterDevices& test_adapter_devs);
  void execIPDialog(DeviceInfo dev_info);
  // Sends the new address (network byte order) while a progress dialog runs, then takes the
  // new scan and tells the operator when the camera does not report the new address.
  void execForceIP(std::uint32_t addr, std::uint32_t subnet, DeviceInfo dev_info);

 private:
  void buildContent(bool first);
  void takeScan(AdapterDevices devices);
  // Marks the rows of cameras that the test selection leaves out.
  void markUntestedRows();
  void showTestFailure(std::uint32_t code, const QString& routine);
  // Hides the result frames of these adapters; the window then shrinks to what it still shows.
  void hideTestResults(const std::vector<std::string>& keys);
  // The adapter's estimate as it is shown without a test result.
  void showEstimate(const std::string& key);
  QWidget* createScanBar(bool first);
  QWidget* createTestBar();
  QWidget* createAdapterView();
  void addAdapter(QVBoxLayout* view, const QString& key, const std::vector<DeviceInfo>& cameras);
  QWidget* createAddressCell(const DeviceInfo& camera, const QString& tip);
  void toggleSection(const QString& key);
  // The window's preferred height with every section at the height it is opening or closing to.
  int preferredHeight() const;
  void checkLinkSpeed(const DeviceInfo& record);
  void updateSyncAllState();
  void setSyncFlag(const QString& key, bool on);

  DriverApi api_;
  DriverSettings settings_;
  QWidget* scanBar_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* testBar_ = nullptr;
  QFutureWatcher<AdapterDevices>* scan_ = nullptr;
  AdapterDevices adapterDevs_;
  AdapterDevices testAdapterDevs_;
  int testDurationSeconds_ = 20;
  std::map<QString, ScalingTableWidget*> adapterTables_;
  QCheckBox* syncAllCheckBox_ = nullptr;
  std::map<QString, CollapsibleSectionWidget*> adapterSections_;
  std::map<QString, QCheckBox*> syncCheckBoxes_;
  std::map<QString, PacketDelayWidget*> packetDelayWidgets_;
  std::map<QString, QLineEdit*> estimateEdits_;
  std::map<QString, TestResultWidget*> testResultWidgets_;
  WaitingSpinnerWidget* spinner_ = nullptr;
};

}  // namespace wek::ipsetup
