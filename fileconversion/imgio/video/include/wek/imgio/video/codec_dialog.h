// The codec dialog shown before a video file is written: bit rate, frame rate, quality and
// resolution. It is a model without a window: it keeps the state of its controls, checks and
// exchanges their data, and reacts to the same events a window would send. A host program
// that can show windows installs a CodecDialogHost that presents the model and forwards the
// user's actions; without a host, DoModal answers at once as the auto-close timer would
// (the dialog is confirmed with the values it was given).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "wek/imgio/video/video_library.h"

namespace wek::imgio::video {

class CAviMpegDlg {
 public:
  enum Kind { kAvi = 0, kMpeg = 1, kWmv = 2 };
  enum Result { IDOK = 1, IDCANCEL = 2 };
  // Resources and controls.
  static constexpr int IDD_AVI_WMV = 101;
  static constexpr int IDD_MPEG = 102;
  static constexpr int IDC_BITRATE = 1001;
  static constexpr int IDC_FPS = 1002;
  static constexpr int IDC_HIGH_QUALITY = 1003;
  static constexpr int IDC_RATE_LABEL = 1004;
  static constexpr int IDC_RESOLUTION = 1005;
  static constexpr int IDC_XRES = 1006;
  static constexpr int IDC_YRES = 1007;
  static constexpr int IDC_CODEC_DLG = 1008;
  static constexpr int IDC_FPS_LIST = 1009;
  static constexpr int kTimerId = 1;

  static constexpr int kMinBitRate = 500;
  static constexpr int kMaxBitRate = 952000;

  // `library` may be null: the dialog then makes no video library calls.
  CAviMpegDlg(const VideoLibrary* library, Kind kind);

  // Dialog data (public as in the dialog class they model).
  int m_bitRate = 1100;
  int m_highQuality = 0;
  double m_fps = 25.0;
  int m_xRes = 800;
  int m_yRes = 600;
  int m_autoCloseMs = 0;         // 0 or 1000
  bool m_openCodecDlg = false;   // run the codec's own dialog as soon as this one opens
  MclVideo* m_writer = nullptr;  // not owned
  std::string m_rateLabel = "> 2400 kbit/s";

  Kind kind() const { return kind_; }
  int resource_id() const { return kind_ == kMpeg ? IDD_MPEG : IDD_AVI_WMV; }
  static const char* title() { return "Codec Setup"; }

  // Runs the dialog: OnInitDialog, then the host (or the no-host answer); IDOK or IDCANCEL.
  int DoModal();

  // Events.
  bool OnInitDialog();
  void OnSelChangeResolution();
  void OnCodecDlg();
  void OnChangeXRes();
  void OnChangeYRes();
  void OnKillFocusBitRate();
  void OnKillFocusFps();
  void OnHighQuality();
  void OnSelChangeFpsList();
  void OnTimer(int id);
  void OnOK();
  void OnCancel();

  // Data exchange between members and controls: false shows the members, true takes the
  // controls' values with their checks. A failed check names the problem (last_message())
  // through the prompt hook and returns false; values taken before it stay taken.
  bool UpdateData(bool save_and_validate);
  // Selects the matching resolution preset, sets the rate label and shows the data.
  void Refresh();

  // Controls, as a host sees and drives them.
  bool has_control(int id) const;
  std::string GetDlgItemText(int id) const;
  void SetDlgItemText(int id, const std::string& text);
  int GetCheck(int id) const;
  void SetCheck(int id, int check);
  int GetCurSel(int id) const;
  void SetCurSel(int id, int index);
  const std::vector<std::string>& GetItems(int id) const;
  bool IsEnabled(int id) const;

  // Timer and end state.
  bool timer_running() const { return timer_running_; }
  int timer_interval_ms() const { return timer_running_ ? m_autoCloseMs : 0; }
  bool ended() const { return ended_; }
  int result() const { return result_; }
  const std::string& last_message() const { return last_message_; }

  // Presets of the resolution list ("Custom" has none) and rates of the MPEG rate list.
  struct Preset {
    const char* name;
    int x;
    int y;
  };
  static const std::vector<Preset>& presets();
  static const std::vector<double>& mpeg_rates();

 private:
  struct Control {
    std::string text;
    int check = 0;
    int selection = -1;
    bool enabled = true;
    std::vector<std::string> items;
  };
  void EndDialog(int result);
  Control* control(int id);
  const Control* control(int id) const;
  void set_bit_rates();  // the three rates as the dialog passes them to the writer
  bool fail_check(const std::string& message);

  const VideoLibrary* library_;
  Kind kind_;
  std::map<int, Control> controls_;
  bool timer_running_ = false;
  bool ended_ = false;
  int result_ = 0;
  std::string last_message_;
};

// A host that shows the dialog: called by DoModal after OnInitDialog, it presents the model,
// forwards the user's actions (and the auto-close timer, see timer_interval_ms()) and returns
// once the dialog has ended (OnOK or OnCancel); a dialog not ended by then is cancelled.
using CodecDialogHost = std::function<void(CAviMpegDlg&)>;

// Installs the process-wide host (an empty function removes it); returns the previous one.
CodecDialogHost set_codec_dialog_host(CodecDialogHost host);

}  // namespace wek::imgio::video
