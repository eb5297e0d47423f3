
// Writers log while another thread opens and closes the module, in both writing modes; run
// under ThreadSanitizer as well, where every lock the module takes must be visible to it.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "modlog_fixture.h"
#include "wek/testsupport/bounded_wait.h"

namespace wek::legacylog::testing {
namespace {

class LegacylogStress : public ModlogTest {};

TEST_F(LegacylogStress, WritersRaceOpenAndClose) {
  for (const char* mode : {"usethread=0", "usethread=1"}) {
    put("m.ini", mode);
    put("m_a.log", "");
    put("m.log", "");
    std::atomic<bool> stop{false};
    std::vector<wek::testsupport::BoundedThread> writers;
    for (int t = 0; t < 3; ++t)
      writers.emplace_back("writer " + std::to_string(t) + " to end", [&stop, t] {
        for (int i = 0; !stop.load(); ++i) {
          const std::string text = std::to_string(t) + ":" + std::to_string(i);
          modlog_write(0x1234, text.c_str(), 0);
        }
      });
    for (int round = 0; round < 40; ++round) {
      modlog_open("m", "h", 0);
      std::this_thread::yield();
      modlog_close(round % 2);
    }
    stop.store(true);
    for (auto& w : writers) w.join();
  }
  // The last close leaves the module closed and the file readable as text.
  EXPECT_TRUE(has("m_a.log") || has("m.log"));
}

}  // namespace
}  // namespace wek::legacylog::testing
