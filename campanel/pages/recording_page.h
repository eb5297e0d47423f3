// The "Recording" page: recorder mode, storage mode, time stamp, bit alignment, acquire mode
// and the sequence trigger with its delay in images or percent of the active RAM segment.
// Template 150 chooses the acquire mode with radios, template 156 from a list with an image
// count. Changes are reported as category 5: item 1 storage, 2 recorder submode, 3 acquire,
// 4 time stamp, 5 bit alignment, 6 sequence trigger. The rules live in recording_model.h.
#pragma once

#include "page_base.h"
#include "recording_model.h"

namespace wek::campanel::pages {

class COptionsDlgRecording : public COptionsDlgChildBase {
 public:
  static constexpr int kRadioTemplate = 150, kListTemplate = 156;
  static constexpr int kAuto = 1091, kExternal = 1092, kExtFrameTrigger = 1110, kAcquireList = 1116,
                       kImageCount = 1120;
  static constexpr int kRecorder = 1093, kFifo = 1094, kSequence = 1100, kRingBuffer = 1099;
  static constexpr int kNoStamp = 1095, kBinary = 1096, kBinaryAscii = 1098, kAscii = 1097;
  static constexpr int kMsb = 1101, kLsb = 1102;
  static constexpr int kSequenceList = 1106, kDelayImages = 1107, kDelayPercent = 1114;

  // `template_id` is kRadioTemplate or kListTemplate.
  COptionsDlgRecording(PageHost* host, int template_id);

  const win::DialogTemplate& GetTemplate() const override;
  void RefreshFromRecord() override;
  void EnablePage(bool enable) override;
  void OnOtherPageChanged(int category, int item) override;
  win::LRESULT on_message(win::UINT message, WPARAM wparam, LPARAM lparam) override;

  const RecordingView& view() const { return view_; }

 protected:
  void OnInitDialog() override;

 private:
  // The controls show the record's values; no change is taken from them meanwhile.
  void show_values();
  void apply_enables(bool enable);
  void on_acquire(int mode);
  void on_sequence_trigger();
  void on_edit(int id, bool left);
  void set_text(int id, std::uint32_t value);
  void set_acquire(int mode);

  bool list_;
  RecordingView view_;
  bool writing_ = false;
};

}  // namespace wek::campanel::pages
