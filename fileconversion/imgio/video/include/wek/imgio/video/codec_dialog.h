// The codec dialog shown before a video file is written: bit rate, frame rate, quality and
// resolution. This is its model: it keeps the state of its controls, checks and exchanges
// their data, and reacts to the same events a window sends. The window is its view:
// DoModal shows it through the window module (codec_dialog_form.h) where a user can see a
// window; a host installed with set_codec_dialog_host takes its place (tests, programs with
// windows of their own). With neither, DoModal answers at once as the auto-close timer would
// (the dialog is confirmed with the values it was given).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "wek/imgio/video/codec_dialog_form.h"
#include "wek/imgio/video/video_library.h"

namespace wek::imgio::video {

class CAviMpegDlg final : public CodecDialogForm {
 public:
  static constexpr int kMinBitRate = 500;
  static constexpr int kMaxBitRate = 952000;

  // `library` may be null: the dialog then makes no video library calls.
  CAviMpegDlg(const VideoLibrary* library, Kind kind);
  CAviMpegDlg(const CAviMpegDlg&) = default;
  CAviMpegDlg& operator=(const CAviMpegDlg&) = default;
  virtual ~CAviMpegDlg() = default;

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

  Kind kind() const override { return kind_; }

  // Runs the dialog: OnInitDialog, then the host, the window, or the answer without either;
  // IDOK or IDCANCEL.
  int DoModal();

  // Events.
  bool OnInitDialog();
  void OnSelChangeResolution() override;
  void OnCodecDlg() override;
  void OnChangeXRes() override;
  void OnChangeYRes() override;
  void OnKillFocusBitRate() override;
  void OnKillFocusFps() override;
  void OnHighQuality() override;
  void OnSelChangeFpsList() override;
  // The auto-close timer confirms the dialog; when a value fails its check the timer stops
  // and the dialog waits for the user to correct it.
  void OnTimer(int id) override;
  void OnOK() override;
  void OnCancel() override;

  // Data exchange between members and controls: false shows the members, true takes the
  // controls' values with their checks. A failed check names the problem (last_message())
  // over the window showing the dialog (through the prompt hook when none does) and returns
  // false; values taken before it stay taken.
  bool UpdateData(bool save_and_validate);
  // Selects the matching resolution preset, sets the rate label and shows the data.
  void Refresh();

  // Controls, as a host sees and drives them.
  bool has_control(int id) const override;
  std::string GetDlgItemText(int id) const override;
  void SetDlgItemText(int id, const std::string& text) override;
  int GetCheck(int id) const override;
  void SetCheck(int id, int check) override;
  int GetCurSel(int id) const override;
  void SetCurSel(int id, int index) override;
  const std::vector<std::string>& GetItems(int id) const override;
  bool IsEnabled(int id) const override;

  // Timer and end state.
  bool timer_running() const { return timer_running_; }
  int timer_interval_ms() const override { return timer_running_ ? m_autoCloseMs : 0; }
  bool ended() const override { return ended_; }
  int result() const override { return result_; }
  int failed_control() const override { return failed_control_; }
  const std::string& last_message() const { return last_message_; }

  void set_window(CodecDialogWindow* window) override { window_ = window; }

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
  // The rate hint for the current size and frame rate, into the member and its label.
  void SetRateLabel();
  bool fail_check(int control, const std::string& message);

  const VideoLibrary* library_;
  Kind kind_;
  std::map<int, Control> controls_;
  bool timer_running_ = false;
  bool ended_ = false;
  int result_ = 0;
  std::string last_message_;
  int failed_control_ = 0;
  CodecDialogWindow* window_ = nullptr;  // not owned; set while a window shows the dialog
};

// A host that shows the dialog: called by DoModal after OnInitDialog, it presents the model,
// forwards the user's actions (and the auto-close timer, see timer_interval_ms()) and returns
// once the dialog has ended (OnOK or OnCancel); a dialog not ended by then is cancelled.
using CodecDialogHost = std::function<void(CAviMpegDlg&)>;

// Installs the process-wide host (an empty function removes it); returns the previous one.
CodecDialogHost set_codec_dialog_host(CodecDialogHost host);

}  // namespace wek::imgio::video
