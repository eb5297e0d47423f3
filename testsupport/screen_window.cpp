#include "wek/testsupport/screen_window.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "wek/testsupport/tool_run.h"

namespace wek::testsupport {
namespace {

ToolOutput run_xdotool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "xdotool");
  return runTool(arguments, ErrorOutput::separate);
}

// xdotool matches titles with an extended regular expression.
std::string exactly(const std::string& title) {
  std::string pattern = "^";
  for (char c : title) {
    if (std::string_view(".[]{}()\\*+?^$|").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

// The ids of the shown windows titled `title` (any title for an empty one), one a line.
std::string shown_windows(const std::string& title) {
  const ToolOutput run = run_xdotool({"search", "--onlyvisible", "--name", title.empty() ? "." : exactly(title)});
  return run.exitCode == 0 ? run.out : std::string();
}

std::string shown_titles() {
  std::istringstream ids(shown_windows(""));
  std::string titles, id;
  while (std::getline(ids, id)) {
    const ToolOutput name = run_xdotool({"getwindowname", id});
    titles += " \"" + name.out.substr(0, name.out.find('\n')) + "\"";
  }
  return titles.empty() ? " none" : titles;
}

::testing::AssertionResult failed(const std::string& what, const ToolOutput& run) {
  if (!run.started) return ::testing::AssertionFailure() << what << ": the program cannot be started";
  return ::testing::AssertionFailure() << what << ": exit " << run.exitCode << ", " << run.out << run.err;
}

}  // namespace

void xdotool(const std::vector<std::string>& arguments) {
  const ToolOutput run = run_xdotool(arguments);
  ASSERT_TRUE(run.started) << "xdotool cannot be started (package xdotool)";
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
}

void click_at(int x, int y) {
  // No --sync: with the pointer already there no motion comes, and xdotool would wait for one
  // (some 15 s) before it clicks. The server takes the move and the click in order anyway.
  xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

std::vector<std::string> shown_window_ids(const std::string& title) {
  std::istringstream lines(shown_windows(title));
  std::vector<std::string> ids;
  for (std::string id; std::getline(lines, id);) {
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

void DisplayEnvironment::SetUp() {
  ASSERT_FALSE(display_.name().empty()) << display_.error();
  setenv("DISPLAY", display_.name().c_str(), 1);
  // No session bus belongs to this display: Qt's accessibility bridge stays off.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

::testing::AssertionResult ScreenWindow::find(const std::string& title, ScreenWindow& found,
                                              std::chrono::milliseconds limit) {
  if (!run_xdotool({"version"}).started) return ::testing::AssertionFailure() << "xdotool cannot be started (package xdotool)";
  // The server hands a window id out again once its client has gone, and a library ends its
  // GUI application after each box: the next box may come with the id of the one before. A
  // class name of our own marks the window found, so that its successor is not taken for it.
  static std::atomic<int> serial{0};
  const std::string mark = "wek-test-window-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  const auto marked = [&] {
    const std::vector<std::string> ids = shown_window_ids(title);
    if (ids.empty()) return false;
    if (run_xdotool({"set_window", "--classname", mark, ids.front()}).exitCode != 0) return false;
    found.id_ = ids.front();
    found.mark_ = mark;
    return true;
  };
  if (!wait_until(marked, limit, std::chrono::milliseconds(20))) {
    return ::testing::AssertionFailure() << "waited " << limit.count() << " ms for a window titled \"" << title
                                         << "\"; shown:" << shown_titles();
  }
  return ::testing::AssertionSuccess();
}

bool ScreenWindow::shown() const {
  const ToolOutput run = run_xdotool({"search", "--onlyvisible", "--classname", "^" + mark_ + "$"});
  return run.exitCode == 0 && run.out.find(id_) != std::string::npos;
}

::testing::AssertionResult ScreenWindow::press(const std::string& key) const {
  if (!shown()) return ::testing::AssertionFailure() << "window " << id_ << " closed before the key " << key;
  // No --sync: a pointer already where it is sent (the box before this one stood there) makes
  // no motion, and xdotool would wait for one. The server takes the move and the click in order.
  const ToolOutput click = run_xdotool({"mousemove", "--window", id_, "4", "4", "click", "1"});
  if (click.exitCode != 0) return failed("click into window " + id_, click);
  // The window takes the keyboard once it has the focus; a key sent before would go nowhere.
  const ToolOutput focus = run_xdotool({"windowfocus", "--sync", id_});
  if (focus.exitCode != 0) return failed("focus on window " + id_, focus);
  const ToolOutput typed = run_xdotool({"key", "--clearmodifiers", key});
  if (typed.exitCode != 0) return failed("key " + key, typed);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ScreenWindow::closes(std::chrono::milliseconds limit) const {
  if (wait_until([&] { return !shown(); }, limit, std::chrono::milliseconds(20))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "waited " << limit.count() << " ms for window " << id_ << " to close";
}

bool answer_shown_windows_until(const std::function<bool()>& returned, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!returned()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    // Sent to each window itself: a window that has not got the keyboard yet takes it too.
    for (const std::string& id : shown_window_ids("")) run_xdotool({"key", "--window", id, "Escape"});
    wait_until(returned, std::min(std::chrono::duration_cast<std::chrono::milliseconds>(end - now),
                                  std::chrono::milliseconds(1000)),
               std::chrono::milliseconds(20));
  }
  return true;
}

::testing::AssertionResult ScreenWindow::save_picture(const std::filesystem::path& file) const {
  const ToolOutput run = runTool({"import", "-window", id_, file.string()}, ErrorOutput::separate);
  if (run.exitCode != 0) return failed("import (package imagemagick) of window " + id_, run);
  return ::testing::AssertionSuccess();
}

}  // namespace wek::testsupport
