// Register map of the simulated cameras; the same addresses stand in xml/*.xml.
#pragma once

#include <cstdint>

namespace wek::simproducer::reg {

// Named address constants are byte offsets into the simulated device's register map. Trailing
// comments give the field length in bytes, or the type and per-index stride. Plain fields without
// a length are four bytes wide, as the test's 4-byte read of Width at 0x0100 shows.
constexpr uint64_t kRegisterSpace = 0x10000;
// 0x100000 lies above 0x10000, the end of the register space, so the description is read from
// addresses that no register occupies.
constexpr uint64_t kXmlAddress = 0x100000;

// String fields are packed back to back. DeviceVendorName spans 0x0000–0x001F, and DeviceModelName
// starts at 0x0020.
constexpr uint64_t DeviceVendorName = 0x0000;       // 32
constexpr uint64_t DeviceModelName = 0x0020;        // 32
constexpr uint64_t DeviceVersion = 0x0040;          // 32
constexpr uint64_t DeviceFirmwareVersion = 0x0060;  // 32
constexpr uint64_t DeviceSerialNumber = 0x0080;     // 16
constexpr uint64_t DeviceUserID = 0x0090;           // 16
constexpr uint64_t MaterialNumber = 0x00A0;         // 16
constexpr uint64_t DeviceFamilyName = 0x00B0;       // 32
// DeviceFamilyName at 0x00B0 with 32 bytes ends at 0x00CF, so this field follows it directly at
// 0x00D0.
constexpr uint64_t DeviceScanType = 0x00D0;
constexpr uint64_t DeviceType = 0x00D4;
constexpr uint64_t InfoHardwareRev = 0x00E0;  // 16

constexpr uint64_t Width = 0x0100;
constexpr uint64_t Height = 0x0104;
constexpr uint64_t OffsetX = 0x0108;
constexpr uint64_t OffsetY = 0x010C;
constexpr uint64_t SensorWidth = 0x0118;
constexpr uint64_t SensorHeight = 0x011C;
constexpr uint64_t BinningHorizontal = 0x0120;
constexpr uint64_t BinningVertical = 0x0124;
constexpr uint64_t PixelFormat = 0x0128;

constexpr uint64_t AcquisitionMode = 0x0140;
constexpr uint64_t AcquisitionStart = 0x0144;
constexpr uint64_t AcquisitionStop = 0x0148;
// The frame rate is an 8-byte double at 0x0150–0x0157, which is why the enable flag sits at 0x0158
// and not at 0x0154.
constexpr uint64_t AcquisitionFrameRate = 0x0150;  // double
constexpr uint64_t AcquisitionFrameRateEnable = 0x0158;
constexpr uint64_t AcquisitionBurstFrameCount = 0x015C;
constexpr uint64_t ExposureTime = 0x0180;  // double, us
constexpr uint64_t ExposureMode = 0x0188;
constexpr uint64_t ExposureAuto = 0x018C;
constexpr uint64_t BalanceWhiteAuto = 0x0190;
constexpr uint64_t TriggerSelector = 0x01A0;
// Indexed by selector value. For example, selector 2 gives 0x01B0 + 8 = 0x01B8. Four selectors
// fill the range up to TriggerSource at 0x01C0.
constexpr uint64_t TriggerMode = 0x01B0;    // + 4 x selector
constexpr uint64_t TriggerSource = 0x01C0;  // + 4 x selector
constexpr uint64_t TriggerSoftware = 0x01D0;

constexpr uint64_t LineSelector = 0x0200;
// Eight lines at four bytes each fill 0x0210–0x022F, which ends just before LineFormat.
constexpr uint64_t LineSource = 0x0210;  // + 4 x line
constexpr uint64_t LineFormat = 0x0230;  // + 4 x line
constexpr uint64_t TLParamsLocked = 0x0260;

constexpr uint64_t DeviceTemperatureSelector = 0x0280;
// Stride is 8 because each reading is a double. For example, selector 3 reads at 0x0288 + 24 =
// 0x02A0.
constexpr uint64_t DeviceTemperature = 0x0288;  // double + 8 x selector
constexpr uint64_t TempSensorId = 0x02C0;
constexpr uint64_t TempSensorValue = 0x02C8;  // double + 8 x id
// Each name is 16 bytes. For example, id 2 starts at 0x0300 + 32 = 0x0320. Four names fit before
// CoolingMode at 0x0340.
constexpr uint64_t TempSensorName = 0x0300;   // 16 + 16 x id
constexpr uint64_t CoolingMode = 0x0340;
constexpr uint64_t CoolingAutomaticValue = 0x0348;  // double
constexpr uint64_t CoolingWarning = 0x0350;

constexpr uint64_t WEKTimestamp = 0x0400;

// The two 256-byte path buffers occupy 0x0500–0x05FF and 0x0600–0x06FF, which leaves 0x0700 free
// for the command.
constexpr uint64_t NUCBlackReferencePath = 0x0500;  // 256
constexpr uint64_t NUCWhiteReferencePath = 0x0600;  // 256
constexpr uint64_t NUCCommand = 0x0700;
constexpr uint64_t NUCMode = 0x0704;
// For example, a value of 3 means both references are loaded, and 1 means only the black one.
constexpr uint64_t NUCStatus = 0x0708;  // bit 0 black loaded, bit 1 white loaded

// Values written to NUCCommand.
enum NucCommand : uint32_t { LoadBlack = 1, LoadWhite = 2, CreateBlack = 3, CreateWhite = 4, SaveBlack = 5, SaveWhite = 6 };

}  // namespace wek::simproducer::reg
