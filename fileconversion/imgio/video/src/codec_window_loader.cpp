/*
 * Runs the form through the codec window entry, found via the platform window module from this
 * function's own address, when windows may appear.
 */
#include "codec_window_loader.h"

#include "wek/platform/window_module.h"

namespace wek::imgio::video {

bool show_codec_window(CodecDialogForm& form) {
  if (!platform::window_may_be_shown()) return false;
  const auto show = reinterpret_cast<CodecWindowShowFn>(platform::window_module_function(
      reinterpret_cast<const void*>(&show_codec_window), kCodecWindowModule, kCodecWindowEntry));
  return show != nullptr && show(&form) != 0;
}

}  // namespace wek::imgio::video
