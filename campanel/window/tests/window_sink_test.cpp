// Callers' windows as sinks: a message posted to a sink arrives with its numbers, a sink that
// is gone (or never was) is refused, and a handle is never given out again.
#include "wek/platform/window_sink.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <vector>

#include "gui_fixture.h"
#include "window/message_window.h"
#include "wek/platform/window_sink_qt.h"

namespace wek::win {
namespace {

using platform::create_window_sink;
using platform::destroy_window_sink;
using platform::is_window_sink;
using platform::post_to_window_sink;
using test::on_gui;

// What reached a receiver, and whether it arrived on the GUI thread.
struct Received {
  std::uint32_t message;
  WPARAM wparam;
  LPARAM lparam;
  bool on_gui_thread;
};

// A host's window object that records what reaches it.
class Receiver : public QObject {
 public:
  // Handles only window message events and records them; every other event goes on to QObject.
  bool event(QEvent* e) override {
    if (e->type() != platform::WindowMessageEvent::event_type()) return QObject::event(e);
    auto* m = static_cast<platform::WindowMessageEvent*>(e);
    got.push_back({m->message, m->wparam, m->lparam, GuiThread::instance().is_current()});
    return true;
  }
  std::vector<Received> got;
};

TEST(WindowSink, QtSinkReceivesPostedMessagesWithTheirNumbersOnItsOwnThread) {
  Receiver* receiver = nullptr;
  HANDLE sink = nullptr;
  on_gui([&] {
    receiver = new Receiver;
    sink = platform::create_qt_window_sink(receiver);
  });
  ASSERT_TRUE(is_window_sink(sink));
  // Posted from the test thread. The numbers must arrive unchanged: the wparam of 0xDEADBEEF and
  // the lparam of -1 included.
  EXPECT_TRUE(post_to_window_sink(sink, 0x8123, 0xDEADBEEF, -1));
  EXPECT_TRUE(post_to_window_sink(sink, 0x8124, 7, 0x0203));
  on_gui([&] {
    ASSERT_TRUE(test::pump_until([&] { return receiver->got.size() >= 2; }))
        << "waited for the two posted messages; the sink got " << receiver->got.size();
    EXPECT_EQ(receiver->got.size(), 2u);
    EXPECT_EQ(receiver->got[0].message, 0x8123u);
    EXPECT_EQ(receiver->got[0].wparam, 0xDEADBEEFu);
    EXPECT_EQ(receiver->got[0].lparam, -1);
    EXPECT_EQ(receiver->got[1].message, 0x8124u);
    EXPECT_EQ(receiver->got[1].lparam, 0x0203);
    EXPECT_TRUE(receiver->got[0].on_gui_thread);
  });

  // The window goes away: its sink with it.
  QPointer<Receiver> watch;
  // Deleting the receiver must end its sink. The QPointer, checked in a later on_gui call, shows
  // the object is gone.
  on_gui([&] {
    watch = receiver;
    dispose(receiver);
  });
  on_gui([&] { EXPECT_TRUE(watch.isNull()); });
  EXPECT_FALSE(is_window_sink(sink));
  EXPECT_FALSE(post_to_window_sink(sink, 0x8123, 0, 0));
}

// Callback for callback sinks; it always records on_gui_thread as false because it makes no thread
// check.
void count_message(void* context, std::uint32_t message, WPARAM wparam, LPARAM lparam) {
  auto* got = static_cast<std::vector<Received>*>(context);
  got->push_back({message, wparam, lparam, false});
}

TEST(WindowSink, CallbackSinkIsCalledWithTheNumbersUntilItIsDestroyed) {
  std::vector<Received> got;
  HANDLE sink = create_window_sink(&count_message, &got);
  ASSERT_NE(sink, nullptr);
  EXPECT_TRUE(post_to_window_sink(sink, 0x8001, 1004, 1));
  // A callback sink runs within post_to_window_sink, so the message is already recorded when the
  // post returns.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, 0x8001u);
  EXPECT_EQ(got[0].wparam, 1004u);
  EXPECT_EQ(got[0].lparam, 1);

  destroy_window_sink(sink);
  EXPECT_FALSE(post_to_window_sink(sink, 0x8001, 0, 0));
  EXPECT_EQ(got.size(), 1u);
  // A second destroy of the same handle is allowed and does nothing visible.
  destroy_window_sink(sink);  // a second destroy is harmless

  // A new sink never takes the old handle.
  HANDLE next = create_window_sink(&count_message, &got);
  EXPECT_NE(next, sink);
  destroy_window_sink(next);
}

TEST(WindowSink, WhatWasNeverASinkIsRefused) {
  int variable = 0;
  // A null handle, the address of an ordinary variable and a small integer are all refused.
  // Creating a sink without a callback gives null.
  for (HANDLE h : {static_cast<HANDLE>(nullptr), static_cast<HANDLE>(&variable),
                   reinterpret_cast<HANDLE>(std::uintptr_t{0x13})}) {
    EXPECT_FALSE(is_window_sink(h));
    EXPECT_FALSE(post_to_window_sink(h, 0x8001, 0, 0));
  }
  EXPECT_EQ(create_window_sink(nullptr, &variable), nullptr);
}

// The context is the variable that holds the sink's handle.
void destroy_self(void* context, std::uint32_t, WPARAM, LPARAM) {
  destroy_window_sink(*static_cast<HANDLE*>(context));
}

TEST(WindowSink, CallbackMayDestroyItsOwnSink) {
  HANDLE sink = nullptr;
  // `sink` is assigned before the post, so the callback reads the real handle. The post still
  // reports success although the callback ended the sink.
  sink = create_window_sink(&destroy_self, &sink);
  EXPECT_TRUE(post_to_window_sink(sink, 1, 0, 0));
  EXPECT_FALSE(is_window_sink(sink));
}

}  // namespace
}  // namespace wek::win
