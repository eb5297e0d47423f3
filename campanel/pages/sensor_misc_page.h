// The "Sensor (Misc.)" page: AD converter, double image (or the alternative double image mode
// in place of IR sensitivity), offset control, noise filter, pixel rate, conversion factor and
// the cooling set point beside a plot of the sensor temperature. Changes are reported as
// category 3: item 1 ADC, 2 double image, 3 IR / alternative mode, 4 offset, 5 pixel rate,
// 6 conversion factor, 7 set point, 8 noise filter. The rules live in sensor_misc_model.h.
#pragma once

#include "page_base.h"
#include "sensor_misc_model.h"

namespace wek::campanel::controls {
class COScopeCtrl;
}

namespace wek::campanel::pages {

class COptionsDlgSensorMisc : public COptionsDlgChildBase {
 public:
  static constexpr int kTemplateId = 148;
  static constexpr int kAdcOne = 1054, kAdcTwo = 1055, kDoubleOff = 1056, kDoubleOn = 1057, kIrOff = 1058,
                       kIrOn = 1059, kOffsetAuto = 1067, kOffsetOff = 1068, kNoiseFilter = 1069,
                       kPixelRate = 1060, kConversion = 1070, kConversionUnit = 1074, kConversionGroup = 1073,
                       kIrGroup = 1161, kNoiseGroup = 1162, kCoolingGroup = 1155, kActualLabel = 1157,
                       kPlot = 1061, kSetpoint = 1062, kActual = 1063, kSetpointSpin = 1064, kDefault = 1071,
                       kStopTemp = 1072, kSetpointList = 1075;

  explicit COptionsDlgSensorMisc(PageHost* host);

  const win::DialogTemplate& GetTemplate() const override;
  void RefreshFromRecord() override;
  void EnablePage(bool enable) override;
  void OnOtherPageChanged(int category, int item) override;
  void ShowTemperatures(std::int16_t sensor_tenths, std::int16_t electronics) override;
  win::LRESULT on_message(win::UINT message, WPARAM wparam, LPARAM lparam) override;

  const CoolingLimits& limits() const { return limits_; }
  controls::COScopeCtrl* plot() const { return plot_; }

 protected:
  void OnInitDialog() override;

 private:
  void show_first_temperatures();
  void set_setpoint(int value, bool clamp);
  void on_noise_filter(bool report);
  void on_pixel_rate(bool report);
  void on_conversion(bool report);
  void on_double_image(int index);
  void on_ir(int index);
  void check(int first_id, int index) const;

  CoolingLimits limits_;
  controls::COScopeCtrl* plot_ = nullptr;
  bool writing_ = false;
};

}  // namespace wek::campanel::pages
