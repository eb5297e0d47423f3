// The feature accessors, as the driver's own names.
#pragma once

#include "wek/ifdrv/feature_access.h"

namespace gcbridge {

using wek::ifdrv::NodeMap;
using wek::ifdrv::callCommand;
using wek::ifdrv::getBoolean;
using wek::ifdrv::getEnum;
using wek::ifdrv::getEnumEntries;
using wek::ifdrv::getFloat;
using wek::ifdrv::getInteger;
using wek::ifdrv::getString;
using wek::ifdrv::hasEnumEntry;
using wek::ifdrv::isFeatureReadable;
using wek::ifdrv::isFeatureWritable;
using wek::ifdrv::setBoolean;
using wek::ifdrv::setEnum;
using wek::ifdrv::setFloat;
using wek::ifdrv::setInteger;
using wek::ifdrv::setString;

}  // namespace gcbridge
