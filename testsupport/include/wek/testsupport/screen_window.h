// A top-level window on the X server named in DISPLAY (a VirtualDisplay of the test's own),
// found by its title and driven as a user drives it: real pointer and key events (xdotool),
// and a picture of it as the screen shows it (ImageMagick's import).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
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
  // Until the window is no longer shown.
  ::testing::AssertionResult closes(std::chrono::milliseconds limit = kWaitLimit) const;
  // Saves the window as the screen shows it, as a PNG file.
  ::testing::AssertionResult save_picture(const std::filesystem::path& file) const;

 private:
  std::string id_;
};

}  // namespace wek::testsupport
