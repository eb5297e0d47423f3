// The window module's one export: the image file library loads this module only when the
// codec dialog is to be shown where a user may see it, and calls it from the thread that
// opens the video.
#include "codec_setup_window.h"
#include "wek/gui/modal.h"
#include "wek/platform/export.h"

using wek::imgio::video::CodecDialogForm;
using wek::imgio::video::CodecSetupWindow;

WEK_API int WEK_CodecWindow_Show(CodecDialogForm* form) {
  try {
    if (form == nullptr || !wek::gui::can_show_windows()) return 0;
    // The window lives on the process's GUI thread; the caller waits for the user meanwhile.
    const std::optional<int> shown = wek::gui::run_modal([form] {
      CodecSetupWindow window(*form);
      window.exec();
      return 1;
    });
    return shown.value_or(0);
  } catch (...) {
    return 0;
  }
}
