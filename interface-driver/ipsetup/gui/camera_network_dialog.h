// The "Camera network properties" dialog: a new address and mask for one camera beside the
// adapter's own, checked before anything is sent.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <functional>

#include "gui/ip_address_widget.h"
#include "model/device_list.h"

namespace wek::ipsetup {

class CameraNetworkDialog : public QDialog {
  Q_OBJECT
 public:
  // `apply` performs an accepted change (address and mask in network byte order); `listed`
  // are the cameras the view shows, whose addresses are taken.
  using Apply = std::function<void(std::uint32_t address, std::uint32_t mask)>;
  CameraNetworkDialog(const DeviceInfo& device, const AdapterDevices& listed, Apply apply, QWidget* parent);

  IpAddressWidget* cameraAddress() const { return camIp_; }
  IpAddressWidget* cameraMask() const { return camMask_; }
  IpAddressWidget* adapterAddress() const { return nicIp_; }
  IpAddressWidget* adapterMask() const { return nicMask_; }
  QPushButton* setButton() const { return set_; }

 private:
  void setClicked();

  DeviceInfo device_;
  AdapterDevices listed_;
  Apply apply_;
  IpAddressWidget* camIp_;
  IpAddressWidget* camMask_;
  IpAddressWidget* nicIp_;
  IpAddressWidget* nicMask_;
  QPushButton* set_;
};

}  // namespace wek::ipsetup
