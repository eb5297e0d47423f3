// The library's own GUI thread: work posted from other threads runs there in order, a send
// from the GUI thread itself runs inline, and a send that times out against a blocked GUI
// thread returns empty-handed while the work, when it runs later, writes only its own reply.
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "gui_fixture.h"

namespace wek::win {
namespace {

using namespace std::chrono_literals;
using test::on_gui;

GuiThread& gui() { return GuiThread::instance(); }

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
  std::optional<std::string> answer = gui().send<std::string>([] { return std::string("gui"); }, 60s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, "gui");
}

TEST(GuiThread, SendOnTheGuiThreadRunsInlineInsteadOfWaitingForItself) {
  std::optional<int> inner;
  on_gui([&] { inner = gui().send<int>([] { return 5; }, 0ms); });
  EXPECT_EQ(inner, 5);
}

TEST(GuiThread, SendTimesOutAgainstABlockedGuiThreadAndTheLateWorkWritesOnlyItsReply) {
  std::promise<void> blocked, release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(gui().post([&blocked, released] {
    blocked.set_value();
    released.wait();
  }));
  blocked.get_future().wait();

  auto ran = std::make_shared<std::atomic<bool>>(false);
  const std::optional<int> answer = gui().send<int>([ran] {
    ran->store(true);
    return 42;
  }, 20ms);
  EXPECT_FALSE(answer.has_value());
  EXPECT_FALSE(ran->load());

  release.set_value();
  on_gui([] {});  // the queue is drained: the late work has run
  EXPECT_TRUE(ran->load());
  EXPECT_FALSE(answer.has_value());
}

TEST(GuiThread, SendsFromManyThreadsEachGetTheirOwnAnswer) {
  std::vector<std::thread> threads;
  std::vector<int> answers(8, -1);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&answers, t] { answers[t] = gui().send<int>([t] { return t * 10; }, 60s).value_or(-2); });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(answers[t], t * 10);
}

}  // namespace
}  // namespace wek::win
