// The "Test Setup Configuration" dialog: one check box per discovered camera, grouped by
// adapter, that narrows or widens the streaming test's selection.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <map>
#include <string>
#include <vector>

#include "model/device_list.h"

namespace wek::ipsetup {

class DeviceEntry : public QWidget {
  Q_OBJECT
 public:
  // `device` points into the discovered cameras, which stay unchanged while the modal dialog
  // is open.
  DeviceEntry(std::string adapterKey, const DeviceInfo* device, bool checked, QWidget* parent);
  const std::string& adapterKey() const { return adapterKey_; }
  const DeviceInfo* deviceInfo() const { return device_; }
  std::uint32_t deviceIp() const { return device_->deviceAddress; }
  bool isChecked() const { return box_->isChecked(); }
  QCheckBox* checkBox() const { return box_; }

 private:
  QCheckBox* box_;
  std::string adapterKey_;
  const DeviceInfo* device_;
};

class TestSetupDialog : public QDialog {
  Q_OBJECT
 public:
  TestSetupDialog(const AdapterDevices& discovered, const AdapterDevices& selection, QWidget* parent);
  // Writes the check boxes into the selection.
  void applySelection(AdapterDevices& selection) const;
  const std::vector<DeviceEntry*>& entries() const { return entries_; }
  const std::map<std::string, QGroupBox*>& groups() const { return groups_; }
  QDialogButtonBox* buttons() const { return buttons_; }

 private:
  QDialogButtonBox* buttons_;
  std::map<std::string, QGroupBox*> groups_;
  std::vector<DeviceEntry*> entries_;
};

}  // namespace wek::ipsetup
