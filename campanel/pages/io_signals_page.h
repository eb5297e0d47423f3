// The "I/O Signals" page: up to four hardware connectors, each with its enable box, signal
// function, electrical type, filter and polarity, and for some functions a choice of the
// timing the camera reports. Changes are reported as category 7, item = row + 1. The rules
// live in io_signals_model.h.
#pragma once

#include <array>

#include "io_signals_model.h"
#include "page_base.h"

namespace wek::campanel::pages {

class COptionsDlgHWIO : public COptionsDlgChildBase {
 public:
  static constexpr int kTemplateId = 153;
  struct RowIds {
    int enable, name, timing, type, filter, polarity;
  };
  static constexpr std::array<RowIds, 4> kRows{{{1128, 1146, 1199, 1129, 1130, 1131},
                                                {1132, 1148, 1200, 1133, 1134, 1135},
                                                {1136, 1151, 1201, 1137, 1138, 1139},
                                                {1140, 1153, 1202, 1141, 1142, 1143}}};

  explicit COptionsDlgHWIO(PageHost* host);

  const win::DialogTemplate& GetTemplate() const override;
  void RefreshFromRecord() override;
  void EnablePage(bool enable) override;
  win::LRESULT on_message(win::UINT message, WPARAM wparam, LPARAM lparam) override;

  // The timing menu's command (101..104) chosen for row k; 0 for none.
  void ChooseTiming(int k, std::uint32_t command);

 protected:
  void OnInitDialog() override;

 private:
  bool enabled(int k) const;
  void on_row_changed(int k, int id);
  void open_timing_menu(int k);

  std::array<ConnectorOffer, 4> offers_{};
  int count_ = 0;
};

}  // namespace wek::campanel::pages
