// The camera's node map as the device holds it. Its deleter destroys the node map before it
// lets go of the port the node map reads through, so the port outlives every feature access.
#pragma once

#include <memory>

#include "wek/ifdrv/feature_access.h"

namespace wek::gvlink {

using NodeMap = wek::ifdrv::NodeMap;
using NodeMapPtr = std::shared_ptr<const NodeMap>;

using wek::ifdrv::callCommand;
using wek::ifdrv::getBoolean;
using wek::ifdrv::getEnum;
using wek::ifdrv::getInteger;
using wek::ifdrv::isFeatureWritable;
using wek::ifdrv::setBoolean;
using wek::ifdrv::setEnum;
using wek::ifdrv::setInteger;

}  // namespace wek::gvlink
