// Builds the page of a plan entry. A new page adds its case in page_factory.cpp.
#pragma once

#include "page_base.h"
#include "page_kind.h"

namespace wek::campanel::pages {

// A new page without parent (the dialog's tab control takes it), or null for a page that
// this library does not build yet.
COptionsDlgChildBase* make_page(const PagePlanEntry& entry, PageHost* host);

}  // namespace wek::campanel::pages
