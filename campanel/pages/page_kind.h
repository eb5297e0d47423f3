// The settings pages the dialog may show, in tab order, and the template each one is built from.
#pragma once

namespace wek::campanel::pages {

enum class PageKind { timing, sensor_size, sensor_misc, camram, recording, cameralink, io_signals };
inline constexpr int kPageKinds = 7;

struct PagePlanEntry {
  PageKind kind;
  const char* tab_text;
  int template_id;  // the page's template; the timing and recording pages have variants
};

}  // namespace wek::campanel::pages
