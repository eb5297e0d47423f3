// The driver's settings file "tq5_gcbridge_param.ini" in the "wek" folder: its sections and
// keys. Reading and writing is the interface drivers' common settings file.
#pragma once

#include "wek/ifdrv/settings_file.h"

namespace gcbridge {

using wek::ifdrv::formatLogMask;
using wek::ifdrv::kKeyLogging;
using wek::ifdrv::kSectionLogging;
using wek::ifdrv::parseLogMask;
using wek::ifdrv::SettingsDocument;
using wek::ifdrv::SettingsFile;

inline constexpr char kSectionConfig[] = "CONFIG";
inline constexpr char kKeyProducerName[] = "ProducerName";
inline constexpr char kDefaultProducerName[] = "WEK.cti";
inline constexpr char kKeySuppressWarnOnMissingCorrection[] = "SuppressWarnOnMissingCorrection";
inline constexpr char kSectionMemory[] = "MEMORY";
inline constexpr char kKeyDmaLength[] = "DMALength";
inline constexpr char kDefaultDmaLength[] = "33554432";
inline constexpr char kSectionFeature[] = "FEATURE";
inline constexpr char kKeyPixelFormat[] = "PixelFormat";
inline constexpr char kDefaultPixelFormat[] = "Mono12";

}  // namespace gcbridge
