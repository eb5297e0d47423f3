// Record offsets of the camera description fields the dialog reads (the description starts at
// offset 1468 of the settings record).
#pragma once

#include <cstddef>

namespace wek::campanel::desc {

inline constexpr std::size_t sensorTypeFlags = 1470, maxWidthStd = 1474, maxHeightStd = 1476,
                             maxWidthExt = 1478, maxHeightExt = 1480, dynamicResolution = 1482,
                             maxBinHorz = 1484, binHorzStepping = 1486, maxBinVert = 1488,
                             binVertStepping = 1490, roiStepHorz = 1492, roiStepVert = 1494,
                             adcCount = 1496, minRoiWidth = 1498, roi2StepHorz = 1640,
                             roi2StepVert = 1642, irAvailable = 1644, minRoiHeight = 1646,
                             doubleImageAvailable = 1690, offsetRegulationAvailable = 1700,
                             generalCaps = 1712;

}  // namespace wek::campanel::desc
