// Dialogs opened and closed on several threads while other threads send them every other
// export, the user edits a page and closes some with the window's own close box: a call that meets a
// closing or closed dialog is refused or answered, never touches a freed dialog (address
// sanitizer) and never races its state (thread sanitizer).
#include <array>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/dialog_results.h"
#include "dialog_fixture.h"
#include "window_wait.h"

// Under ThreadSanitizer: Qt's libraries are not instrumented, so the locks inside them are
// invisible and the memory Qt hands between its own threads reads as races. The sanitizer's
// interceptors are therefore not checked when Qt's own code calls them; every access made by
// this library's code is still checked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n"
         // GLib beneath Qt's threads hands memory between them under locks of its own. Its
         // calls stay checked (its wake-ups are what orders Qt's queued events), only races
         // within its own memory are not reported.
         "race:libglib-2.0.so.0\n";
}

namespace wek::campanel::test {
namespace {

// Logging stays off here: the module log's timed lock is taken with a call this thread
// sanitizer does not see, which would read as races of the log's own state.
const testing::Environment* const kEnv =
    testing::AddGlobalTestEnvironment(new DialogEnvironment(/*logging=*/false));

constexpr int kCameras = 4;
constexpr int kOpensPerCamera = 100;
constexpr int kCallers = 3;

// The key of a listed dialog's work on the GUI thread; null for a handle not listed.
const void* owner_of(DialogHandle h) {
  auto dialog = DialogList::instance().find(h);
  return dialog ? dialog->owner() : nullptr;
}

bool is_refusal_or_answer(std::uint32_t r) {
  return r == 0 || r == WEK_ERROR_DLG_INVALID_HANDLE || r == WEK_ERROR_DLG_TIMEOUT;
}

TEST(DialogStress, OpenCloseRaceCallsAndCloseBoxes) {
  WEK_Sim_Reset();
  std::array<HANDLE, kCameras> cameras{};
  for (int i = 0; i < kCameras; ++i) {
    cameras[i] = open_camera(static_cast<std::uint16_t>(i));
    ASSERT_NE(cameras[i], nullptr);
  }
  CallerWindow caller;
  std::array<std::atomic<DialogHandle>, kCameras> slots{};
  std::atomic<int> openers_left{kCameras};
  std::atomic<long> opens{0};
  std::atomic<long> unexpected{0};
  std::atomic<std::uint32_t> last_unexpected{0};
  auto check = [&](std::uint32_t r) {
    if (!is_refusal_or_answer(r)) {
      unexpected.fetch_add(1);
      last_unexpected.store(r);
    }
  };

  std::vector<testsupport::BoundedThread> threads;
  // One opener per camera: open, publish, close (or leave it to others), again.
  for (int c = 0; c < kCameras; ++c) {
    threads.emplace_back("an opener of dialogs", [&, c] {
      std::minstd_rand rng(c + 1);
      for (int opened = 0; opened < kOpensPerCamera;) {
        DialogHandle h = nullptr;
        const std::uint32_t flags = (rng() % 2 ? DLGFLAG_NO_WAIT : 0) | DLGFLAG_NO_HEALTH_CHECK;
        std::uint32_t r = WEK_OpenDialogCam(&h, cameras[c], caller.handle(), flags, 0x8100,
                                            0x8101, 0, 0, nullptr);
        if (r == WEK_ERROR_DLG_ALREADY_OPEN) {  // the last one was left open: close it, again
          check(WEK_CloseDialogCam(slots[c].load()));
          continue;
        }
        // A GUI thread busy with the other threads' work may make the window later than
        // the open waits for: the open says so, and the dialog is open all the same.
        if (r != 0 && r != WEK_ERROR_DLG_TIMEOUT) {
          unexpected.fetch_add(1);
          last_unexpected.store(r);
        }
        ++opened;
        opens.fetch_add(1);
        slots[c].store(h);
        if (rng() % 3 != 0) check(WEK_CloseDialogCam(h));
      }
      openers_left.fetch_sub(1);
    });
  }
  // Callers of every other export, and closes from threads that did not open.
  for (int t = 0; t < kCallers; ++t) {
    threads.emplace_back("a caller of the other exports", [&, t] {
      std::minstd_rand rng(100 + t);
      tq5::CameraSettingsRecord record{};
      bool have_record = false;  // a dialog's record was read into `record`
      while (openers_left.load() > 0) {
        DialogHandle h = slots[rng() % kCameras].load();
        std::uint32_t status = 0;
        tq5::rec_set<std::uint16_t>(record, tq5::rec::recordSize, tq5::kRecordSize);
        switch (rng() % 7) {
          case 0: check(WEK_EnableDialogCam(h, rng() % 2)); break;
          case 1: check(WEK_GetStatusDialogCam(h, &status)); break;
          case 2: {
            const std::uint32_t r = WEK_GetDialogCam(h, record.bytes);
            check(r);
            have_record = have_record || r == 0;
            break;
          }
          case 3: check(WEK_SetDialogCam(h, rng() % 2 || !have_record ? nullptr : record.bytes)); break;
          case 4: check(WEK_CloseDialogCam(h)); break;
          // The user's actions reach a dialog as its own work: held back, as the user's
          // input is, while the dialog waits for its camera.
          case 5:  // the user's close box
            win::GuiThread::instance().post([h] {
              if (CTQ5OptionsDlg* w = window_of(h)) w->close();
            }, owner_of(h));
            break;
          case 6:  // the user edits the region, and the dialog's timer ticks
            win::GuiThread::instance().post([h] {
              CTQ5OptionsDlg* w = window_of(h);
              if (w == nullptr || w->closing()) return;
              if (auto* page = w->page(pages::PageKind::sensor_size)) page->NotifyChange(2, 4);
              w->on_message(win::WM_TIMER, CTQ5OptionsDlg::kTimerId, 0);
            }, owner_of(h));
            break;
        }
      }
    });
  }
  // The openers take as long as the machine needs; what must not happen is that they stop:
  // each open follows the last within the deadline.
  testsupport::wait_while_progressing(
      [&] { return opens.load(); }, [&] { return openers_left.load() == 0; },
      [&] {
        return "the next open of a dialog (" + std::to_string(opens.load()) + " of " +
               std::to_string(kCameras * kOpensPerCamera) + " done)";
      });
  for (auto& t : threads) t.join();
  EXPECT_EQ(unexpected.load(), 0) << std::hex << "last: 0x" << last_unexpected.load();
  // Work the threads left queued (windows still to make or close) is done first (within the
  // deadline). A window still waiting for a camera call while it is made lets that work pass
  // and is finished later: a close that gives up waiting behind it is asked again.
  on_gui([] {});
  for (auto& dialog : DialogList::instance().all()) {
    EXPECT_EQ(closed_once_gone(WEK_CloseDialogCam, dialog->handle(), testsupport::kWaitLimit), 0u)
        << "closes asked for " << testsupport::kWaitLimit.count() << " ms";
  }
  EXPECT_TRUE(DialogList::instance().all().empty());
  WEK_Sim_Reset();
}

}  // namespace
}  // namespace wek::campanel::test
