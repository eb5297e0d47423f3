// The camera settings dialog window: a tab per settings page that fits the camera, a status
// line that cycles through the camera's name, temperatures and frame figures on a click, an
// Accept button while changes are pending and two lamps (recording, changes). It turns every
// change a page reports into the camera call of that setting and tells the other pages, keeps
// its status word, answers the exports' private messages and keeps its position per camera.
// It lives on the GUI thread; every member function is called there.
#pragma once

#include <QPixmap>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialog/camera_names.h"
#include "dialog/status_lines.h"
#include "pages/page_base.h"
#include "pages/page_kind.h"
#include "window/message_window.h"
#include "wek/platform/types.h"
#include "wek/tq5_api/camera_settings_record.h"

namespace wek::campanel {

// What the dialog is opened with.
struct DialogSetup {
  std::shared_ptr<tq5::CameraSettingsRecord> record;  // the dialog's private copy
  HANDLE camera = nullptr;
  HANDLE caller = nullptr;  // the caller's window sink, or null
  std::uint32_t flags = 0;
  std::uint32_t accept_message = 0;  // 0: not sent
  std::uint32_t change_message = 0;  // 0: not sent
  std::int32_t x = -1, y = -1;       // negative: where the camera's dialog stood last
  QString title;                     // empty: the template's caption stays
  void* handle = nullptr;            // the dialog handle the caller knows it by
};

// Lamp pictures: 142 bright red (recording), 141 dark red, 144 light green (no change
// pending), 143 dark green (changes pending).
inline constexpr int kLampRecording = 142, kLampIdle = 141, kLampNoChange = 144, kLampChanged = 143;

class CTQ5OptionsDlg : public win::MessageWindow, public pages::PageHost {
 public:
  static constexpr int kTabs = 1002, kStatusEdit = 1003, kRecordingLamp = 1004, kChangeLamp = 1005,
                       kAcceptButton = 1006;
  static constexpr WPARAM kTimerId = 1;

  // `on_closed` runs once, when the dialog has closed (whoever closed it).
  CTQ5OptionsDlg(DialogSetup setup, std::function<void()> on_closed);
  ~CTQ5OptionsDlg() override;

  // Makes the window from its template with its pages, then enables and shows it.
  void create();

  win::LRESULT on_message(win::UINT message, WPARAM wparam, LPARAM lparam) override;
  void OnPageChanged(int category, int item) override;
  bool RefusedLastChange() const override { return last_refused_; }
  QWidget* FindPageControl(int template_id, int id) const override;
  bool IsClosing() const override { return closing_; }

  std::uint32_t status() const { return status_; }
  bool closing() const { return closing_; }
  // The page of a kind, or null when the camera has none (or it is not built).
  pages::COptionsDlgChildBase* page(pages::PageKind kind) const { return pages_[static_cast<int>(kind)]; }
  const QString& status_line(int index) const { return status_lines_[static_cast<std::size_t>(index)]; }
  int shown_status_line() const { return status_index_; }
  // The picture a lamp shows (kLamp*).
  int lamp(int id) const { return id == kRecordingLamp ? recording_lamp_ : change_lamp_; }
  QPoint corner() const { return {x_, y_}; }
  // Shows the camera's version information in a balloon at the change lamp.
  void ShowVersionInfo();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void moveEvent(QMoveEvent* e) override;

 private:
  void make_pages();
  // The size of the largest page (each has its template's size).
  QSize largest_page() const;
  // Makes the tab control larger by what its page area lacks, and the window with it.
  void grow_to_fit(QSize lacking);
  void post_to_caller(std::uint32_t message, WPARAM wparam, LPARAM lparam) const;
  void post_key_to_caller(WPARAM key) const;
  void show_accept(bool pending);
  void propagate_status();
  // Moves the focus to the Accept button and lets the pages take what was being edited.
  void take_edit_in_progress();
  void accept();
  void arm_camera();
  void on_ok();
  void on_cancel();
  void on_timer();
  bool read_temperatures();
  void update_status_text();
  void show_status_line();
  void set_lamp(int id, int picture);
  void close_dialog();

  DialogSetup setup_;
  std::function<void()> on_closed_;
  std::array<pages::COptionsDlgChildBase*, pages::kPageKinds> pages_{};
  std::array<const char*, pages::kPageKinds> tab_texts_{};
  bool modulation_timing_ = false;
  bool frame_rate_camera_ = false;
  bool last_refused_ = false;  // the camera refused a call of the change dispatched last
  std::uint32_t serial_ = 0;
  std::int32_t x_ = 0, y_ = 0;
  std::uint32_t status_;
  bool closing_ = false;
  bool placing_ = false;  // our own move to the corner, not the user's
  bool edit_wide_ = false;  // the status edit as built is narrow
  std::uint8_t temperature_counter_ = 0;
  CameraNames names_;
  std::string camera_name_;
  Temperatures temperatures_;
  std::uint32_t temperature_result_ = 0;
  std::array<QString, 3> status_lines_;
  int status_index_ = 0;
  std::array<QPixmap, 4> lamps_;  // 141 .. 144
  int recording_lamp_ = kLampRecording, change_lamp_ = kLampNoChange;
};

}  // namespace wek::campanel
