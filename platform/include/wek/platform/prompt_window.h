// The message box of the GUI library as the platform library calls it: a plain C function of
// wek_gui.so, found beside wek_platform.so and loaded only when a question is to be shown.
#pragma once

namespace wek::platform {

inline constexpr char kPromptWindowLibrary[] = "wek_gui.so";
inline constexpr char kPromptWindowFunction[] = "wek_gui_message_box";

// caption and text in UTF-8; buttons, icon and *answer are the values of PromptButtons,
// PromptIcon and PromptAnswer. Shows a modal box and waits for the user's answer: 1 with the
// answer stored, or 0 when no window can be shown (nothing stored).
using PromptWindowFunction = int (*)(const char* caption, const char* text, int buttons, int icon,
                                     int* answer);

}  // namespace wek::platform
