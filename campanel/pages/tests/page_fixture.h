// What the page tests share: the dialog as a page sees it, and the settings record of a
// described simulated camera.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "described_camera.h"
#include "pages/page_base.h"
#include "wek/tq5_api/tq5_api.h"

namespace wek::campanel::pages::test {

// The main dialog as the pages see it: it keeps every change reported to it.
// Like the dialog, it closes its pages before it goes: a page losing the focus then may still
// report a change.
class Host : public win::MessageWindow, public PageHost {
 public:
  ~Host() override {
    const QObjectList kids = children();  // a copy: each delete shortens the list
    for (QObject* child : kids) delete dynamic_cast<COptionsDlgChildBase*>(child);
  }
  void OnPageChanged(int category, int item) override { changes.emplace_back(category, item); }
  QWidget* FindPageControl(int, int) const override { return nullptr; }
  std::vector<std::pair<int, int>> changes;
};

// The record of a camera of `profile`, described as the case needs.
inline tq5::CameraSettingsRecord camera_record(const char* profile,
                                               const std::function<void(WEK_SimCamera&)>& describe = {}) {
  WEK_Sim_Reset();
  HANDLE camera = campanel::test::open_described_camera(profile, describe);
  tq5::CameraSettingsRecord r{};
  EXPECT_EQ(WEK_CopyCameraSettingsRecord(camera, &r, sizeof r), 0u);
  WEK_Sim_Reset();
  return r;
}

}  // namespace wek::campanel::pages::test
