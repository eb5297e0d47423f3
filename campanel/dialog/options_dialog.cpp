/*
 * Runs the camera options dialog: a tab control with one page per page-plan entry, a status line
 * cycling through camera, temperature and frame lines, an Accept button and two lamps. Pages are
 * built in the constructor but initialised and put on tabs only in create(), which also grows the
 * window to fit the largest page. Pages report changes through OnPageChanged, which informs the
 * other pages and makes the camera call unless the flags ask for record edits only. close_dialog
 * is the single way out: it tells the caller, disposes the pages and stores the position.
 */
#include "options_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

#include "controls/balloon_help.h"
#include "controls/m_edit1.h"
#include "dialog/change_dispatch.h"
#include "dialog/dialog_messages.h"
#include "dialog/dialog_position.h"
#include "dialog/page_plan.h"
#include "pages/page_factory.h"
#include "window/dialog_template.h"
#include "wek/campanel/tq5_campanel.h"
#include "wek/platform/window_sink.h"
#include "wek/tq5_api/tq5_api.h"

namespace wek::campanel {
namespace {

namespace rec = tq5::rec;
using pages::PageKind;
using win::ControlType;

constexpr int kStatusEditNarrowing = 56;  // pixels the Accept button takes from the status edit
// The lParam of the change message posted from close_dialog, with every bit set.
constexpr LPARAM kClosedChange = static_cast<LPARAM>(0xFFFFFFFFu);
// A fixed box keeps the corner on screen in the constructor, before the window has its real size.
constexpr QSize kPositionBox{200, 200};
constexpr std::uint8_t kTemperatureTicks = 4;   // the temperatures are read every fifth tick
// After accept the counter is set to this value, which is past kTemperatureTicks, so the very next
// tick reads the temperatures.
constexpr std::uint8_t kReadAtNextTick = 10;
constexpr std::uint16_t kCameraNameSize = 100;

// The status edit starts as a picture placeholder; create() replaces it with a CMEdit1 of the same
// geometry and control id.
constexpr win::ControlTemplate kControls[] = {
    {CTQ5OptionsDlg::kTabs, ControlType::tab, nullptr, 2, 0, 271, 136},
    {CTQ5OptionsDlg::kStatusEdit, ControlType::picture, nullptr, 1, 136, 201, 16},
    {CTQ5OptionsDlg::kAcceptButton, ControlType::push_button, "Accept", 206, 136, 35, 16},
    {CTQ5OptionsDlg::kRecordingLamp, ControlType::picture, nullptr, 244, 139, 14, 13},
    {CTQ5OptionsDlg::kChangeLamp, ControlType::picture, nullptr, 258, 139, 15, 13},
};
constexpr win::DialogTemplate kTemplate{145, "Camera Control Center", 275, 155, kControls};

// A lamp: a shaded disc of `colour` on a transparent ground.
QPixmap lamp_picture(QColor colour) {
  QPixmap p(15, 15);
  p.fill(Qt::transparent);
  QPainter painter(&p);
  painter.setRenderHint(QPainter::Antialiasing);
  QRadialGradient shade(QPointF(5.5, 5.5), 8);
  shade.setColorAt(0, colour.lighter(160));
  shade.setColorAt(1, colour);
  painter.setBrush(shade);
  painter.setPen(colour.darker(150));
  painter.drawEllipse(QRectF(1, 1, 13, 13));
  return p;
}

}  // namespace

CTQ5OptionsDlg::CTQ5OptionsDlg(DialogSetup setup, std::function<void()> on_closed)
    : win::MessageWindow(nullptr, Qt::Dialog),
      setup_(std::move(setup)),
      on_closed_(std::move(on_closed)),
      status_(DLGSTATUS_OPEN | DLGSTATUS_ENABLED) {
  const tq5::CameraSettingsRecord& r = *setup_.record;
  status_lines_[0] = "wek.Camera";
  serial_ = tq5::rec_get<std::uint32_t>(r, rec::serialNumber);
  frame_rate_camera_ = is_frame_rate_camera(r);
  QPoint corner(setup_.x, setup_.y);
  // A negative x or y in the setup means no position was given, so the stored corner is used;
  // either way the corner is then moved onto the screens.
  if (setup_.x < 0 || setup_.y < 0) corner = stored_position(serial_);
  corner = clamp_position(corner, kPositionBox, virtual_screen());
  x_ = corner.x();
  y_ = corner.y();
  make_pages();
}

CTQ5OptionsDlg::~CTQ5OptionsDlg() {
  // A window that goes without having closed (its application ends first) takes its pages
  // down while it can still answer them: an edit losing the focus on the way asks it.
  closing_ = true;
  for (pages::COptionsDlgChildBase* p : pages_) delete p;
}

void CTQ5OptionsDlg::make_pages() {
  // Pages are stored at the index of their kind, which page(kind) relies on. A timing page with
  // template id 152 sets modulation_timing_, and OnPageChanged then also passes the timing page
  // its own changes.
  for (const pages::PagePlanEntry& entry : page_plan(*setup_.record)) {
    pages::COptionsDlgChildBase* page = pages::make_page(entry, this);
    if (page == nullptr) continue;  // a page this library does not have yet
    page->setParent(this);
    page->hide();
    page->SetStatus(status_);
    page->SetDialogHandle(setup_.handle);
    pages_[static_cast<int>(entry.kind)] = page;
    tab_texts_[static_cast<int>(entry.kind)] = entry.tab_text;
    if (entry.kind == PageKind::timing) modulation_timing_ = entry.template_id == 152;
  }
}

void CTQ5OptionsDlg::create() {
  win::create_controls(*this, kTemplate);
  names_ = load_camera_names();
  char name[kCameraNameSize] = {};
  // The camera's own name is taken only when the call succeeds and ForceName is not set; strnlen
  // bounds it even when the buffer comes back without a terminating zero.
  if (WEK_GetInfoString(setup_.camera, 1, name, kCameraNameSize) == 0 && !names_.force_name) {
    camera_name_.assign(name, strnlen(name, kCameraNameSize));
  }
  if (!setup_.title.isEmpty()) setWindowTitle(setup_.title);
  // placing_ keeps moveEvent from treating the moves and resizes made during set-up as moves by
  // the user.
  placing_ = true;
  move(x_, y_);

  auto* tabs = win::find_control_as<QTabWidget>(this, kTabs);
  for (std::size_t k = 0; k < pages_.size(); ++k) {
    pages::COptionsDlgChildBase* page = pages_[k];
    if (page == nullptr) continue;
    page->Init(setup_.record.get(), setup_.caller, setup_.camera, setup_.accept_message, setup_.change_message,
               setup_.flags);
    page->Create();
    page->SetTabIndex(tabs->addTab(page, QString::fromUtf8(tab_texts_[k])));
  }
  // First growth: what the tab control's size hint asks beyond its present size.
  grow_to_fit(tabs->sizeHint() - tabs->size());

  const std::pair<int, QColor> lamps[] = {{kLampIdle, QColor(128, 0, 0)},
                                          {kLampRecording, QColor(255, 0, 0)},
                                          {kLampChanged, QColor(0, 110, 0)},
                                          {kLampNoChange, QColor(100, 235, 100)}};
  // lamps_ is indexed by id minus kLampIdle, the same index set_lamp uses.
  for (const auto& [id, colour] : lamps) lamps_[static_cast<std::size_t>(id - kLampIdle)] = lamp_picture(colour);
  set_lamp(kRecordingLamp, kLampRecording);
  set_lamp(kChangeLamp, kLampNoChange);

  auto* edit = new controls::CMEdit1(this);
  if (QWidget* placeholder = win::find_control(this, kStatusEdit)) {
    edit->setGeometry(placeholder->geometry());
    // The placeholder is deleted after its geometry is copied; the edit then takes its control id,
    // so find_control returns the edit.
    delete placeholder;
  }
  win::set_control_id(edit, kStatusEdit);
  edit->setReadOnly(true);

  set_timer(kTimerId, 1000);
  show_accept(false);
  temperature_result_ = read_temperatures() ? 0 : 1;
  update_status_text();
  edit->SetClickMessage(WM_DLG_NEXTSTATUSLINE);
  setEnabled(true);
  show();
  // The tab control's own layout is known once it is shown: what its page area and its row of
  // tabs still lack.
  if (QWidget* current = tabs->currentWidget(); current != nullptr && current->parentWidget() != nullptr) {
    QSize lacking = largest_page() - current->parentWidget()->size();
    lacking.setWidth(std::max(lacking.width(), tabs->tabBar()->sizeHint().width() - tabs->tabBar()->width()));
    grow_to_fit(lacking);
  }
  placing_ = false;
  // Painted once now: the widget style loads its pictures (and the image plug-ins that read
  // them) on the first paint, which must not fall into an unload of this library, when the
  // loader's lock is held while the dialog closes.
  grab();
}

QSize CTQ5OptionsDlg::largest_page() const {
  QSize largest(0, 0);
  for (const pages::COptionsDlgChildBase* page : pages_) {
    if (page != nullptr) largest = largest.expandedTo(page->size());
  }
  return largest;
}

// Negative amounts count as zero, so the dialog only ever grows. Example: lacking (30, -5) widens
// the tabs and the status edit by 30, moves the Accept button and the lamps 30 to the right, and
// keeps the height.
void CTQ5OptionsDlg::grow_to_fit(QSize lacking) {
  const int dx = std::max(0, lacking.width()), dy = std::max(0, lacking.height());
  if (dx == 0 && dy == 0) return;
  auto* tabs = win::find_control(this, kTabs);
  tabs->resize(tabs->width() + dx, tabs->height() + dy);
  // The row below the tab control moves down with its lower edge; the Accept button and the
  // lamps keep to its right edge and the status edit takes the width between.
  for (const int id : {kAcceptButton, kRecordingLamp, kChangeLamp}) {
    if (QWidget* w = win::find_control(this, id)) w->move(w->x() + dx, w->y() + dy);
  }
  if (QWidget* edit = win::find_control(this, kStatusEdit)) {
    edit->setGeometry(edit->x(), edit->y() + dy, edit->width() + dx, edit->height());
  }
  setFixedSize(width() + dx, height() + dy);
}

void CTQ5OptionsDlg::post_to_caller(std::uint32_t message, WPARAM wparam, LPARAM lparam) const {
  // Nothing is posted without a caller or for message 0, so an accept or change message left at 0
  // turns its post off.
  if (setup_.caller != nullptr && message != 0) {
    platform::post_to_window_sink(setup_.caller, message, wparam, lparam);
  }
}

void CTQ5OptionsDlg::post_key_to_caller(WPARAM key) const {
  // A key-down and key-up pair, so the caller sees a whole key press.
  post_to_caller(win::WM_KEYDOWN, key, 0);
  post_to_caller(win::WM_KEYUP, key, 0);
}

void CTQ5OptionsDlg::propagate_status() {
  for (pages::COptionsDlgChildBase* page : pages_) {
    if (page != nullptr) page->SetStatus(status_);
  }
}

win::LRESULT CTQ5OptionsDlg::on_message(win::UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DLG_ENABLE:
      for (pages::COptionsDlgChildBase* page : pages_) {
        if (page != nullptr) page->EnablePage(wparam != 0);
      }
      if (wparam != 0) {
        status_ |= DLGSTATUS_ENABLED;
      } else {
        status_ &= ~DLGSTATUS_ENABLED;
      }
      propagate_status();
      return 1;
    case WM_DLG_RELOAD:
      // Pages see RELOADING through SetStatus while they refresh from the record, and accept()
      // skips its post during that time; the flag is cleared and propagated again afterwards.
      status_ |= DLGSTATUS_RELOADING;
      propagate_status();
      for (pages::COptionsDlgChildBase* page : pages_) {
        if (page != nullptr && page->IsInitialized()) page->RefreshFromRecord();
      }
      status_ &= ~DLGSTATUS_RELOADING;
      propagate_status();
      return 1;
    case WM_DLG_GETSTATUS:
      if (lparam != 0) {
        *reinterpret_cast<std::uint32_t*>(lparam) = status_;
        status_ &= 0xFFFF;
      }
      return 1;
    case WM_DLG_NEXTSTATUSLINE:
      // Wraps past the last line back to the first.
      status_index_ = status_index_ + 1 >= static_cast<int>(status_lines_.size()) ? 0 : status_index_ + 1;
      show_status_line();
      return 0;
    case win::WM_TIMER:
      if (wparam == kTimerId) on_timer();
      return 0;
    case win::WM_CLOSE:
      close_dialog();
      return 0;
    case win::WM_COMMAND:
      // Only a click on the Accept button is handled here.
      if (win::LOWORD(wparam) == kAcceptButton && win::HIWORD(wparam) == win::BN_CLICKED) accept();
      return 0;
    default:
      return win::MessageWindow::on_message(message, wparam, lparam);
  }
}

// Each page other than the one that changed is told about the change, then the camera call for the
// change's category is made; only one camera_call matches the category. The order runs timing,
// sensor size, sensor misc, camram and recording, so a page's own camera call follows the pages
// told before it. Camera-link changes leave the Accept button as it is.
void CTQ5OptionsDlg::OnPageChanged(int category, int item) {
  if (category != pages::CHANGE_CAMERALINK && (status_ & DLGSTATUS_CHANGED) == 0) show_accept(true);
  const bool call = (setup_.flags & DLGFLAG_EDIT_RECORD_ONLY) == 0;
  // Reset on every change, so it reflects only the calls of this one.
  last_refused_ = false;
  auto camera_call = [&](int of) {
    if (call && category == of &&
        call_camera_for_change(setup_.camera, *setup_.record, category, item, frame_rate_camera_) != 0) {
      last_refused_ = true;
    }
  };
  auto tell = [&](PageKind kind, int own) {
    pages::COptionsDlgChildBase* p = page(kind);
    if (p != nullptr && category != own) p->OnOtherPageChanged(category, item);
  };
  // The timing page is told about timing changes too when it is the modulation variant.
  if (page(PageKind::timing) != nullptr && (category != pages::CHANGE_TIMING || modulation_timing_)) {
    page(PageKind::timing)->OnOtherPageChanged(category, item);
  }
  camera_call(pages::CHANGE_TIMING);
  tell(PageKind::sensor_size, pages::CHANGE_SENSOR_SIZE);
  camera_call(pages::CHANGE_SENSOR_SIZE);
  tell(PageKind::sensor_misc, pages::CHANGE_SENSOR_MISC);
  camera_call(pages::CHANGE_SENSOR_MISC);
  tell(PageKind::camram, pages::CHANGE_CAMRAM);
  camera_call(pages::CHANGE_CAMRAM);
  tell(PageKind::recording, pages::CHANGE_RECORDING);
  camera_call(pages::CHANGE_RECORDING);
  camera_call(pages::CHANGE_CAMERALINK);
  camera_call(pages::CHANGE_IO_SIGNALS);
}

// Returns the control from the first page with this template id, or null when no page has it.
QWidget* CTQ5OptionsDlg::FindPageControl(int template_id, int id) const {
  for (pages::COptionsDlgChildBase* p : pages_) {
    if (p != nullptr && p->GetTemplateId() == template_id) return win::find_control(p, id);
  }
  return nullptr;
}

void CTQ5OptionsDlg::show_accept(bool pending) {
  if (pending) {
    status_ |= DLGSTATUS_CHANGED;
  } else {
    status_ &= ~DLGSTATUS_CHANGED;
  }
  propagate_status();
  if (QWidget* button = win::find_control(this, kAcceptButton)) button->setVisible(pending);
  // The status edit takes the Accept button's place while the button is hidden.
  QWidget* edit = win::find_control(this, kStatusEdit);
  // edit_wide_ tracks the edit's width, so repeating the same state neither shrinks nor widens it
  // a second time.
  if (edit != nullptr && pending == edit_wide_) {
    edit->resize(edit->width() + (pending ? -kStatusEditNarrowing : kStatusEditNarrowing), edit->height());
    edit_wide_ = !pending;
  }
}

void CTQ5OptionsDlg::arm_camera() {
  // The camera is armed only when a caller is set and no accept message is configured.
  if (setup_.caller == nullptr || setup_.accept_message != 0) return;
  WEK_ArmCamera(setup_.camera);
  if (!frame_rate_camera_) return;
  std::uint16_t status = 0;
  std::uint32_t rate = 0, exposure = 0;
  if (WEK_GetFrameRate(setup_.camera, &status, &rate, &exposure) != 0) return;
  tq5::CameraSettingsRecord& r = *setup_.record;
  // With frame-rate timing on, the rate and exposure the camera runs at after arming replace the
  // record's values when they differ, and the timing page refreshes to show them.
  if (tq5::rec_get<std::uint16_t>(r, rec::fpsBased) == 1 &&
      (rate != tq5::rec_get<std::uint32_t>(r, rec::frameRate) ||
       exposure != tq5::rec_get<std::uint32_t>(r, rec::frameRateExposureNs))) {
    tq5::rec_set<std::uint32_t>(r, rec::frameRate, rate);
    tq5::rec_set<std::uint32_t>(r, rec::frameRateExposureNs, exposure);
    if (page(PageKind::timing) != nullptr) page(PageKind::timing)->RefreshFromRecord();
  }
  tq5::rec_set<std::uint16_t>(r, rec::frameRateStatus, status);
}

void CTQ5OptionsDlg::take_edit_in_progress() {
  // Moving the focus to the Accept button makes an edit being typed in lose its focus.
  if (QWidget* button = win::find_control(this, kAcceptButton)) button->setFocus();
  // What the focus change left a page to do later (an edit's own focus-loss message) is done
  // now, so that its change reaches the camera and the caller before the accept message.
  for (pages::COptionsDlgChildBase* p : pages_) win::deliver_posted_messages(p);
}

void CTQ5OptionsDlg::accept() {
  take_edit_in_progress();
  // No accept message is posted while a reload is refreshing the pages.
  if ((status_ & DLGSTATUS_RELOADING) == 0) {
    post_to_caller(setup_.accept_message, reinterpret_cast<WPARAM>(setup_.handle), 0);
  }
  show_accept(false);
  // Makes the next tick read the temperatures.
  temperature_counter_ = kReadAtNextTick;
  arm_camera();
}

void CTQ5OptionsDlg::on_ok() {
  // Return with pending changes acts as Accept, then gives the focus back to the control that had
  // it; without changes, the key is passed on to the caller.
  if ((status_ & DLGSTATUS_CHANGED) != 0) {
    // The Accept button takes the focus first, so that an edit being typed in gives up its text.
    QWidget* focused = QApplication::focusWidget();
    take_edit_in_progress();
    post_to_caller(setup_.accept_message, reinterpret_cast<WPARAM>(setup_.handle), 0);
    show_accept(false);
    arm_camera();
    if (focused != nullptr) focused->setFocus();
  } else {
    post_key_to_caller(win::VK_RETURN);
  }
  update_status_text();
}

void CTQ5OptionsDlg::on_cancel() {
  // Once closing has begun, no Escape reaches the caller.
  if (!closing_) post_key_to_caller(win::VK_ESCAPE);
}

void CTQ5OptionsDlg::set_lamp(int id, int picture) {
  (id == kRecordingLamp ? recording_lamp_ : change_lamp_) = picture;
  if (auto* label = win::find_control_as<QLabel>(this, id)) {
    label->setPixmap(lamps_[static_cast<std::size_t>(picture - kLampIdle)]);
  }
}

// Every tick sets both lamps. The temperatures are read on the fifth tick after the last good
// read, and not at all while any page stops temperature reads. A failed read leaves the counter
// running, so the next tick tries again.
void CTQ5OptionsDlg::on_timer() {
  set_lamp(kChangeLamp, (status_ & DLGSTATUS_CHANGED) != 0 ? kLampChanged : kLampNoChange);
  set_lamp(kRecordingLamp,
           tq5::rec_get<std::uint16_t>(*setup_.record, rec::recordingState) == 1 ? kLampRecording : kLampIdle);
  const std::uint8_t old = temperature_counter_++;
  if (old < kTemperatureTicks) return;
  for (pages::COptionsDlgChildBase* p : pages_) {
    if (p != nullptr && p->StopsTemperatureReads()) return;
  }
  if (read_temperatures()) {
    for (pages::COptionsDlgChildBase* p : pages_) {
      if (p != nullptr) p->ShowTemperatures(temperatures_.sensor_tenths, temperatures_.electronics);
    }
    temperature_counter_ = 0;
    update_status_text();
  }
}

bool CTQ5OptionsDlg::read_temperatures() {
  // Filled locally first, so a failed read keeps the last good temperatures.
  Temperatures t;
  temperature_result_ = WEK_GetTemperature(setup_.camera, &t.sensor_tenths, &t.electronics, &t.power);
  if (temperature_result_ != 0) return false;
  temperatures_ = t;
  return true;
}

void CTQ5OptionsDlg::update_status_text() {
  status_lines_[0] = camera_line(*setup_.record, camera_name_, names_);
  status_lines_[1] = temperature_line(temperatures_);
  FrameFigures f;
  std::uint32_t seconds = 0, nanoseconds = 0;
  std::uint16_t unused_width = 0, unused_height = 0;
  // The frame line gets figures only when both the runtime and the sizes were read. For example, 0
  // s and 20000000 ns give a period of 0.02 s.
  if (WEK_GetCOCRuntime(setup_.camera, &seconds, &nanoseconds) == 0 &&
      WEK_GetSizes(setup_.camera, &f.width, &f.height, &unused_width, &unused_height) == 0) {
    f.period_s = seconds + nanoseconds / 1e9;
    if (pages::COptionsDlgChildBase* camram = page(PageKind::camram)) f.segment_images = camram->ActiveSegmentImageCount();
  }
  status_lines_[2] = frame_line(f);
  show_status_line();
}

void CTQ5OptionsDlg::show_status_line() {
  if (auto* edit = win::find_control_as<QLineEdit>(this, kStatusEdit)) {
    edit->setText(status_lines_[static_cast<std::size_t>(status_index_)]);
    edit->setCursorPosition(0);
  }
}

void CTQ5OptionsDlg::ShowVersionInfo() {
  QWidget* lamp = win::find_control(this, kChangeLamp);
  if (lamp == nullptr) return;
  controls::CBalloonHelp::ShowBalloon("Camera Version Info!", version_text(*setup_.record, setup_.camera),
                                      lamp->mapToGlobal(lamp->rect().center()), controls::IDI_INFORMATION, 0x80C0,
                                      nullptr, 15000);
}

void CTQ5OptionsDlg::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Escape: on_cancel(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: on_ok(); return;
    default: win::MessageWindow::keyPressEvent(e);
  }
}

void CTQ5OptionsDlg::mouseDoubleClickEvent(QMouseEvent* e) {
  QWidget* lamp = win::find_control(this, kChangeLamp);
  // A double click on the change lamp shows the version balloon and is then passed on.
  if (lamp != nullptr && lamp->geometry().contains(e->pos())) ShowVersionInfo();
  win::MessageWindow::mouseDoubleClickEvent(e);
}

void CTQ5OptionsDlg::moveEvent(QMoveEvent* e) {
  // Where the platform lets windows be placed, the corner the user moved the dialog to is kept
  // (inside the screens) and stored when the dialog closes.
  if (placing_ || !isVisible()) return win::MessageWindow::moveEvent(e);
  // frameGeometry includes the window frame, so the whole window is kept on the screens.
  const QPoint corner = clamp_position(pos(), frameGeometry().size(), virtual_screen());
  x_ = corner.x();
  y_ = corner.y();
  win::MessageWindow::moveEvent(e);
}

void CTQ5OptionsDlg::closeEvent(QCloseEvent* e) {
  // The window goes away only through close_dialog, which deletes it.
  e->ignore();
  close_dialog();
}

void CTQ5OptionsDlg::close_dialog() {
  // The guard makes the body run once, even when WM_CLOSE, closeEvent and the destructor all lead
  // here.
  if (closing_) return;
  status_ &= ~DLGSTATUS_OPEN;
  closing_ = true;
  // Pages see OPEN cleared before the change message tells the caller the dialog has closed.
  propagate_status();
  post_to_caller(setup_.change_message, reinterpret_cast<WPARAM>(setup_.handle), kClosedChange);
  // Slots are nulled as the pages are disposed, so the loops over pages_ skip them afterwards.
  for (pages::COptionsDlgChildBase*& p : pages_) {
    if (p != nullptr) win::dispose(p);
    p = nullptr;
  }
  kill_timer(kTimerId);
  store_position(serial_, QPoint(x_, y_));
  hide();
  win::dispose(this);
  // exchange empties on_closed_ before calling it, so it runs at most once.
  if (on_closed_) std::exchange(on_closed_, nullptr)();
}

}  // namespace wek::campanel
