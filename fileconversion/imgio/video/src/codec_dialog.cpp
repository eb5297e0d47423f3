/*
 * Keeps the codec dialog's controls as entries of a map keyed by control id, and moves values
 * between them and the public members with UpdateData. Refresh, SetRateLabel and the event
 * handlers keep the resolution preset, the rate hint and the controls in step with the members.
 * When a bound library and a writer are present, the handlers also hand the settings to the
 * writer. DoModal runs OnInitDialog first, then the installed host, else the window module, else
 * OnOK. A host or window drives the model only through the CodecDialogForm calls until ended()
 * turns true.
 */
#include "wek/imgio/video/codec_dialog.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "codec_window_loader.h"
#include "wek/platform/prompt.h"

namespace wek::imgio::video {

namespace {

// Guards g_host; current_host returns a copy, so a host runs after the lock is released.
std::mutex g_host_mutex;
CodecDialogHost g_host;

CodecDialogHost current_host() {
  std::lock_guard lock(g_host_mutex);
  return g_host;
}

// Gives up to 15 significant digits without trailing zeros, e.g. 25.0 shows as "25" and 29.97 as
// "29.97".
std::string format_double(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

// Lets trailing spaces and tabs pass, so "800 " parses while "800x" does not.
bool only_blanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '\0';
}

// The whole text must be the number, apart from blanks (strtol skips leading ones). The range test
// matters where long is wider than int. On failure *value is left as it was.
bool parse_int(const std::string& text, int* value) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || !only_blanks(end) || errno == ERANGE || v < INT32_MIN ||
      v > INT32_MAX)
    return false;
  *value = static_cast<int>(v);
  return true;
}

// "abc", "1.5x" and an out-of-range "1e999" all fail; on failure *value is left unchanged.
bool parse_double(const std::string& text, double* value) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !only_blanks(end) || errno == ERANGE) return false;
  *value = v;
  return true;
}

// The number a text begins with, as an edit being typed into gives it (0 when none),
// limited to the int range.
int leading_int(const std::string& text) {
  // Stops at the first non-digit, e.g. "12a" gives 12 and "" gives 0; "99999999999" clamps to
  // INT32_MAX.
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// Index 0 ("Custom") is never matched by Refresh and never applied by OnSelChangeResolution, since
// both start at 1.
const std::vector<CAviMpegDlg::Preset>& CAviMpegDlg::presets() {
  static const std::vector<Preset> list = {
      {"Custom", 0, 0}, {"VCD", 352, 288}, {"SVCD", 480, 576}, {"DVD", 720, 576},
      {"HDTV", 1920, 1080}};
  return list;
}

// Must match the constructor's IDC_FPS_LIST items in count and order: OnSelChangeFpsList reads the
// rate at the selected list index.
const std::vector<double>& CAviMpegDlg::mpeg_rates() {
  static const std::vector<double> rates = {23.98, 24, 25, 29.97, 30, 50, 59.96, 60};
  return rates;
}

CodecDialogHost set_codec_dialog_host(CodecDialogHost host) {
  std::lock_guard lock(g_host_mutex);
  return std::exchange(g_host, std::move(host));
}

// An unloaded library is stored as null, so every library call below is skipped. Only the controls
// created here exist; the Get and Set calls ignore any other id. MPEG dialogs get the rate list
// and the others get the frame-rate edit.
CAviMpegDlg::CAviMpegDlg(const VideoLibrary* library, Kind kind)
    : library_(library && library->is_loaded() ? library : nullptr), kind_(kind) {
  for (int id : {IDC_BITRATE, IDC_HIGH_QUALITY, IDC_RATE_LABEL, IDC_RESOLUTION, IDC_XRES,
                 IDC_YRES, IDC_CODEC_DLG})
    controls_[id];
  controls_[IDC_RATE_LABEL].text = m_rateLabel;
  for (const Preset& p : presets()) controls_[IDC_RESOLUTION].items.emplace_back(p.name);
  if (kind_ == kMpeg) {
    Control& list = controls_[IDC_FPS_LIST];
    for (const char* r : {"23.98", "24", "25", "29.97", "30", "50", "59.96", "60"})
      list.items.emplace_back(r);
  } else {
    controls_[IDC_FPS];
  }
}

CAviMpegDlg::Control* CAviMpegDlg::control(int id) {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

const CAviMpegDlg::Control* CAviMpegDlg::control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

bool CAviMpegDlg::has_control(int id) const { return control(id) != nullptr; }

std::string CAviMpegDlg::GetDlgItemText(int id) const {
  const Control* c = control(id);
  return c ? c->text : std::string();
}

void CAviMpegDlg::SetDlgItemText(int id, const std::string& text) {
  if (Control* c = control(id)) c->text = text;
}

int CAviMpegDlg::GetCheck(int id) const {
  const Control* c = control(id);
  return c ? c->check : 0;
}

void CAviMpegDlg::SetCheck(int id, int check) {
  if (Control* c = control(id)) c->check = check;
}

int CAviMpegDlg::GetCurSel(int id) const {
  const Control* c = control(id);
  return c ? c->selection : -1;
}

// An out-of-range index clears the selection but keeps the text. A valid one copies the item into
// the text, e.g. index 2 of the rate list sets "25".
void CAviMpegDlg::SetCurSel(int id, int index) {
  Control* c = control(id);
  if (!c) return;
  c->selection = index >= 0 && index < static_cast<int>(c->items.size()) ? index : -1;
  if (c->selection >= 0) c->text = c->items[static_cast<std::size_t>(c->selection)];
}

const std::vector<std::string>& CAviMpegDlg::GetItems(int id) const {
  // A static empty list, so the returned reference stays valid for an unknown id.
  static const std::vector<std::string> none;
  const Control* c = control(id);
  return c ? c->items : none;
}

bool CAviMpegDlg::IsEnabled(int id) const {
  const Control* c = control(id);
  return c && c->enabled;
}

// Records the message and control for last_message() and failed_control(). It always returns
// false, so a check can end with return fail_check(...).
bool CAviMpegDlg::fail_check(int control, const std::string& message) {
  last_message_ = message;
  failed_control_ = control;
  if (window_) {
    window_->show_message(title(), message);
    return false;
  }
  platform::PromptRequest request;
  request.caption = title();
  request.text = message;
  platform::prompt_user(request);
  return false;
}

// Checks run in order: x, y, frame rate (not MPEG), then bit rate. The first failure returns, so
// the members before it hold the new values and those after it keep the old ones.
bool CAviMpegDlg::UpdateData(bool save) {
  if (!save) {
    SetDlgItemText(IDC_XRES, std::to_string(m_xRes));
    SetDlgItemText(IDC_YRES, std::to_string(m_yRes));
    SetDlgItemText(IDC_RATE_LABEL, m_rateLabel);
    if (kind_ != kMpeg) SetDlgItemText(IDC_FPS, format_double(m_fps));
    SetDlgItemText(IDC_BITRATE, std::to_string(m_bitRate));
    SetCheck(IDC_HIGH_QUALITY, m_highQuality);
    return true;
  }
  // Cleared first, so failed_control() reads 0 after a check that passes.
  last_message_.clear();
  failed_control_ = 0;
  if (!parse_int(GetDlgItemText(IDC_XRES), &m_xRes))
    return fail_check(IDC_XRES, "Please enter an integer.");
  if (!parse_int(GetDlgItemText(IDC_YRES), &m_yRes))
    return fail_check(IDC_YRES, "Please enter an integer.");
  m_rateLabel = GetDlgItemText(IDC_RATE_LABEL);
  if (kind_ != kMpeg) {
    double fps = 0;
    if (!parse_double(GetDlgItemText(IDC_FPS), &fps))
      return fail_check(IDC_FPS, "Please enter a number.");
    // Stored before the range test, so e.g. "2000" stays in m_fps while the check fails; the bit
    // rate below is handled the same way.
    m_fps = fps;
    if (fps < 0.1 || fps > 1000.0)
      return fail_check(IDC_FPS, "Please enter a number between 0.1 and 1000.");
  }
  int rate = 0;
  if (!parse_int(GetDlgItemText(IDC_BITRATE), &rate))
    return fail_check(IDC_BITRATE, "Please enter an integer.");
  m_bitRate = rate;
  if (rate < kMinBitRate || rate > kMaxBitRate)
    return fail_check(IDC_BITRATE, "Please enter an integer between " + std::to_string(kMinBitRate) + " and " +
                      std::to_string(kMaxBitRate) + ".");
  m_highQuality = GetCheck(IDC_HIGH_QUALITY);
  return true;
}

void CAviMpegDlg::Refresh() {
  // Falls back to 0 ("Custom") when no preset matches, e.g. 720x576 selects 3 ("DVD") and 800x600
  // selects 0.
  int selection = 0;
  for (std::size_t i = 1; i < presets().size(); ++i)
    if (presets()[i].x == m_xRes && presets()[i].y == m_yRes) selection = static_cast<int>(i);
  SetCurSel(IDC_RESOLUTION, selection);
  SetRateLabel();
  UpdateData(false);
}

// For example, 800 x 25 x 600 x 0.25 / 1000 = 3000 gives "> 3000 kbit/s".
void CAviMpegDlg::SetRateLabel() {
  // Any typed size gives a printable figure (no overflow into undefined conversions).
  const double rate = std::clamp(m_xRes * m_fps * m_yRes * 0.25 / 1000, double(INT32_MIN),
                                 double(INT32_MAX));
  char text[64];
  std::snprintf(text, sizeof text, "> %d kbit/s", static_cast<int>(rate));
  m_rateLabel = text;
  SetDlgItemText(IDC_RATE_LABEL, m_rateLabel);
}

// For example, 1100 is passed as (1100, 0, 0) for WMV and as (1100, 1100, 1100) otherwise.
void CAviMpegDlg::set_bit_rates() {
  if (!library_ || !m_writer) return;
  const int others = kind_ == kWmv ? 0 : m_bitRate;
  library_->fn().MclVideoSetBitRate(m_writer, m_bitRate, others, others);
}

// The control(...) lookups below are never null, because the constructor creates these controls
// for every kind.
bool CAviMpegDlg::OnInitDialog() {
  Refresh();
  set_bit_rates();
  if (library_ && m_writer) library_->fn().MclVideoSetFormat(m_writer, m_xRes, m_yRes, 24);
  if (m_autoCloseMs > 0) timer_running_ = true;
  switch (kind_) {
    case kAvi:
      control(IDC_HIGH_QUALITY)->enabled = false;
      control(IDC_CODEC_DLG)->enabled = m_writer != nullptr;
      break;
    case kMpeg: {
      const auto& rates = mpeg_rates();
      // Takes the first rate not below m_fps, else the last, e.g. 25 picks 25, 26 picks 29.97 and
      // 100 picks 60. m_fps then snaps to it.
      std::size_t pick = rates.size() - 1;
      for (std::size_t i = 0; i < rates.size(); ++i)
        if (rates[i] >= m_fps) {
          pick = i;
          break;
        }
      SetCurSel(IDC_FPS_LIST, static_cast<int>(pick));
      m_fps = rates[pick];
      SetRateLabel();
      control(IDC_HIGH_QUALITY)->enabled = true;
      control(IDC_CODEC_DLG)->enabled = false;
      break;
    }
    case kWmv:
      control(IDC_HIGH_QUALITY)->enabled = false;
      control(IDC_CODEC_DLG)->enabled = false;
      break;
  }
  // OnCodecDlg ends by calling OnOK here, so the dialog can end before DoModal reaches a host or
  // window.
  if (m_openCodecDlg) OnCodecDlg();
  return true;
}

void CAviMpegDlg::OnSelChangeResolution() {
  const int sel = GetCurSel(IDC_RESOLUTION);
  if (sel > 0 && sel < static_cast<int>(presets().size())) {
    m_xRes = presets()[static_cast<std::size_t>(sel)].x;
    m_yRes = presets()[static_cast<std::size_t>(sel)].y;
  }
  Refresh();
}

// Unlike set_bit_rates, this passes all three rates as m_bitRate for every kind, and sets the
// quality only for MPEG.
void CAviMpegDlg::OnCodecDlg() {
  if (library_ && m_writer) {
    const MclFunctions& f = library_->fn();
    f.MclVideoSetBitRate(m_writer, m_bitRate, m_bitRate, m_bitRate);
    f.MclVideoSetFormat(m_writer, m_xRes, m_yRes, 24);
    if (kind_ == kMpeg) f.MclVideoSetQuality(m_writer, m_highQuality ? 1.0 : 0.0);
    f.MclVideoSetFrameRate(m_writer, m_fps);
    // The codec's dialog is modal to the window showing this one.
    void* parent = window_ ? window_->native_handle() : static_cast<void*>(this);
    if (f.MclVideoHasCodecDlg(m_writer) && f.MclVideoShowCodecDlg(m_writer, parent) != 0) {
      int average = 0, minimum = 0, maximum = 0;
      f.MclVideoGetBitRate(m_writer, &average, &minimum, &maximum);
      // A codec average below the minimum is raised to it, e.g. 300 becomes 500, so a later check
      // accepts it.
      m_bitRate = std::max(average, kMinBitRate);
      UpdateData(false);
    }
  }
  // Confirms the dialog whether or not the codec's dialog was shown or accepted.
  if (m_openCodecDlg) OnOK();
}

// Runs on each edit. Refresh rewrites every text control from the members, e.g. "12a" becomes
// "12", and bit-rate or frame-rate text not yet taken is replaced.
void CAviMpegDlg::OnChangeXRes() {
  m_xRes = leading_int(GetDlgItemText(IDC_XRES));
  Refresh();
}

void CAviMpegDlg::OnChangeYRes() {
  m_yRes = leading_int(GetDlgItemText(IDC_YRES));
  Refresh();
}

// The check's result is ignored; a failure has already shown its message and set failed_control().
void CAviMpegDlg::OnKillFocusBitRate() { UpdateData(true); }

void CAviMpegDlg::OnKillFocusFps() {
  UpdateData(true);
  // Runs whatever the check's outcome, so the hint and the controls show whatever m_fps now holds.
  Refresh();
}

void CAviMpegDlg::OnHighQuality() { UpdateData(true); }

void CAviMpegDlg::OnSelChangeFpsList() {
  const int sel = GetCurSel(IDC_FPS_LIST);
  if (sel < 0 || sel >= static_cast<int>(mpeg_rates().size())) return;
  m_fps = mpeg_rates()[static_cast<std::size_t>(sel)];
  // Only the hint follows: values typed into the other controls stay as typed.
  SetRateLabel();
}

void CAviMpegDlg::OnTimer(int id) {
  if (id != kTimerId || !timer_running_) return;
  OnOK();
  // A value that failed its check is the user's to correct: the timer would otherwise
  // repeat the check (and its message) every interval, and confirm a half-typed value.
  timer_running_ = false;
}

// The ended_ guard makes a second OK or Cancel do nothing.
void CAviMpegDlg::OnOK() {
  if (ended_) return;
  // The values handed to the writer are the checked ones; a failed check keeps the dialog
  // open so the user can correct the value.
  if (!UpdateData(true)) return;
  if (library_ && m_writer) {
    const MclFunctions& f = library_->fn();
    set_bit_rates();
    f.MclVideoSetFormat(m_writer, m_xRes, m_yRes, 24);
    if (kind_ != kWmv) f.MclVideoSetQuality(m_writer, m_highQuality ? 1.0 : 0.0);
    f.MclVideoSetFrameRate(m_writer, m_fps);
    f.MclVideoGetFrameRate(m_writer);
  }
  timer_running_ = false;
  EndDialog(IDOK);
}

void CAviMpegDlg::OnCancel() {
  if (ended_) return;
  timer_running_ = false;
  EndDialog(IDCANCEL);
}

// Only records the outcome; the host or window watches ended() to close.
void CAviMpegDlg::EndDialog(int result) {
  ended_ = true;
  result_ = result;
}

int CAviMpegDlg::DoModal() {
  // Reset so the same model can be run again.
  ended_ = false;
  result_ = 0;
  OnInitDialog();
  if (!ended_) {
    if (CodecDialogHost host = current_host()) {
      host(*this);
    } else if (!show_codec_window(*this)) {
      // With neither a host nor a window, the dialog confirms itself. If a check fails there, the
      // dialog is still open, so the OnCancel below makes the result IDCANCEL.
      OnOK();
    }
  }
  if (!ended_) OnCancel();
  return result_;
}

}  // namespace wek::imgio::video
