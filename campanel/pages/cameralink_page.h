// The "Cameralink" page: the transfer parameter block of a camera on a Camera Link grabber,
// that is baud rate, transfer clock, camera control lines CC1, CC2 and CC4, tap format and
// continuous transmission. Changes are reported as category 6, items 1 to 5 in that order.
// A block that loading had to correct goes to the camera at once, unless the dialog edits the
// record only.
#pragma once

#include "cameralink_model.h"
#include "page_base.h"

namespace wek::campanel::pages {

class COptionsDlgCameralink : public COptionsDlgChildBase {
 public:
  static constexpr int kTemplateId = 151;
  static constexpr int kBaud = 1109, kClock = 1111, kCc1 = 1113, kCc2 = 1115, kCc3 = 1117, kCc4 = 1119,
                       kSingleTap = 1121, kDualTap = 1122, kContinuous = 1123, kSingleLabel = 1124,
                       kDualLabel = 1125;

  explicit COptionsDlgCameralink(PageHost* host);

  const win::DialogTemplate& GetTemplate() const override;
  void RefreshFromRecord() override;
  void EnablePage(bool enable) override;
  win::LRESULT on_message(win::UINT message, WPARAM wparam, LPARAM lparam) override;

 protected:
  void OnInitDialog() override;
};

}  // namespace wek::campanel::pages
