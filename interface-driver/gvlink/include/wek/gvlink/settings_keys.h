// The GigE driver's settings file as the driver and the IP set-up program both name it: its
// file name in the "wek" folder, its two own sections and the keys of each adapter section
// (an adapter's section is named by its adapter key).
#pragma once

namespace wek::gvlink {

inline constexpr char kSettingsName[] = "tq5_gvlink_param";
inline constexpr char kSettingsFileName[] = "tq5_gvlink_param.ini";

inline constexpr char kSectionCamSync[] = "CamSync";
inline constexpr char kKeyMultiCameraSync[] = "MultiCameraSync";
inline constexpr char kKeyHeartbeatTimeout[] = "EthernetHeartbeatTimoutMs";
inline constexpr char kKeyPacketDelay[] = "EthernetPacketDelay";
inline constexpr char kKeyFlags[] = "EthernetFlags";
inline constexpr char kKeyResendPercent[] = "EthernetResendPercent";
inline constexpr char kKeyMacHigh[] = "EthernetMAC_high";
inline constexpr char kKeyMacLow[] = "EthernetMAC_low";

}  // namespace wek::gvlink
