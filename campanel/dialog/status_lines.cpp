/*
 * Builds the dialog's texts from the settings record and from camera queries: the camera line, the
 * temperature line with "(!)" marks, the frame line with rate and recording time, and the version
 * text. Record fields are read by offset through rec_get, and fixed-width names are cut at 16
 * bytes or their terminator, whichever comes first. Only the version text queries the camera, for
 * further firmware blocks and info strings. A query that fails just leaves its part out.
 */
#include "status_lines.h"
#include "pages/description_fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pages/record_capacity.h"
#include "wek/tq5_api/tq5_api.h"

namespace wek::campanel {
namespace {

namespace rec = tq5::rec;
using tq5::rec_get;

constexpr std::size_t kNameLength = 16;
constexpr std::uint16_t kEntriesPerBlock = 10;
constexpr std::size_t kInfoTextSize = 150;

// The view's size bounds the conversion, so the bytes need no terminator.
QString text16(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

QString firmware_line(const char* name, std::uint8_t major, std::uint8_t minor, std::uint16_t variant) {
  // strnlen caps the name at kNameLength, so a name that fills all 16 bytes without a terminator
  // is not read past.
  return QString::asprintf("%s %02d.%02d Variant: %d\r\n", text16({name, strnlen(name, kNameLength)}).toLatin1().constData(),
                           major, minor, variant);
}

std::optional<QString> info_text(HANDLE camera, std::uint32_t type) {
  char text[kInfoTextSize] = {};
  // Any nonzero result counts as failure and yields no text. The buffer starts zeroed, and strnlen
  // bounds the read at 150 bytes.
  if (WEK_GetInfoString(camera, type, text, kInfoTextSize) != 0) return std::nullopt;
  return QString::fromLatin1(text, static_cast<qsizetype>(strnlen(text, kInfoTextSize)));
}

}  // namespace

QString camera_line(const tq5::CameraSettingsRecord& r, const std::string& camera_name, const CameraNames& names) {
  // A nonzero sensorFormat picks the extended maximum-size fields instead of the standard ones.
  const bool extended = rec_get<std::uint16_t>(r, rec::sensorFormat) != 0;
  const int width = rec_get<std::uint16_t>(r, extended ? desc::maxWidthExt : desc::maxWidthStd);
  const int height = rec_get<std::uint16_t>(r, extended ? desc::maxHeightExt : desc::maxHeightStd);
  const char* colour = (rec_get<std::uint16_t>(r, desc::sensorTypeFlags) & 1) != 0 ? "col." : "b/w";
  const char* shutter = rec_get<std::uint16_t>(r, desc::doubleImageAvailable) == 1 ? "doubleshutter" : "no doubleshutter";
  // The name passed in wins. Otherwise the table's entry for the camera type is used with a "wek."
  // prefix, and with neither, the generic name is used.
  if (!camera_name.empty()) {
    return QString::asprintf("%s (%dx%d), %s, %s", camera_name.c_str(), width, height, colour, shutter);
  }
  if (const std::string* entry = names.entry(rec_get<std::uint16_t>(r, rec::cameraType))) {
    return QString::asprintf("wek.%s (%dx%d), %s, %s", entry->c_str(), width, height, colour, shutter);
  }
  return QString::asprintf("wek.camera (%dx%d), %s, %s", width, height, colour, shutter);
}

QString temperature_line(const Temperatures& t) {
  // Electronics is marked above 73 degrees, sensor and power above 75. For example, sensor_tenths
  // 761 gives 76.1, printed as 76(!).
  QString line = QString::asprintf(t.electronics > 73 ? "%s: %d(!) °C" : "%s: %d °C", "El. Temp.", t.electronics);
  const double sensor = t.sensor_tenths / 10.0;
  // A sensor value of -200 degrees or less is left out. Power shows only when it is above zero.
  if (sensor > -200) {
    line += QString::asprintf(sensor > 75.0 ? ", %s: %.0f(!) °C" : ", %s: %.0f °C", "Sensor Temp.", sensor);
  }
  if (t.power > 0) line += QString::asprintf(t.power > 75 ? ", %s: %d(!) °C" : ", %s: %d °C", "Power Temp.", t.power);
  return line;
}

QString frame_line(const FrameFigures& f) {
  // Without a period, neither the size nor the rate is shown.
  if (!f.period_s) return QString::asprintf("%s: n.a., max. fps: n.a.", "Imagesize");
  // A zero period is taken as one second to avoid dividing by zero. The rate has 0.005 taken off,
  // so a 0.03 s period gives 33.328, shown as 33.33.
  const double t = *f.period_s == 0 ? 1 : *f.period_s;
  const double fps = 1 / t - 0.005;
  QString line = QString::asprintf("%s: %dx%d, max. fps: %3.2f", "Imagesize", f.width, f.height, fps);
  // The recording time is segment_images divided by the rate, truncated to whole seconds, for
  // rates above 0.05. For example, 3000 images at 49.995 fps give 60 s, shown as 01min 00s.
  if (f.segment_images > 0 && fps > 0.05) {
    const auto s = static_cast<long long>(f.segment_images / fps);
    line += QString::asprintf(", %s: %02lldmin %02llds", "est. rec. time", s / 60, s % 60);
  }
  return line;
}

QString version_text(const tq5::CameraSettingsRecord& r, HANDLE camera) {
  QString text = QString::asprintf("TQ5 Ser. Nr. %u (0x%08x) HW: %u FW %u\r\n", rec_get<std::uint32_t>(r, rec::serialNumber),
                                   rec_get<std::uint32_t>(r, rec::serialNumber), rec_get<std::uint32_t>(r, rec::hardwareVersion),
                                   rec_get<std::uint32_t>(r, rec::firmwareVersion));
  // The record holds ten entries of each kind, whatever its counts say.
  const int hardware = std::min<int>(rec_get<std::uint16_t>(r, rec::hardwareEntryCount), kEntriesPerBlock);
  for (int i = 0; i < hardware; ++i) {
    // In each hardware entry the name takes the first 16 bytes, batch is at 16, revision at 18 and
    // variant at 20.
    const std::size_t at = rec::hardwareEntries + rec::hardwareEntrySize * static_cast<std::size_t>(i);
    text += QString::asprintf("%s Rev. %04d Variant: %d Batch: %d\r\n",
                              text16(pages::fixed_text(r, at, kNameLength)).toLatin1().constData(),
                              rec_get<std::uint16_t>(r, at + 18), rec_get<std::uint16_t>(r, at + 20),
                              rec_get<std::uint16_t>(r, at + 16));
  }
  const int firmware = std::min<int>(rec_get<std::uint16_t>(r, rec::firmwareEntryCount), kEntriesPerBlock);
  for (int i = 0; i < firmware; ++i) {
    WEK_FirmwareEntry e;
    // Each entry is copied out of the record's bytes into a WEK_FirmwareEntry rather than read in
    // place.
    std::memcpy(&e, r.bytes + rec::firmwareEntries + rec::firmwareEntrySize * static_cast<std::size_t>(i), sizeof e);
    text += firmware_line(e.name, e.major, e.minor, e.variant);
  }
  WEK_FirmwareBlock block{};
  // Block 0 is asked only for the total count, since the record already holds the first ten
  // entries. For example, a count of 23 leaves 13 missing: block 1 gives 10 and block 2 gives 3.
  if (WEK_GetFirmwareInfo(camera, 0, &block) == 0 && block.count > kEntriesPerBlock) {
    int missing = block.count - kEntriesPerBlock;
    // Each further block adds at most its ten entries; a block that fails or adds nothing
    // ends the list, so a count the blocks do not hold cannot keep the loop going.
    for (std::uint16_t n = 1; missing > 0 && n != 0; ++n) {
      if (WEK_GetFirmwareInfo(camera, n, &block) != 0) break;
      const int listed = std::min({static_cast<int>(block.count), static_cast<int>(kEntriesPerBlock), missing});
      if (listed <= 0) break;
      for (int i = 0; i < listed; ++i) {
        const WEK_FirmwareEntry& e = block.entries[i];
        text += firmware_line(e.name, e.major, e.minor, e.variant);
      }
      missing -= listed;
    }
  }
  // Info string 0 is added as it is, and info string 2 as the sensor type. Either is skipped when
  // the camera refuses it.
  if (const auto info = info_text(camera, 0)) text += *info + "\r\n";
  if (const auto sensor = info_text(camera, 2)) text += "Sensortype: " + *sensor + "\r\n";
  text += QString::asprintf("Bit res.: %d\r\n", rec_get<std::uint16_t>(r, desc::dynamicResolution));
  // A nonzero bitAlignment reads as lower, and zero as upper.
  text += rec_get<std::uint16_t>(r, rec::bitAlignment) != 0 ? "Bit alignment: lower\r\n" : "Bit alignment: upper\r\n";
  return text;
}

}  // namespace wek::campanel
