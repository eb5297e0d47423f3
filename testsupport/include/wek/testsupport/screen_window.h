// A top-level window on the X server named in DISPLAY (a VirtualDisplay of the test's own),
// found by its title and driven as a user drives it: real pointer and key events (xdotool),
// and a picture of it as the screen shows it (ImageMagick's import).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/virtual_display.h"

namespace wek::testsupport {

// For a test program whose windows are shown: its own X server, named in DISPLAY before the
// first test. testing::AddGlobalTestEnvironment(new DisplayEnvironment).
class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;

 private:
  VirtualDisplay display_;
};

// Runs xdotool on the server named in DISPLAY; a program that cannot be started or exits with
// an error fails the test.
void xdotool(const std::vector<std::string>& arguments);
// A click of the left mouse button at a point of the screen.
void click_at(int x, int y);
// The ids of the shown windows titled exactly `title`, in the server's order.
std::vector<std::string> shown_window_ids(const std::string& title);

class ScreenWindow {
 public:
  // Waits until a window titled exactly `title` is shown. The failure names the title and the
  // titles of the windows that are shown.
  static ::testing::AssertionResult find(const std::string& title, ScreenWindow& found,
                                         std::chrono::milliseconds limit = kWaitLimit);

  const std::string& id() const { return id_; }
  // Clicks into the window, away from its buttons (which gives it the keyboard), and presses
  // `key`, an xdotool key name ("y", "Escape", "Return").
  ::testing::AssertionResult press(const std::string& key) const;
  // Until the window is no longer shown (a later window that got the same id is another).
  ::testing::AssertionResult closes(std::chrono::milliseconds limit = kWaitLimit) const;
  // Whether this window is still shown.
  bool shown() const;
  // Saves the window as the screen shows it, as a PNG file.
  ::testing::AssertionResult save_picture(const std::filesystem::path& file) const;

 private:
  std::string id_;
  std::string mark_;  // the class name it was marked with when found
};

// Answers every window shown on the server with Escape (a box's No or Cancel, a dialog's
// Cancel), again and again until `returned()` holds or `limit` has passed; whether it held.
// For a test on its way out: no call of the library may stay waiting for a user.
bool answer_shown_windows_until(const std::function<bool()>& returned, std::chrono::milliseconds limit = kWaitLimit);

// A call of the library under test that waits for the user in a window (a question box, a
// modal dialog), run on a thread of its own while the test answers the window. However the
// test leaves (an assertion failed before it answered), the call is not left waiting: the
// windows still shown are answered with Escape until it returns, and a call that does not
// return even then ends the program saying what it waited for.
template <class T>
class CallWaitingForUser {
 public:
  CallWaitingForUser(std::string what, std::function<T()> call) : what_(std::move(what)) {
    std::packaged_task<T()> task(std::move(call));
    returned_ = task.get_future();
    thread_ = std::thread(std::move(task));
  }
  CallWaitingForUser(const CallWaitingForUser&) = delete;
  CallWaitingForUser& operator=(const CallWaitingForUser&) = delete;
  ~CallWaitingForUser() {
    if (!thread_.joinable()) return;
    if (!answer_shown_windows_until([this] { return has_returned(); }))
      abort_hung(what_ + " (its windows were answered with Escape)");
    thread_.join();
  }

  bool has_returned() const { return returned_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

  // The call's result once it returned. A call still waiting at the deadline fails the test;
  // its windows are then answered with Escape so that it returns.
  T result(std::chrono::milliseconds limit = kWaitLimit) {
    if (returned_.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << "waited " << limit.count() << " ms for " << what_ << " to return; its windows are answered with Escape";
      if (!answer_shown_windows_until([this] { return has_returned(); }))
        abort_hung(what_ + " (its windows were answered with Escape)");
    }
    thread_.join();
    return returned_.get();
  }

 private:
  std::string what_;
  std::future<T> returned_;
  std::thread thread_;
};

}  // namespace wek::testsupport
