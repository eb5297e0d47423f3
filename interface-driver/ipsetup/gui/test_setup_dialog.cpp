/*
 * Builds the test setup dialog: one group per adapter that has cameras, one DeviceEntry with a
 * check box per camera, and OK and Cancel buttons. A box starts checked when isSelected finds its
 * camera in the given selection. Nothing changes the selection until applySelection passes the
 * state of every entry to the model's applySelection.
 */
#include "test_setup_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "model/test_selection.h"

namespace wek::ipsetup {

DeviceEntry::DeviceEntry(std::string adapterKey, const DeviceInfo* device, bool checked, QWidget* parent)
    : QWidget(parent), box_(new QCheckBox(this)), adapterKey_(std::move(adapterKey)), device_(device) {
  box_->setChecked(checked);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(box_);
  // The label reads serial number, type name and address, separated by " | ".
  layout->addWidget(new QLabel(QString::number(device->serial) + " | " +
                                   QString::fromStdString(cameraTypeName(device->type, device->subtype)) + " | " +
                                   QString::fromStdString(dottedAddress(device->deviceAddress)),
                               this));
}

TestSetupDialog::TestSetupDialog(const AdapterDevices& discovered, const AdapterDevices& selection, QWidget* parent)
    : QDialog(parent), buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
  setWindowModality(Qt::ApplicationModal);
  setWindowTitle(tr("Test Setup Configuration"));
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  for (const auto& [key, cameras] : discovered) {
    // Skipping empty lists keeps front() from running on an empty vector, and such an adapter gets
    // no group.
    if (cameras.empty()) continue;
    auto* group = new QGroupBox(QString::fromStdString(adapterTitle(cameras.front())), this);
    auto* groupLayout = new QVBoxLayout(group);
    for (const DeviceInfo& camera : cameras) {
      // &camera points into the discovered vectors, and applySelection reads through it again
      // later.
      auto* entry = new DeviceEntry(key, &camera, isSelected(selection, key, camera.key), group);
      groupLayout->addWidget(entry);
      entries_.push_back(entry);
    }
    groups_[key] = group;
    layout->addWidget(group);
  }
  layout->addWidget(buttons_, 0, Qt::AlignRight);
}

void TestSetupDialog::applySelection(AdapterDevices& selection) const {
  std::vector<SelectionChoice> choices;
  for (const DeviceEntry* e : entries_) choices.push_back({e->adapterKey(), *e->deviceInfo(), e->isChecked()});
  // The call is qualified because the member of the same name would hide the free function.
  ipsetup::applySelection(selection, choices);
}

}  // namespace wek::ipsetup
