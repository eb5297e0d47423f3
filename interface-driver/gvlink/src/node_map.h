// The camera's node map as the device holds it. Its deleter destroys the node map before it
// lets go of the port the node map reads through, so the port outlives every feature access.
#pragma once

#include <memory>

#include "wek/ifdrv/feature_access.h"

namespace wek::gvlink {

using NodeMap = wek::ifdrv::NodeMap;
using NodeMapPtr = std::shared_ptr<const NodeMap>;

}  // namespace wek::gvlink
