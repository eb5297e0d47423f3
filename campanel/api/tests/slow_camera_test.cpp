// One dialog whose camera takes seconds to answer a call delays no other dialog: the other
// dialog's exports answer while the slow call is still running, and the slow dialog answers
// again once its camera has. Meanwhile nothing re-enters the waiting dialog.
#include <dlfcn.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimerEvent>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "api/dialog_results.h"
#include "dialog_fixture.h"
#include "window_wait.h"

namespace {

// The camera library's temperature query, made slow for one camera: a call for it waits until
// the test lets it go, or at most kSlowCall, then asks the library. That bound lies beyond every
// wait of the test, so the slow call cannot end by itself while the test looks at the other dialog.
constexpr auto kSlowCall = 2 * wek::testsupport::kWaitLimit;
std::mutex g_slow_mutex;
std::condition_variable g_slow_changed;
HANDLE g_slow_camera = nullptr;
bool g_slow_entered = false;
bool g_slow_released = false;

}  // namespace

extern "C" std::uint32_t WEK_GetTemperature(HANDLE camera, std::int16_t* sensor,
                                            std::int16_t* camera_temp, std::int16_t* power) {
  using Query = std::uint32_t (*)(HANDLE, std::int16_t*, std::int16_t*, std::int16_t*);
  static const auto library = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "WEK_GetTemperature"));
  {
    std::unique_lock lock(g_slow_mutex);
    if (camera != nullptr && camera == g_slow_camera) {
      g_slow_entered = true;
      g_slow_changed.notify_all();
      g_slow_changed.wait_for(lock, kSlowCall, [] { return g_slow_released; });
    }
  }
  return library(camera, sensor, camera_temp, power);
}

namespace wek::campanel::test {
namespace {

const testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new DialogEnvironment);


void make_slow(HANDLE camera) {
  std::lock_guard lock(g_slow_mutex);
  g_slow_camera = camera;
  g_slow_entered = false;
  g_slow_released = false;
}

void release_slow() {
  std::lock_guard lock(g_slow_mutex);
  g_slow_released = true;
  g_slow_changed.notify_all();
}

bool slow_call_running() {
  std::lock_guard lock(g_slow_mutex);
  return g_slow_entered && !g_slow_released;
}

TEST(SlowCamera, ASlowCameraDelaysNoOtherDialog) {
  WEK_Sim_Reset();
  HANDLE slow = open_camera(0);
  HANDLE quick = open_camera(1);
  ASSERT_NE(slow, nullptr);
  ASSERT_NE(quick, nullptr);
  CallerWindow caller;
  // An open waits for the window, which on a busy machine can take longer than the open's own
  // wait: then the test waits for it as a caller would.
  auto open_quick = [&](DialogHandle* dialog) {
    return opened_once_made(WEK_OpenDialogCam(dialog, quick, caller.handle(), 0, 0x8100, 0x8101, 0, 0, nullptr),
                            WEK_GetStatusDialogCam, *dialog, testsupport::kWaitLimit);
  };
  DialogHandle quick_dialog = nullptr;
  ASSERT_EQ(open_quick(&quick_dialog), 0u)
      << "waited " << testsupport::kWaitLimit.count() << " ms for the quick dialog's window";

  // The slow dialog reads its camera's temperatures while it makes its window.
  make_slow(slow);
  DialogHandle slow_dialog = nullptr;
  ASSERT_EQ(WEK_OpenDialogCam(&slow_dialog, slow, caller.handle(), DLGFLAG_NO_WAIT, 0x8100, 0x8101,
                              0, 0, nullptr),
            0u);
  ASSERT_TRUE(testsupport::eventually([] { return slow_call_running(); },
                                      "the slow dialog asking its camera for its temperatures"));

  tq5::CameraSettingsRecord record{};
  tq5::rec_set<std::uint16_t>(record, tq5::rec::recordSize, tq5::kRecordSize);
  std::uint32_t status = 0;
  // Each call that waited for the slow one would still be waiting: the exports give up after
  // their few seconds with a time-out, and a window that the slow call held up would not come
  // within the test's wait for it.
  struct Call {
    const char* what;
    std::function<std::uint32_t()> run;
  };
  const Call calls[] = {
      {"status", [&] { return WEK_GetStatusDialogCam(quick_dialog, &status); }},
      {"disable", [&] { return WEK_EnableDialogCam(quick_dialog, 0); }},
      {"enable", [&] { return WEK_EnableDialogCam(quick_dialog, 1); }},
      {"set from the camera", [&] { return WEK_SetDialogCam(quick_dialog, nullptr); }},
      {"get", [&] { return WEK_GetDialogCam(quick_dialog, record.bytes); }},
      {"close", [&] { return WEK_CloseDialogCam(quick_dialog); }},
      {"open again, waiting for the window", [&] { return open_quick(&quick_dialog); }},
      {"status of the new dialog", [&] { return WEK_GetStatusDialogCam(quick_dialog, &status); }},
      {"close again", [&] { return WEK_CloseDialogCam(quick_dialog); }},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.what);
    EXPECT_EQ(call.run(), 0u);
  }
  EXPECT_NE(status & DLGSTATUS_OPEN, 0u);
  EXPECT_EQ(tq5::rec_get<std::uint16_t>(record, tq5::rec::recordSize), tq5::kRecordSize);
  // Everything above ran while the slow call was still running.
  EXPECT_TRUE(slow_call_running());

  // Once its camera answered, the slow dialog has its window and answers too.
  release_slow();
  ASSERT_TRUE(testsupport::eventually(
      [&] {
        std::uint32_t word = 0;
        return WEK_GetStatusDialogCam(slow_dialog, &word) == 0 && (word & DLGSTATUS_OPEN) != 0;
      },
      "the slow dialog reporting itself open"));
  EXPECT_EQ(WEK_CloseDialogCam(slow_dialog), 0u);
  EXPECT_TRUE(DialogList::instance().all().empty());
  make_slow(nullptr);
  WEK_Sim_Reset();
}

// A message a dialog's window posts to itself.
class OwnMessage : public QEvent {
 public:
  static Type type() {
    static const auto registered = static_cast<Type>(registerEventType());
    return registered;
  }
  OwnMessage() : QEvent(type()) {}
  OwnMessage* clone() const override { return new OwnMessage; }
};

// A window of a dialog: counts what reaches it from outside, and its own messages.
class CountingWindow : public QWidget {
 public:
  int outside_events = 0;
  int own_messages = 0;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::Close || e->type() == QEvent::Timer || e->type() == QEvent::KeyPress) {
      ++outside_events;
      return true;
    }
    if (e->type() == OwnMessage::type()) {
      ++own_messages;
      return true;
    }
    return QWidget::event(e);
  }
};

// While a dialog waits for its camera, the GUI thread serves the others; nothing from outside
// reaches the waiting dialog meanwhile, and its queued work waits for the end of the call.
TEST(SlowCamera, AWaitingDialogGetsNeitherEventsNorWorkUntilItsCallEnds) {
  static int waiting_key = 0, other_key = 0;
  CountingWindow* waiting = nullptr;
  CountingWindow* other = nullptr;
  win::GuiThread::Hold* hold = nullptr;
  on_gui([&] {
    waiting = new CountingWindow;
    other = new CountingWindow;
    win::GuiThread::set_owner(waiting, &waiting_key);
    win::GuiThread::set_owner(other, &other_key);
    hold = new win::GuiThread::Hold(&waiting_key);  // as a camera call of the dialog does
  });
  std::atomic<bool> waiting_work_ran{false};
  ASSERT_TRUE(win::GuiThread::instance().post([&] { waiting_work_ran = true; }, &waiting_key));
  on_gui([&] {
    for (CountingWindow* w : {waiting, other}) {
      QCloseEvent close;
      QTimerEvent tick(1);
      QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(w, &close);
      QCoreApplication::sendEvent(w, &tick);
      QCoreApplication::sendEvent(w, &key);
    }
  });
  // Work queued after the waiting dialog's has run: the waiting dialog's has not.
  EXPECT_FALSE(waiting_work_ran.load());
  on_gui([&] {
    EXPECT_EQ(waiting->outside_events, 0);
    EXPECT_EQ(other->outside_events, 3);
    delete hold;
  });
  EXPECT_TRUE(testsupport::eventually([&] { return waiting_work_ran.load(); },
                                      "the waiting dialog's work, once its call ended"));
  // The key kept meanwhile comes now; the close and the tick were dropped.
  EXPECT_TRUE(testsupport::eventually(
      [&] {
        int events = 0;
        on_gui([&] { events = waiting->outside_events; });
        return events == 1;
      },
      "the key kept while the dialog waited"));
  on_gui([&] {
    QCloseEvent close;
    QCoreApplication::sendEvent(waiting, &close);
    EXPECT_EQ(waiting->outside_events, 2);
    delete waiting;
    delete other;
  });
}

// What the waiting dialog's own code left for later waits for the end of its call too: a
// context menu whose action made the call is deleted only once the action has returned, and a
// message the dialog posted itself does not re-enter it meanwhile.
TEST(SlowCamera, AWaitingDialogsDeletionsAndOwnMessagesWaitUntilItsCallEnds) {
  static int waiting_key = 0;
  CountingWindow* waiting = nullptr;
  QPointer<QWidget> menu;
  win::GuiThread::Hold* hold = nullptr;
  on_gui([&] {
    waiting = new CountingWindow;
    win::GuiThread::set_owner(waiting, &waiting_key);
    menu = new QWidget(waiting);
    hold = new win::GuiThread::Hold(&waiting_key);  // as a camera call of the dialog does
    menu->deleteLater();
    QCoreApplication::postEvent(waiting, new OwnMessage);
  });
  // The GUI thread has been back in its loop, with both posted, and serves other work.
  on_gui([] {});
  on_gui([&] {
    EXPECT_FALSE(menu.isNull()) << "deleted while the dialog waited";
    EXPECT_EQ(waiting->own_messages, 0);
    delete hold;
  });
  EXPECT_TRUE(testsupport::eventually(
      [&] {
        bool done = false;
        on_gui([&] { done = menu.isNull() && waiting->own_messages == 1; });
        return done;
      },
      "the deletion and the message once the call ended"));
  on_gui([&] { delete waiting; });
}

}  // namespace
}  // namespace wek::campanel::test
