// The writer thread: entries travel through the module's slot and reach the file in blocks.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "modlog_fixture.h"
#include "wek/testsupport/bounded_wait.h"

namespace wek::legacylog::testing {
namespace {

class LegacylogThread : public ModlogTest {
 protected:
  // Everything after the session lines.
  std::string entries() const {
    const std::string t = text("m_a.log");
    auto end = t.find("\r\n\r\n");
    // Gives an empty text when the blank line that ends the session lines is missing.
    return end == std::string::npos ? std::string() : t.substr(end + 4);
  }
};

TEST_F(LegacylogThread, SessionLinesSayLoggingRunsInAThread) {
  put("m.ini", "usethread=1");
  put("m_a.log", "");
  modlog_open("m", "h", 0);
  modlog_close(0);
  // usethread=1 adds the "Logging runs in a thread!" line between the header text and the product
  // line.
  EXPECT_EQ(text("m_a.log"),
            "h\r\nLogging runs in a thread!\r\n"
            "Dravenlok WEK GmbH | m dll V2.5.0.9 (64bit) / 25.12.2026 / 09:30:15\r\n\r\n");

  // Once on, thread mode stays on for the process.
  put("m.ini", "usethread=0");
  put("m.log", "");
  std::filesystem::remove(file("m_a.log"));
  modlog_open("m", nullptr, 0);
  modlog_close(0);
  // This open has usethread=0 and no header text, yet it still writes the thread line after the
  // two tilde rows.
  EXPECT_EQ(text("m.log"), kTildes + kTildes + "Logging runs in a thread!\r\n" +
                               "Dravenlok WEK GmbH | m dll V2.5.0.9 (64bit) / 25.12.2026\r\n\r\n");
}

TEST_F(LegacylogThread, EntriesArriveInOrder) {
  for (const char* flush : {"flush=0", "flush=1"}) {
    put("m.ini", std::string("usethread=1\r\n") + flush);
    put("m_a.log", "");
    modlog_open("m", "h", 0);
    std::string expected;
    for (int i = 0; i < 300; ++i) {
      const std::string line = "entry " + std::to_string(i);
      // Odd entries use code 0x1234 and gain the stamp and ERROR lines, while even entries use
      // 0xFFFFFFFF and are written bare. Both flush modes must give the same order.
      modlog_write(i % 2 ? 0x1234 : 0xFFFFFFFF, line.c_str(), 0);
      expected += (i % 2 ? "09:30:15.123 25.12.2026\r\nERROR 1234:\r\n" : "") + line + "\r\n";
    }
    // The file is read right after the close, so the close must write everything still queued.
    modlog_close(0);
    EXPECT_EQ(entries(), expected) << flush;
  }
}

TEST_F(LegacylogThread, EntriesOfConcurrentWritersStayWholeAndInOrder) {
  put("m.ini", "usethread=1");
  put("m_a.log", "");
  modlog_open("m", "h", 0);
  constexpr int kThreads = 4, kEach = 100;
  std::vector<wek::testsupport::BoundedThread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back("writer " + std::to_string(t) + " to end", [t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string text = std::to_string(t) + ":" + std::to_string(i);
        modlog_write(0x1234, text.c_str(), 0);
      }
    });
  for (auto& th : threads) th.join();
  modlog_close(0);

  const std::string entry_head = "09:30:15.123 25.12.2026\r\nERROR 1234:\r\n";
  const std::string all = entries();
  std::vector<int> next(kThreads, 0);
  std::size_t pos = 0;
  int count = 0;
  // The file is read entry by entry. Each entry must start with the stamp and ERROR lines, and its
  // text must be that thread's next number, so no entry is split, merged or reordered within its
  // thread.
  while (pos < all.size()) {
    ASSERT_EQ(all.compare(pos, entry_head.size(), entry_head), 0) << "at " << pos;
    pos += entry_head.size();
    auto end = all.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    const std::string text = all.substr(pos, end - pos);
    const int t = text[0] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << text;
    EXPECT_EQ(text.substr(2), std::to_string(next[t]));
    ++next[t];
    ++count;
    pos = end + 2;
  }
  EXPECT_EQ(count, kThreads * kEach);
}

TEST_F(LegacylogThread, MessagesLongerThan1000BytesSurviveClose) {
  for (int terminate : {0, 1}) {
    put("m.ini", "usethread=1");
    put("m_a.log", "");
    modlog_open("m", "h", 0);
    modlog_start_thread();
    std::string expected;
    for (char c : std::string("abcdefgh")) {
      // The sizes are 1000, 1400, 1800, then 4096 for 'd', then 2600 up to 3800. Every one is
      // longer than 1000 bytes.
      const std::string text(c == 'd' ? 4096 : 1000 + 400 * (c - 'a'), c);
      modlog_write(0xFFFFFFFF, text.c_str(), 0);
      expected += text + "\r\n";
    }
    // With close argument 0 or 1, all eight entries must still reach the file.
    modlog_close(terminate);
    EXPECT_EQ(entries(), expected) << "terminate " << terminate;
  }
}

TEST_F(LegacylogThread, FlushWritesTheBlockAndStopGoesBackToTheFile) {
  put("m.ini", "usethread=1");
  put("m_a.log", "");
  modlog_open("m", "h", 0);
  modlog_start_thread();
  modlog_write(0xFFFFFFFF, "one", 0);
  modlog_flush();
  // The writer appends on its own thread.
  EXPECT_TRUE(wek::testsupport::eventually([&] { return entries() == "one\r\n"; },
                                           "the flushed entry \"one\" in the file",
                                           [&] { return "\"" + entries() + "\""; }));

  modlog_write(0xFFFFFFFF, "two", 0);
  modlog_stop_thread();  // writes what the thread holds
  // The stop writes "two" before it returns, so the file can be checked at once without waiting.
  EXPECT_EQ(entries(), "one\r\ntwo\r\n");
  modlog_write(0xFFFFFFFF, "three", 0);  // to the file, and starts the thread again
  modlog_write(0xFFFFFFFF, "four", 0);   // through the thread
  modlog_close(0);
  EXPECT_EQ(entries(), "one\r\ntwo\r\nthree\r\nfour\r\n");
}

TEST_F(LegacylogThread, WriterThatCannotAppendSwitchesLoggingOff) {
  put("m.ini", "usethread=1");
  put("m_a.log", "");
  modlog_open("m", "h", 0);
  modlog_start_thread();
  modlog_write(0xFFFFFFFF, "lost", 0);
  std::filesystem::remove(file("m_a.log"));
  modlog_stop_thread();  // the last block finds no file
  // The writer found no file, and logging stays off, so the file put back later receives nothing.
  EXPECT_FALSE(has("m_a.log"));
  put("m_a.log", "");
  modlog_write(0xFFFFFFFF, "after", 0);
  modlog_close(0);
  EXPECT_EQ(text("m_a.log"), "");
}

TEST_F(LegacylogThread, ThreadControlsDoNothingWithoutThreadMode) {
  put("m_a.log", "");
  modlog_open("m", "h", 0);
  modlog_start_thread();
  modlog_flush();
  modlog_write(0xFFFFFFFF, "direct", 0);
  // Without usethread, start, flush and stop have no effect, and the entry is already in the file
  // when the write returns.
  EXPECT_EQ(entries(), "direct\r\n");  // written at once, no thread in between
  modlog_stop_thread();
  modlog_close(0);
  EXPECT_EQ(entries(), "direct\r\n");
}

}  // namespace
}  // namespace wek::legacylog::testing
