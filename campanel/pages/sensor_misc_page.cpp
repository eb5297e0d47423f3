/*
 * Builds and drives the Sensor (Misc.) page over the shared camera settings record. OnInitDialog
 * sets captions by sensor type and capabilities, takes the cooling limits, creates the temperature
 * plot over the picture control and fills the lists. RefreshFromRecord then selects the record's
 * values and EnablePage sets the enables, and both can write fallback values back into the record.
 * User input reaches the record through on_message and the on_* handlers, most of which report a
 * CHANGE_SENSOR_MISC item, while m_bRefreshing and writing_ keep the page's own control writes
 * from being taken as input. ShowTemperatures feeds readings to the actual edit and the plot.
 */
#include "sensor_misc_page.h"

#include <algorithm>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "controls/colorref.h"
#include "controls/control_messages.h"
#include "controls/leading_integer.h"
#include "controls/scope.h"
#include "pages/description_fields.h"
#include "wek/tq5_api/tq5_api.h"

namespace wek::campanel::pages {
namespace {

using P = COptionsDlgSensorMisc;

// When this bit is set, the IR group becomes "CDI mode", its radios write doubleImageMode2 instead
// of irSensitivity, and that mode and double image each disable the other's radios.
constexpr std::uint32_t kCapsAltDoubleImage = 0x10000;
// Offset of the default set point, read as signed 16 bits when Default is clicked.
constexpr std::size_t kDefaultSetpoint = 1696;

// check and the click handler take a radio's index as its id minus the first id of its pair, so
// each pair's ids must be consecutive. The set point list lies over the edit and spin, and it is
// shown instead of them when the limits come from a list.
constexpr win::ControlTemplate kControls[] = {
    {1176, ControlType::group_box, "AD Converter", 6, 1, 62, 24},
    {P::kAdcOne, ControlType::radio_button, "one", 9, 12, 29, 10, win::kGroup},
    {P::kAdcTwo, ControlType::radio_button, "two", 38, 12, 29, 10},
    {1160, ControlType::group_box, "Double Image", 6, 27, 62, 24},
    {P::kDoubleOff, ControlType::radio_button, "off", 9, 38, 29, 10, win::kGroup},
    {P::kDoubleOn, ControlType::radio_button, "on", 38, 38, 29, 10},
    {P::kIrGroup, ControlType::group_box, "IR Sensitivity", 6, 53, 62, 24},
    {P::kIrOff, ControlType::radio_button, "off", 9, 64, 29, 10, win::kGroup},
    {P::kIrOn, ControlType::radio_button, "on", 38, 64, 29, 10},
    {1177, ControlType::group_box, "Offset Control", 6, 79, 62, 24},
    {P::kOffsetAuto, ControlType::radio_button, "auto", 9, 90, 29, 10, win::kGroup},
    {P::kOffsetOff, ControlType::radio_button, "off", 38, 90, 29, 10},
    {P::kNoiseGroup, ControlType::group_box, "B/W Noise Filter", 70, 1, 74, 28},
    {P::kNoiseFilter, ControlType::combo_box, nullptr, 74, 12, 62, 12},
    {1178, ControlType::group_box, "Pixelclock", 70, 31, 74, 36},
    {P::kPixelRate, ControlType::combo_box, nullptr, 74, 42, 34, 12},
    {1179, ControlType::text, "x1.0e+6 Pixel/s", 74, 56, 62, 8},
    {P::kConversionGroup, ControlType::group_box, "Conversion Factor", 70, 69, 74, 34},
    {P::kConversion, ControlType::combo_box, nullptr, 74, 80, 34, 12},
    {P::kConversionUnit, ControlType::text, "", 110, 82, 28, 8},
    {P::kCoolingGroup, ControlType::group_box, "Cooling Setpoint", 144, 1, 116, 112},
    {P::kPlot, ControlType::picture, nullptr, 148, 12, 108, 60},
    {P::kSetpoint, ControlType::edit, "10", 148, 76, 26, 12, win::kNumber | win::kSigned},
    {P::kSetpointSpin, ControlType::spin, nullptr, 174, 76, 9, 12},
    {P::kSetpointList, ControlType::combo_box, nullptr, 148, 76, 35, 12, win::kHidden},
    {1065, ControlType::text, "\u00B0C", 186, 78, 10, 8},
    {P::kDefault, ControlType::push_button, "Default", 212, 76, 42, 12},
    {P::kActualLabel, ControlType::text, "Actual", 148, 94, 26, 8},
    {P::kActual, ControlType::edit, "5", 176, 92, 26, 12, win::kReadOnly},
    {1066, ControlType::text, "\u00B0C", 204, 94, 10, 8},
    {P::kStopTemp, ControlType::check_box, "Stop Temp", 212, 94, 44, 10, win::kHidden},
};
// One template serves every camera; the page adapts it through captions, visibility and enables.
constexpr win::DialogTemplate kTemplate{P::kTemplateId, nullptr, 265, 116, kControls};

// The cooling controls that only a camera with cooling uses.
constexpr int kCoolingControls[] = {P::kPlot, P::kSetpoint, P::kActual, P::kSetpointSpin, 1065, 1066, P::kDefault};

std::uint16_t get(const tq5::CameraSettingsRecord& r, std::size_t offset) { return rec_get<std::uint16_t>(r, offset); }

// Whether a typed set point holds a number to take. Nothing, a '-' alone and a '-' before
// zeros only are a number still being typed: taken as 0 they would be written back as "0", and
// no set point below zero could be typed after them ("-07", or "-8" into an emptied edit).
bool holds_number_yet(const QString& typed) {
  if (typed.isEmpty()) return false;
  if (!typed.startsWith(QLatin1Char('-'))) return true;
  // "-" and "-00" hold no number yet; "-05" and "7" do.
  return std::any_of(typed.begin() + 1, typed.end(), [](QChar c) { return c != QLatin1Char('0'); });
}

}  // namespace

COptionsDlgSensorMisc::COptionsDlgSensorMisc(PageHost* host) : COptionsDlgChildBase(host) {}

const win::DialogTemplate& COptionsDlgSensorMisc::GetTemplate() const { return kTemplate; }

// Index 0 checks first_id and index 1 the id after it.
void COptionsDlgSensorMisc::check(int first_id, int index) const {
  if (auto* r = win::find_control_as<QRadioButton>(this, first_id + index)) r->setChecked(true);
}

void COptionsDlgSensorMisc::OnInitDialog() {
  tq5::CameraSettingsRecord& r = *m_pRecord;
  const std::uint32_t caps = rec_get<std::uint32_t>(r, desc::generalCaps);
  const auto caption = [this](int id, const char* text) {
    if (auto* g = win::find_control_as<QGroupBox>(this, id)) g->setTitle(text);
    if (auto* l = win::find_control_as<QLabel>(this, id)) l->setText(text);
  };
  // Captions follow the sensor type and capabilities; a gain sensor shows "Gain" next to its
  // factor.
  if (get(r, desc::sensorTypeFlags) == 0x2001) caption(kNoiseGroup, "Noise Filter");
  caption(kConversionGroup, gain_sensor(r) ? "Analog Settings" : "Conversion Factor");
  caption(kConversionUnit, gain_sensor(r) ? "Gain" : "e/count");
  if ((caps & kCapsAltDoubleImage) != 0) caption(kIrGroup, "CDI mode");

  // The limits are taken before the plot is made, because its range and whether its set point can
  // be dragged come from them.
  limits_ = cooling_limits(r);
  if (limits_.from_list) {
    win::find_control(this, kSetpointSpin)->setVisible(false);
    win::find_control(this, kSetpoint)->setVisible(false);
    auto* list = win::find_control_as<QComboBox>(this, kSetpointList);
    list->setVisible(true);
    for (std::int16_t v : limits_.list) list->addItem(QString::number(v), v);
  }
  // The plot lies 1 pixel inside the picture control on each side.
  const QRect frame = win::find_control(this, kPlot)->geometry().adjusted(1, 1, -1, -1);
  plot_ = new controls::COScopeCtrl();
  plot_->Create(0, frame, this, 0);
  plot_->m_bSetpointDraggable = !limits_.from_list;
  // Without cooling, the set point controls are disabled and the group shows the electronics
  // temperature, which ShowTemperatures writes into the set point edit.
  if (!limits_.cooling) {
    for (int id : kCoolingControls) enable(id, false);
    plot_->m_bShowSetpoint = false;
    caption(kCoolingGroup, "Electronics Temperature");
    caption(kActualLabel, "Sens.");
  }
  plot_->SetRange(limits_.min, limits_.max, 1);
  plot_->SetYUnits("T[\u00B0C]");
  plot_->SetXUnits("t[s]");
  plot_->SetBackgroundColor(controls::from_qcolor(controls::system_color(controls::COLOR_BTNSHADOW)));
  plot_->SetGridColor(controls::RGB(255, 255, 255));
  plot_->SetPlotColor(controls::RGB(255, 255, 255));

  // Rates are listed in whole millions, so 40000000 shows as "40".
  for (std::uint32_t rate : pixel_rates(r)) win::find_control_as<QComboBox>(this, kPixelRate)->addItem(QString::asprintf("%d", static_cast<int>(rate / 1000000)));
  // Factors are shown with two decimals, 150 as "1.50", which conversion_from_text turns back into
  // 150.
  for (std::uint32_t f : conversion_factors(r)) win::find_control_as<QComboBox>(this, kConversion)->addItem(QString::asprintf("%.2f", f / 100.0));
  // Each noise entry carries its code as item data, which on_noise_filter writes into the record.
  for (const NoiseFilterEntry& e : noise_filter_entries(caps)) win::find_control_as<QComboBox>(this, kNoiseFilter)->addItem(e.text, e.code);
  // Selection needs the filled lists, and EnablePage then works on the selected values.
  RefreshFromRecord();
  EnablePage(m_bEnabled);
  show_first_temperatures();
}

// The template's texts are no readings: the temperatures are read from the camera as the page
// opens, not first at the dialog's next temperature tick. Without an answer the page shows none.
void COptionsDlgSensorMisc::show_first_temperatures() {
  win::find_control_as<QLineEdit>(this, kActual)->clear();
  if (!limits_.cooling) win::find_control_as<QLineEdit>(this, kSetpoint)->clear();
  std::int16_t sensor = 0, electronics = 0, power = 0;
  // Only a return of 0 counts as a reading; any other return leaves the edits empty.
  if (m_hCamera != nullptr && WEK_GetTemperature(m_hCamera, &sensor, &electronics, &power) == 0) {
    ShowTemperatures(sensor, electronics);
  }
}

// The whole reload runs under m_bRefreshing, so the handlers it calls write the record but report
// nothing.
void COptionsDlgSensorMisc::RefreshFromRecord() {
  m_bRefreshing = true;
  tq5::CameraSettingsRecord& r = *m_pRecord;
  const std::uint32_t caps = rec_get<std::uint32_t>(r, desc::generalCaps);
  const std::uint16_t adc_count = get(r, desc::adcCount);
  // An ADC operation above the camera's ADC count is lowered to that count in the record. The
  // radio index is then operation - 1 kept within 0 to 1, so 0 checks "one" and 3 checks "two".
  if (get(r, rec::adcOperation) > adc_count) rec_set<std::uint16_t>(r, rec::adcOperation, adc_count);
  check(kAdcOne, std::clamp(get(r, rec::adcOperation) - 1, 0, 1));
  const std::uint16_t double_image = get(r, rec::doubleImageMode);
  // Values of 2 or more leave the radios unchanged; the same holds for the IR, CDI and offset
  // values below.
  if (double_image < 2) check(kDoubleOff, double_image);
  if ((caps & kCapsAltDoubleImage) != 0) {
    // With the alternative caps bit, double image on forces the second mode off, reports it as
    // item 3 even during the reload, and locks its radios; with the second mode on, the double
    // image radios are locked instead.
    if (double_image == 1) {
      if (get(r, rec::doubleImageMode2) != 0) {
        rec_set<std::uint16_t>(r, rec::doubleImageMode2, 0);
        NotifyChange(CHANGE_SENSOR_MISC, 3);
      }
      enable(kIrOff, false);
      enable(kIrOn, false);
    } else {
      enable(kIrOff, m_bEnabled);
      enable(kIrOn, m_bEnabled);
      if (get(r, rec::doubleImageMode2) == 1) {
        enable(kDoubleOff, false);
        enable(kDoubleOn, false);
      }
    }
    if (get(r, rec::doubleImageMode2) < 2) check(kIrOff, get(r, rec::doubleImageMode2));
  } else if (get(r, rec::irSensitivity) < 2) {
    check(kIrOff, get(r, rec::irSensitivity));
  }
  // The set point is written unclamped, so the value the record holds is shown and written back as
  // it is.
  set_setpoint(rec_get<std::int16_t>(r, rec::coolingSetpoint), false);
  if (limits_.from_list) {
    auto* list = win::find_control_as<QComboBox>(this, kSetpointList);
    const int at = list->findData(static_cast<int>(rec_get<std::int16_t>(r, rec::coolingSetpoint)));
    // A set point missing from the list selects the first entry.
    list->setCurrentIndex(at >= 0 ? at : 0);
  }
  if (get(r, rec::offsetMode) < 2) check(kOffsetAuto, get(r, rec::offsetMode));

  const auto select = [this](int id, const std::vector<std::uint32_t>& list, std::uint32_t value) {
    auto* combo = win::find_control_as<QComboBox>(this, id);
    const std::optional<int> at = position_of(list, value);
    combo->setCurrentIndex(at.value_or(-1));
    return at.has_value();
  };
  // A rate found in the list is written back through on_pixel_rate without a report; a rate not
  // found clears the selection.
  if (select(kPixelRate, pixel_rates(r), rec_get<std::uint32_t>(r, rec::pixelRate))) on_pixel_rate(false);
  const bool conversion_selected = select(kConversion, conversion_factors(r), get(r, rec::conversionFactor));

  auto* noise = win::find_control_as<QComboBox>(this, kNoiseFilter);
  // A colour sensor that may not use the filter gets mode 0 before the selection is made.
  if (!noise_filter_available(r) && (get(r, desc::sensorTypeFlags) & 1) != 0) rec_set<std::uint16_t>(r, rec::noiseFilterMode, 0);
  // The index is capped at the last entry: with only bit 0x1 and code 0x100, index 3 becomes 1
  // ("on"), and on_noise_filter below writes code 1 into the record.
  noise->setCurrentIndex(std::min(noise_filter_index(caps, get(r, rec::noiseFilterMode)), noise->count() - 1));
  enable(kNoiseFilter, (get(r, desc::sensorTypeFlags) == 0x2001 || noise_filter_available(r)) && m_bEnabled);
  on_noise_filter(false);
  if (conversion_selected) on_conversion(false);
  m_bRefreshing = false;
}

// Besides setting enables, this writes 0 into the record for double image, IR sensitivity, offset
// mode and noise filter whenever the record shows the camera lacks them.
void COptionsDlgSensorMisc::EnablePage(bool enable_page) {
  tq5::CameraSettingsRecord& r = *m_pRecord;
  const std::uint32_t caps = rec_get<std::uint32_t>(r, desc::generalCaps);
  // A list with one entry or none offers no choice and stays disabled.
  enable(kPixelRate, enable_page && pixel_rates(r).size() >= 2);
  enable(kConversion, enable_page && conversion_factors(r).size() >= 2);
  if (limits_.cooling) {
    for (int id : {kPlot, kSetpoint, 1063, kSetpointSpin, 1065, 1066, kDefault, kSetpointList}) enable(id, enable_page);
    plot_->m_bShowSetpoint = enable_page;
    plot_->update();
  }
  const bool two_adcs = get(r, desc::adcCount) > 1;
  // With a single ADC the "one" radio is checked, while the record is left as it is.
  if (!two_adcs) check(kAdcOne, 0);
  enable(kAdcOne, enable_page && two_adcs);
  enable(kAdcTwo, enable_page && two_adcs);
  const bool alt = (caps & kCapsAltDoubleImage) != 0;
  if (get(r, desc::doubleImageAvailable) == 0) {
    rec_set<std::uint16_t>(r, rec::doubleImageMode, 0);
    check(kDoubleOff, 0);
    enable(kDoubleOff, false);
    enable(kDoubleOn, false);
  } else {
    const bool alt_on = alt && get(r, rec::doubleImageMode2) == 1;
    enable(kDoubleOff, enable_page && !alt_on);
    enable(kDoubleOn, enable_page && !alt_on);
  }
  // With the alternative caps bit, the IR radios serve the second mode and are kept even when IR
  // is unavailable; they are locked while double image is on.
  if (!alt && get(r, desc::irAvailable) == 0) {
    rec_set<std::uint16_t>(r, rec::irSensitivity, 0);
    check(kIrOff, 0);
    enable(kIrOff, false);
    enable(kIrOn, false);
  } else {
    const bool double_on = get(r, desc::doubleImageAvailable) == 1 && get(r, rec::doubleImageMode) == 1;
    enable(kIrOff, enable_page && !double_on);
    enable(kIrOn, enable_page && !double_on);
  }
  if (get(r, desc::offsetRegulationAvailable) == 0) {
    rec_set<std::uint16_t>(r, rec::offsetMode, 0);
    check(kOffsetAuto, 0);
    enable(kOffsetAuto, false);
    enable(kOffsetOff, false);
  } else {
    enable(kOffsetAuto, enable_page);
    enable(kOffsetOff, enable_page);
  }
  if (!noise_filter_available(r) && get(r, desc::sensorTypeFlags) != 0x2001) {
    rec_set<std::uint16_t>(r, rec::noiseFilterMode, 0);
    enable(kNoiseFilter, false);
  } else {
    enable(kNoiseFilter, enable_page);
  }
  // The Stop Temp box stays hidden and disabled in every case.
  win::find_control(this, kStopTemp)->setVisible(false);
  enable(kStopTemp, false);
  SetEnabledState(enable_page);
}

// Only sensor size items 1 and 2 on a colour sensor matter here. When unbinned, the filter is set
// to off in the record and its list is disabled; when binned, the list is enabled. No change is
// reported.
void COptionsDlgSensorMisc::OnOtherPageChanged(int category, int item) {
  if (category != CHANGE_SENSOR_SIZE || (item != 1 && item != 2)) return;
  if ((get(*m_pRecord, desc::sensorTypeFlags) & 1) == 0) return;
  auto* noise = win::find_control_as<QComboBox>(this, kNoiseFilter);
  if (get(*m_pRecord, rec::binHorz) < 2 && get(*m_pRecord, rec::binVert) < 2) {
    rec_set<std::uint16_t>(*m_pRecord, rec::noiseFilterMode, 0);
    noise->setCurrentIndex(0);
    noise->setEnabled(false);
  } else {
    noise->setEnabled(true);
  }
}

// The sensor reading is in tenths of a degree, so -152 shows as "-15.2". Below -31999 it counts as
// absent: "-" is shown and the electronics temperature is plotted instead. The plotted point is
// kept within the limits.
void COptionsDlgSensorMisc::ShowTemperatures(std::int16_t sensor_tenths, std::int16_t electronics) {
  double t = sensor_tenths / 10.0;
  if (!limits_.cooling) win::find_control_as<QLineEdit>(this, kSetpoint)->setText(QString::asprintf("%d", electronics));
  auto* actual = win::find_control_as<QLineEdit>(this, kActual);
  if (sensor_tenths < -31999) {
    actual->setText("-");
    t = electronics;
  } else {
    actual->setText(QString::asprintf("%3.1f", t));
  }
  plot_->AppendPoint(std::min(std::max(t, limits_.min), limits_.max));
}

// The plot always takes the value and the record gets it as a signed 16-bit number; the edit is
// written only when the camera has cooling.
void COptionsDlgSensorMisc::set_setpoint(int value, bool clamp) {
  const int v = clamp ? clamp_setpoint(value, limits_) : value;
  plot_->SetSetpoint(v);
  if (limits_.cooling) {
    auto* edit = win::find_control_as<QLineEdit>(this, kSetpoint);
    const bool was = writing_;
    writing_ = true;
    // The text is replaced only when it differs from the value, so "07" becomes "7" but an edit
    // already showing the value is left alone; writing_ drops any change the new text causes.
    if (edit->text() != QString::number(v)) edit->setText(QString::asprintf("%d", v));
    writing_ = was;
  }
  rec_set<std::int16_t>(*m_pRecord, rec::coolingSetpoint, static_cast<std::int16_t>(v));
}

// Writes the selected entry's code into the record; a report is sent only when asked for, after
// initialisation and outside a reload.
void COptionsDlgSensorMisc::on_noise_filter(bool report) {
  auto* noise = win::find_control_as<QComboBox>(this, kNoiseFilter);
  // With no entry selected, the record keeps its mode.
  if (noise->currentIndex() < 0) return;
  rec_set<std::uint16_t>(*m_pRecord, rec::noiseFilterMode, static_cast<std::uint16_t>(noise->currentData().toUInt()));
  if (report && m_bInitialized && !m_bRefreshing) NotifyChange(CHANGE_SENSOR_MISC, 8);
}

void COptionsDlgSensorMisc::on_pixel_rate(bool report) {
  // The rates are read again and the index is checked against them, so a stale selection writes
  // nothing.
  const int at = win::find_control_as<QComboBox>(this, kPixelRate)->currentIndex();
  const auto rates = pixel_rates(*m_pRecord);
  if (at < 0 || at >= static_cast<int>(rates.size())) return;
  rec_set<std::uint32_t>(*m_pRecord, rec::pixelRate, rates[at]);
  if (report && m_bInitialized && !m_bRefreshing) NotifyChange(CHANGE_SENSOR_MISC, 5);
}

void COptionsDlgSensorMisc::on_conversion(bool report) {
  auto* combo = win::find_control_as<QComboBox>(this, kConversion);
  if (combo->currentIndex() < 0) return;
  // The factor comes from the shown text, not from the description slot.
  rec_set<std::uint16_t>(*m_pRecord, rec::conversionFactor,
                         static_cast<std::uint16_t>(conversion_from_text(combo->currentText().toUtf8().constData())));
  if (report && m_bInitialized && !m_bRefreshing) NotifyChange(CHANGE_SENSOR_MISC, 6);
}

void COptionsDlgSensorMisc::on_double_image(int index) {
  rec_set<std::uint16_t>(*m_pRecord, rec::doubleImageMode, static_cast<std::uint16_t>(index));
  if ((rec_get<std::uint32_t>(*m_pRecord, desc::generalCaps) & kCapsAltDoubleImage) != 0) {
    // Double image on locks the CDI radios, and double image off frees them.
    enable(kIrOff, index == 0);
    enable(kIrOn, index == 0);
  }
  NotifyChange(CHANGE_SENSOR_MISC, 2);
}

void COptionsDlgSensorMisc::on_ir(int index) {
  if ((rec_get<std::uint32_t>(*m_pRecord, desc::generalCaps) & kCapsAltDoubleImage) != 0) {
    rec_set<std::uint16_t>(*m_pRecord, rec::doubleImageMode2, static_cast<std::uint16_t>(index));
    const bool on = index == 1;
    // CDI on locks the double image radios, and CDI off frees them only when the record shows
    // double image is available.
    const bool available = get(*m_pRecord, desc::doubleImageAvailable) == 1;
    enable(kDoubleOff, !on && available);
    enable(kDoubleOn, !on && available);
  } else {
    rec_set<std::uint16_t>(*m_pRecord, rec::irSensitivity, static_cast<std::uint16_t>(index));
  }
  NotifyChange(CHANGE_SENSOR_MISC, 3);
}

// The spin's delta is subtracted from the record's set point and the result is clamped, so 10 with
// a delta of 1 gives 9.
win::LRESULT COptionsDlgSensorMisc::on_message(win::UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == win::WM_NOTIFY) {
    const auto* nm = reinterpret_cast<const win::NMUPDOWN*>(lparam);
    if (nm != nullptr && nm->hdr.code == win::UDN_DELTAPOS && static_cast<int>(wparam) == kSetpointSpin &&
        m_bInitialized && !m_bRefreshing) {
      set_setpoint(rec_get<std::int16_t>(*m_pRecord, rec::coolingSetpoint) - nm->iDelta, true);
      NotifyChange(CHANGE_SENSOR_MISC, 7);
    }
    return 0;
  }
  // A control action with lparam 1 carries a new set point in wparam; it is clamped and reported
  // as item 7 once the page is initialised.
  if (message == controls::WM_CONTROL_ACTION) {
    if (lparam == 1 && m_bInitialized) {
      set_setpoint(static_cast<int>(wparam), true);
      NotifyChange(CHANGE_SENSOR_MISC, 7);
    }
    return 0;
  }
  if (message != win::WM_COMMAND) return COptionsDlgChildBase::on_message(message, wparam, lparam);
  const int id = win::LOWORD(wparam);
  const std::uint16_t code = win::HIWORD(wparam);
  // Commands are dropped while the page writes its own controls or reloads.
  if (writing_ || m_bRefreshing) return 0;
  if (code == win::BN_CLICKED) {
    switch (id) {
      case kAdcOne:
      case kAdcTwo:
        // The ADC operation is 1 for "one" and 2 for "two".
        rec_set<std::uint16_t>(*m_pRecord, rec::adcOperation, static_cast<std::uint16_t>(id - kAdcOne + 1));
        NotifyChange(CHANGE_SENSOR_MISC, 1);
        break;
      case kDoubleOff:
      case kDoubleOn: on_double_image(id - kDoubleOff); break;
      case kIrOff:
      case kIrOn: on_ir(id - kIrOff); break;
      case kOffsetAuto:
      case kOffsetOff:
        rec_set<std::uint16_t>(*m_pRecord, rec::offsetMode, static_cast<std::uint16_t>(id - kOffsetAuto));
        NotifyChange(CHANGE_SENSOR_MISC, 4);
        break;
      case kDefault:
        // The default comes from the description and is written unclamped.
        set_setpoint(rec_get<std::int16_t>(*m_pRecord, kDefaultSetpoint), false);
        NotifyChange(CHANGE_SENSOR_MISC, 7);
        break;
      default: break;
    }
  } else if (code == win::CBN_SELCHANGE) {
    switch (id) {
      case kPixelRate: on_pixel_rate(true); break;
      case kConversion: on_conversion(true); break;
      case kNoiseFilter: on_noise_filter(true); break;
      case kSetpointList: {
        auto* list = win::find_control_as<QComboBox>(this, kSetpointList);
        if (list->currentIndex() >= 0) {
          // List entries carry their set point as item data, which is written unclamped.
          set_setpoint(list->currentData().toInt(), false);
          NotifyChange(CHANGE_SENSOR_MISC, 7);
        }
        break;
      }
      default: break;
    }
  } else if (code == win::EN_CHANGE && id == kSetpoint && limits_.cooling) {
    // A typed number is cut to its leading integer and clamped, so 200 against a maximum of 20
    // writes 20 and rewrites the edit to "20".
    const QString typed = win::find_control_as<QLineEdit>(this, kSetpoint)->text();
    if (!holds_number_yet(typed)) return 0;
    set_setpoint(controls::leading_integer(typed), true);
    if (m_bInitialized) NotifyChange(CHANGE_SENSOR_MISC, 7);
  } else if (code == win::EN_KILLFOCUS && id == kSetpoint && limits_.cooling && m_bInitialized) {
    // Left with no number in it: the edit shows the set point it holds again.
    set_setpoint(rec_get<std::int16_t>(*m_pRecord, rec::coolingSetpoint), false);
  }
  return 0;
}

}  // namespace wek::campanel::pages
