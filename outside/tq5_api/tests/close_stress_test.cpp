// One simulated camera opened and closed again and again by one thread while others use it
// (stress_workers.h).
#include "sim_fixture.h"
#include "stress_workers.h"

using namespace tq5test;
using namespace tq5test::stress;

class Tq5CloseStressTest : public SimTest {
 protected:
  template <class Open>
  void open_close_against(std::initializer_list<void (*)(SharedHandle&)> workers, Open open_camera) {
    WEK_Sim_SetManualClock(0, 0);  // the camera's own thread makes images meanwhile
    stress::open_close_against(workers, open_camera);
  }
};

TEST_F(Tq5CloseStressTest, OpenCloseAgainstSettersAndBuffers) {
  open_close_against({setters_and_getters, setters_and_getters, caller_buffers, caller_buffers,
                      library_buffers},
                     [this] {
                       HANDLE cam = open(WEK_INTERFACE_GIGE);
                       EXPECT_EQ(WEK_SetROI(cam, 1, 1, 64, 16), 0u);
                       return cam;
                     });
}

// The camera RAM camera, recording into its RAM, against read-backs.
TEST_F(Tq5CloseStressTest, OpenCloseAgainstReadBacks) {
  open_close_against({read_backs, read_backs, setters_and_getters}, [this] { return ram_camera(); });
}

// Two threads close the same handle while a third cancels: exactly one close succeeds.
TEST_F(Tq5CloseStressTest, ConcurrentClosesOfOneHandle) {
  for (int round = 0; round < 50; ++round) {
    HANDLE cam = open(WEK_INTERFACE_GIGE);
    std::atomic<int> closed{0};
    std::vector<wek::testsupport::BoundedThread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back("a concurrent WEK_CloseCamera", [&] {
        std::uint32_t r = WEK_CloseCamera(cam);
        if (r == 0) ++closed;
        EXPECT_TRUE(ok_or_closed(r));
      });
    }
    threads.emplace_back("a WEK_CancelImages during the closes",
                         [&] { EXPECT_TRUE(ok_or_closed(WEK_CancelImages(cam))); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(closed.load(), 1);
  }
}
