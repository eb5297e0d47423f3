// Showing the codec dialog in a window, without Qt in the image file library: the window
// module beside the library is loaded only when a window may reach a user.
#pragma once

#include "wek/imgio/video/codec_dialog_form.h"

namespace wek::imgio::video {

// Shows `form` as a modal window until it ends: true. False at once, with the form left as it
// was, when no window can be shown (no display, an off-screen Qt platform, or no window
// module beside the library).
bool show_codec_window(CodecDialogForm& form);

}  // namespace wek::imgio::video
