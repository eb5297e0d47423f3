// The title a caller gives the dialog: UTF-8 text, or the marker "UNI" followed, after its
// terminating zero, by a zero-terminated UTF-16 string (read up to kMaxWideTitle units).
#pragma once

#include <QString>
#include <cstddef>

namespace wek::campanel {

inline constexpr std::size_t kMaxWideTitle = 1024;
inline constexpr const char* kDefaultTitle = "Camera Control Dialog";

// Null gives kDefaultTitle; an empty text an empty title.
QString dialog_title(const char* title);

}  // namespace wek::campanel
