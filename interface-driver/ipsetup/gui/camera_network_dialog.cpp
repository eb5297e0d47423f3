/*
 * Shows a camera's address and mask for editing beside its adapter's address and mask, which are
 * read only. On Set it checks the new pair with checkNewAddress against the device and the listed
 * cameras before handing it to the apply callback. setClicked is the only path that ends the
 * dialog with accept; Cancel rejects without calling apply. The getters expose the entry widgets
 * and the Set button.
 */
#include "camera_network_dialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "model/address_rules.h"

namespace wek::ipsetup {
namespace {

const char kAdapterHint[] =
    "Configuration of your system adapter must be done via the OS:\nStart > Settings > Control Panel > Network and "
    "Internet > Network and Sharing Center > Change adapter settings";

}  // namespace

CameraNetworkDialog::CameraNetworkDialog(const DeviceInfo& device, const AdapterDevices& listed, Apply apply,
                                         QWidget* parent)
    : QDialog(parent),
      device_(device),
      listed_(listed),
      apply_(std::move(apply)),
      camIp_(new IpAddressWidget(tr("IP Cam:"), device.deviceAddress)),
      camMask_(new IpAddressWidget(tr("Subnet mask Cam:"), device.deviceMask)),
      nicIp_(new IpAddressWidget(tr("IP NIC:"), device.adapterAddress)),
      nicMask_(new IpAddressWidget(tr("Subnet mask NIC:"), device.adapterMask)),
      set_(new QPushButton(tr("Set"))) {
  setWindowModality(Qt::ApplicationModal);
  setWindowTitle(tr("Camera network properties"));
  camIp_->setLabelToolTip("Camera MAC: " + QString::fromStdString(cameraMacText(device)));
  // Only the camera's mask octets get the focus-out contiguity check; the adapter's fields are
  // read only and never edited here.
  installMaskFilters(camMask_);
  nicIp_->setLabelToolTip("System MAC: " + QString::fromStdString(gvlink::adapterKeyText(device.nic.mac)));
  // Every octet of the adapter's fields carries the hint, so hovering any of them says where the
  // adapter is configured.
  nicIp_->setOctetToolTips(tr(kAdapterHint));
  nicMask_->setOctetToolTips(tr(kAdapterHint));
  nicIp_->makeReadOnly();
  nicMask_->makeReadOnly();

  auto* group = new QGroupBox(tr("IP address of camera"));
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(camIp_);
  groupLayout->addWidget(nicIp_);
  groupLayout->addSpacing(50);
  groupLayout->addWidget(camMask_);
  groupLayout->addWidget(nicMask_);

  auto* buttons = new QWidget;
  auto* buttonLayout = new QHBoxLayout(buttons);
  auto* cancel = new QPushButton(tr("Cancel"));
  buttonLayout->addStretch(1);
  buttonLayout->addWidget(set_);
  buttonLayout->addWidget(cancel);
  connect(set_, &QPushButton::clicked, this, &CameraNetworkDialog::setClicked);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);
  // SetFixedSize makes the dialog take its layout's size and keep it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  setMinimumSize(group->sizeHint());
}

void CameraNetworkDialog::setClicked() {
  const std::uint32_t address = camIp_->address();
  const std::uint32_t mask = camMask_->address();
  // A refusal carries a title and text for the warning; with none, the pair is accepted.
  if (const auto refusal = checkNewAddress(device_, address, mask, listed_)) {
    // An invalid entry never reaches the camera; the dialog stays open for correction.
    QMessageBox box(QMessageBox::Warning, tr(refusal->title.c_str()), QString::fromStdString(refusal->text));
    box.addButton(tr("OK"), QMessageBox::AcceptRole);
    box.exec();
    return;
  }
  // The callback is optional; without it Set only closes the dialog.
  if (apply_) apply_(address, mask);
  accept();
}

}  // namespace wek::ipsetup
