// The library's own GUI thread: work posted from other threads runs there in order, a send
// from the GUI thread itself runs inline, and a send that times out against a blocked GUI
// thread returns empty-handed while the work, when it runs later, writes only its own reply.
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "api/gui_call.h"
#include "gui_fixture.h"

namespace wek::win {
namespace {

using namespace std::chrono_literals;
using test::on_gui;
using testsupport::kWaitLimit;

GuiThread& gui() { return GuiThread::instance(); }

// Holds the GUI thread busy from construction until release(), which returns once the work
// queued meanwhile has run.
class BlockedGui {
 public:
  BlockedGui() {
    std::promise<void> blocked;
    EXPECT_TRUE(gui().post([&blocked, released = released_] {
      blocked.set_value();
      if (released.wait_for(kWaitLimit) != std::future_status::ready)
        testsupport::abort_hung("the test to release the GUI thread it holds busy");
    }));
    auto is_blocked = blocked.get_future();
    testsupport::get_within(is_blocked, "the GUI thread to run the work that holds it busy");
  }
  ~BlockedGui() { release(); }
  void release() {
    if (done_) return;
    done_ = true;
    release_.set_value();
    on_gui([] {});
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  bool done_ = false;
};

TEST(GuiThread, PostedWorkRunsOnTheGuiThreadInOrder) {
  EXPECT_FALSE(gui().is_current());
  std::vector<int> order;
  std::vector<bool> current;
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(gui().post([&, i] {
      order.push_back(i);
      current.push_back(gui().is_current());
    }));
  }
  on_gui([] {});
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(current, (std::vector<bool>{true, true, true}));
}

TEST(GuiThread, SendReturnsTheResultToAnotherThread) {
  std::optional<std::string> answer = gui().send<std::string>([] { return std::string("gui"); }, kWaitLimit);
  ASSERT_TRUE(answer.has_value()) << "waited " << kWaitLimit.count() << " ms for the GUI thread's answer";
  EXPECT_EQ(*answer, "gui");
}

TEST(GuiThread, SendOnTheGuiThreadRunsInlineInsteadOfWaitingForItself) {
  std::optional<int> inner;
  on_gui([&] { inner = gui().send<int>([] { return 5; }, 0ms); });
  EXPECT_EQ(inner, 5);
}

TEST(GuiThread, SendTimesOutAgainstABlockedGuiThreadAndTheLateWorkWritesOnlyItsReply) {
  BlockedGui gui_blocked;

  auto ran = std::make_shared<std::atomic<bool>>(false);
  const std::optional<int> answer = gui().send<int>([ran] {
    ran->store(true);
    return 42;
  }, 20ms);
  EXPECT_FALSE(answer.has_value());
  EXPECT_FALSE(ran->load());

  gui_blocked.release();  // the queue is drained: the late work has run
  EXPECT_TRUE(ran->load());
  EXPECT_FALSE(answer.has_value());
}

// An export's call that times out returns the time-out code, and the answer that comes later
// never reaches the caller's memory.
TEST(GuiThread, ExportCallTimesOutWithItsCodeAndNeverWritesTheCallersAnswerLate) {
  BlockedGui gui_blocked;

  auto ran = std::make_shared<std::atomic<bool>>(false);
  std::uint32_t status = 0xC0FFEE;
  EXPECT_EQ(campanel::call_on_gui<std::uint32_t>([ran] {
    ran->store(true);
    return 0x10005u;
  }, 20ms, &status), campanel::WEK_ERROR_DLG_TIMEOUT);
  gui_blocked.release();
  EXPECT_TRUE(ran->load());
  EXPECT_EQ(status, 0xC0FFEEu);

  EXPECT_EQ(campanel::call_on_gui<std::uint32_t>([] { return 0x10005u; }, kWaitLimit, &status), 0u)
      << "waited " << kWaitLimit.count() << " ms for the call on the GUI thread";
  EXPECT_EQ(status, 0x10005u);
}

TEST(GuiThread, SendsFromManyThreadsEachGetTheirOwnAnswer) {
  std::vector<testsupport::BoundedThread> threads;
  std::vector<int> answers(8, -1);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back("a thread's send to the GUI thread", [&answers, t] {
      answers[t] = gui().send<int>([t] { return t * 10; }, kWaitLimit).value_or(-2);
    });
  }
  for (auto& th : threads) th.join();
  // -2: no answer within the deadline.
  for (int t = 0; t < 8; ++t) EXPECT_EQ(answers[t], t * 10) << "thread " << t;
}

}  // namespace
}  // namespace wek::win
