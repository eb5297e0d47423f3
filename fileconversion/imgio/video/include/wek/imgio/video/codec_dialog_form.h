// The codec dialog as a window sees it. The dialog's state and logic live in the model
// (CAviMpegDlg, inside the image file library); a window module, loaded only when a window is
// to be shown, presents it and forwards the user's actions. The two meet only through these
// interfaces: virtual calls and plain data, so the window module needs no symbol of the image
// file library and the image file library needs no window code.
#pragma once

#include <string>
#include <vector>

namespace wek::imgio::video {

// What the window offers the model while it shows it.
class CodecDialogWindow {
 public:
  // Shows a message over the window (a value that failed its check) and returns once the user
  // closed it.
  virtual void show_message(const std::string& caption, const std::string& text) = 0;
  // The window's native handle, the parent of the codec's own dialog.
  virtual void* native_handle() = 0;

 protected:
  ~CodecDialogWindow() = default;
};

class CodecDialogForm {
 public:
  enum Kind { kAvi = 0, kMpeg = 1, kWmv = 2 };
  enum Result { IDOK = 1, IDCANCEL = 2 };
  // Resources (layouts) and controls.
  static constexpr int IDD_AVI_WMV = 101;
  static constexpr int IDD_MPEG = 102;
  static constexpr int IDOK_BUTTON = 1;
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
  static const char* title() { return "Codec Setup"; }

  virtual Kind kind() const = 0;
  int resource_id() const { return kind() == kMpeg ? IDD_MPEG : IDD_AVI_WMV; }

  // The controls' state, as the window shows it and as the user changes it.
  virtual bool has_control(int id) const = 0;
  virtual std::string GetDlgItemText(int id) const = 0;
  virtual void SetDlgItemText(int id, const std::string& text) = 0;
  virtual int GetCheck(int id) const = 0;
  virtual void SetCheck(int id, int check) = 0;
  virtual int GetCurSel(int id) const = 0;
  virtual void SetCurSel(int id, int index) = 0;
  virtual const std::vector<std::string>& GetItems(int id) const = 0;
  virtual bool IsEnabled(int id) const = 0;

  // The user's actions and the timer.
  virtual void OnSelChangeResolution() = 0;
  virtual void OnCodecDlg() = 0;
  virtual void OnChangeXRes() = 0;
  virtual void OnChangeYRes() = 0;
  virtual void OnKillFocusBitRate() = 0;
  virtual void OnKillFocusFps() = 0;
  virtual void OnHighQuality() = 0;
  virtual void OnSelChangeFpsList() = 0;
  virtual void OnTimer(int id) = 0;
  virtual void OnOK() = 0;
  virtual void OnCancel() = 0;

  // The auto-close timer's interval while it runs (0: none), the end state, and the control
  // whose value failed the last check (0: none), which takes the focus again.
  virtual int timer_interval_ms() const = 0;
  virtual bool ended() const = 0;
  virtual int result() const = 0;
  virtual int failed_control() const = 0;

  // The window showing the dialog (null when it is gone).
  virtual void set_window(CodecDialogWindow* window) = 0;

 protected:
  ~CodecDialogForm() = default;
};

// The window module: a shared library beside the image file library that exports
//   extern "C" int WEK_CodecWindow_Show(CodecDialogForm* form)
// which shows the dialog as a modal window until it ends and returns 1, or returns 0 at once
// when no window can be shown where a user sees it (the dialog is left as it was).
inline constexpr const char* kCodecWindowModule = "wek_imgio_codec_window.so";
inline constexpr const char* kCodecWindowEntry = "WEK_CodecWindow_Show";
using CodecWindowShowFn = int (*)(CodecDialogForm*);

}  // namespace wek::imgio::video
