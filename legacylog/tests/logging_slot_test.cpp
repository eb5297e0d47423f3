// The in-process mailslot that carries entries to the writer thread.
#include "logging_slot.h"

#include <gtest/gtest.h>

#include "wek/testsupport/bounded_wait.h"

#include <string>
#include <thread>
#include <vector>

namespace wek::legacylog {
namespace {

TEST(LegacylogSlot, NameFollowsTheModule) {
  // The slot name is the module name after the prefix "loggingslot_".
  EXPECT_EQ(LoggingSlot::name_for("wek_develop"), "loggingslot_wek_develop");
}

TEST(LegacylogSlot, OneServerPerNameAndClientsNeedAServer) {
  // A client cannot open before any server holds the name. A second server for a held name is
  // refused. Destroying the server releases the name, so clients fail again and a new server
  // succeeds.
  EXPECT_EQ(LoggingSlot::open_client("loggingslot_t1"), nullptr);
  auto server = LoggingSlot::open_server("loggingslot_t1");
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(LoggingSlot::open_server("loggingslot_t1"), nullptr);
  EXPECT_NE(LoggingSlot::open_client("loggingslot_t1"), nullptr);
  server.reset();
  EXPECT_EQ(LoggingSlot::open_client("loggingslot_t1"), nullptr);
  EXPECT_NE(LoggingSlot::open_server("loggingslot_t1"), nullptr);  // the name is free again
}

TEST(LegacylogSlot, WholeMessagesInOrderUpToTheMaximum) {
  // The second argument caps a message at 8 bytes. Exactly 8 bytes is accepted, 9 is refused
  // rather than cut, and an empty message still counts as one waiting message.
  auto server = LoggingSlot::open_server("loggingslot_t2", 8);
  auto client = LoggingSlot::open_client("loggingslot_t2");
  ASSERT_TRUE(server && client);
  EXPECT_TRUE(client->write("one"));
  EXPECT_TRUE(client->write(""));
  EXPECT_TRUE(client->write("12345678"));
  EXPECT_FALSE(client->write("123456789"));
  EXPECT_EQ(server->waiting(), 3u);
  // read_all drains every waiting message at once, in sending order, which leaves waiting() at 0
  // and a second read empty.
  auto messages = server->read_all();
  EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.end()),
            (std::vector<std::string>{"one", "", "12345678"}));
  EXPECT_EQ(server->waiting(), 0u);
  EXPECT_TRUE(server->read_all().empty());
}

TEST(LegacylogSlot, WritesFailOnceTheServerIsClosed) {
  auto server = LoggingSlot::open_server("loggingslot_t3");
  auto client = LoggingSlot::open_client("loggingslot_t3");
  ASSERT_TRUE(server && client);
  server.reset();
  EXPECT_FALSE(client->write("late"));
  // A new server of the same name is not reached by the old client.
  auto again = LoggingSlot::open_server("loggingslot_t3");
  EXPECT_FALSE(client->write("late"));
  // The new server holds nothing, so the failed write was not kept for it.
  EXPECT_EQ(again->waiting(), 0u);
}

TEST(LegacylogSlot, ConcurrentWritersLoseNothing) {
  auto server = LoggingSlot::open_server("loggingslot_t4");
  ASSERT_TRUE(server);
  constexpr int kThreads = 4, kEach = 500;
  std::vector<wek::testsupport::BoundedThread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back("writer " + std::to_string(t) + " to end", [t] {
      // Each writer thread opens its own client on the shared name.
      auto client = LoggingSlot::open_client("loggingslot_t4");
      for (int i = 0; i < kEach; ++i) client->write(std::to_string(t) + ":" + std::to_string(i));
    });
  std::size_t total = 0;
  std::vector<int> next(kThreads, 0);
  // take drains the slot and checks that each thread's messages arrive in that thread's sending
  // order. The thread index is read from the first character alone, which holds only while
  // kThreads stays below 10.
  auto take = [&] {
    for (const std::string& m : server->read_all()) {
      int t = m[0] - '0';
      EXPECT_EQ(m.substr(2), std::to_string(next[t]));
      ++next[t];
      ++total;
    }
  };
  // Draining between joins keeps reading while writers are still sending, and the last take
  // collects whatever arrived after the final join.
  for (auto& th : threads) {
    take();
    th.join();
  }
  take();
  // 4 threads times 500 messages is 2000, so no message was dropped.
  EXPECT_EQ(total, std::size_t{kThreads * kEach});
}

}  // namespace
}  // namespace wek::legacylog
