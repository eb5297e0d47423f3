#include "page_factory.h"

#include "sensor_size_page.h"

namespace wek::campanel::pages {

COptionsDlgChildBase* make_page(const PagePlanEntry& entry, PageHost* host) {
  switch (entry.kind) {
    case PageKind::sensor_size: return new COptionsDlgSensorSize(host);
    default: return nullptr;
  }
}

}  // namespace wek::campanel::pages
