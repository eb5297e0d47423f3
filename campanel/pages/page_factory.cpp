#include "page_factory.h"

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
    default: return nullptr;
  }
}

}  // namespace wek::campanel::pages
