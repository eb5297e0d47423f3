/*
 * Maps a plan entry to a newly allocated page that the caller owns; timing entries of template 152
 * get the modulation variant, while other timing and recording templates pass their template id to
 * the page.
 */
#include "page_factory.h"

#include "cameralink_page.h"
#include "camram_page.h"
#include "io_signals_page.h"
#include "recording_page.h"
#include "sensor_misc_page.h"
#include "sensor_size_page.h"
#include "modulation_timing_page.h"
#include "timing_page.h"

namespace wek::campanel::pages {

COptionsDlgChildBase* make_page(const PagePlanEntry& entry, PageHost* host) {
  switch (entry.kind) {
    case PageKind::sensor_size: return new COptionsDlgSensorSize(host);
    case PageKind::timing:
      if (entry.template_id == 152) return new COptionsDlgTimingMod(host);
      return new COptionsDlgTiming(host, entry.template_id);
    case PageKind::camram: return new COptionsDlgMemory(host);
    case PageKind::recording: return new COptionsDlgRecording(host, entry.template_id);
    case PageKind::sensor_misc: return new COptionsDlgSensorMisc(host);
    case PageKind::cameralink: return new COptionsDlgCameralink(host);
    case PageKind::io_signals: return new COptionsDlgHWIO(host);
    // Any kind value not listed above yields null.
    default: return nullptr;
  }
}

}  // namespace wek::campanel::pages
