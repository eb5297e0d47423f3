// Open and close of a camera while other threads use it: the built driver, loaded by file
// name, over the simulated producer. Three threads send telegrams that read the camera's
// features, one waits for images and one asks the small queries, all with whatever handle
// is current, while the main
// thread opens and closes the camera again and again. Every call either works on an open
// camera or is refused; a close wakes a waiting image call instead of waiting it out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "wek/ifdrv/driver_harness.h"
#include "wek/platform/event.h"
#include "sim_producer.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

using wek::ifdrv::testing::DriverHarness;
using gcbridge::testing::SimProducer;

namespace {

constexpr std::uint32_t kSerial = 1001;
constexpr std::uint32_t kWidth = 64, kHeight = 32;
constexpr std::uint32_t kNoDriver = 0x80362006;
constexpr std::uint32_t kCancelled = 0x80362010;
constexpr std::uint32_t kImageTimeout = 0xA0322005;
constexpr int kCycles = 15;
constexpr int kCallsPerCycle = 4;  // each worker's calls on every open before it is closed

// The producer's pattern: each pixel x + y above the first one (12 bits).
bool holdsOneImage(const std::vector<std::uint8_t>& image) {
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    std::uint16_t v;
    std::memcpy(&v, image.data() + 2 * (y * kWidth + x), 2);
    return v;
  };
  for (std::uint32_t y = 0; y < kHeight; y += 3)
    for (std::uint32_t x = 0; x < kWidth; x += 5)
      if (pixel(x, y) != ((pixel(0, 0) + x + y) & 0xFFF)) return false;
  return true;
}

std::vector<std::uint8_t> telegram(std::uint16_t code) {
  std::vector<std::uint8_t> t = {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8), 5, 0};
  std::uint8_t sum = 0;
  for (auto b : t) sum = static_cast<std::uint8_t>(sum + b);
  t.push_back(sum);
  return t;
}

// What the workers saw that they should not have.
class Findings {
 public:
  void unexpected(const char* what, std::uint32_t result) {
    std::lock_guard<std::mutex> guard(lock_);
    seen_.insert(std::string(what) + " " + std::to_string(result));
  }
  std::string list() {
    std::lock_guard<std::mutex> guard(lock_);
    std::string text;
    for (const auto& s : seen_) text += s + "; ";
    return text;
  }

 private:
  std::mutex lock_;
  std::set<std::string> seen_;
};

class GcbridgeStress : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver.load(wek::testsupport::bin_dir() / "tq5_gcbridge.so")) << driver.error();
    ASSERT_NE(sim.lib, nullptr);
    sim.Reset();
    sim.SetManualMode(kSerial, 0);
    sim.WriteRegister(kSerial, 0x0100, &kWidth, 4);
    sim.WriteRegister(kSerial, 0x0104, &kHeight, 4);
    const double rate = 500.0;
    const std::uint32_t enable = 1;
    sim.WriteRegister(kSerial, 0x0150, &rate, 8);
    sim.WriteRegister(kSerial, 0x0158, &enable, 4);
  }
  void TearDown() override {
    driver.unload();
    sim.Reset();
  }

  wek::testsupport::IsolatedEnvironment env;
  wek::testsupport::ScopedEnv gentlPath{"GENICAM_GENTL64_PATH", wek::testsupport::bin_dir().string()};
  SimProducer& sim = SimProducer::instance();
  DriverHarness driver;
};

TEST_F(GcbridgeStress, CloseWhileTelegramsAndImageWaitsRun) {
  std::atomic<HANDLE> current{nullptr};
  std::atomic<bool> stop{false};
  Findings findings;
  constexpr int kWorkers = 5;  // three telegram threads, the image thread, the query thread
  std::atomic<int> calls[kWorkers] = {};

  std::vector<wek::testsupport::BoundedThread> workers;
  const std::uint16_t codes[3] = {0x0111, 0x0110, 0x0610};  // description, type, temperature
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back("telegram worker " + std::to_string(w) + " to stop", [&, w] {
      auto request = telegram(codes[w]);
      std::uint8_t response[256];
      while (!stop) {
        HANDLE h = current.load();
        if (!h) {
          std::this_thread::yield();
          continue;
        }
        const std::uint32_t r = driver.Control_Command(h, request.data(), static_cast<std::uint32_t>(request.size()),
                                                       response, sizeof response);
        if (r != 0 && r != kNoDriver) findings.unexpected("Control_Command", r);
        ++calls[w];
      }
    });
  }
  workers.emplace_back("the image worker to stop (a close ends its wait)", [&] {
    std::vector<std::uint8_t> image(kWidth * kHeight * 2);
    while (!stop) {
      HANDLE h = current.load();
      if (!h) {
        std::this_thread::yield();
        continue;
      }
      // Long enough that only an image or the close ends the wait.
      const std::uint32_t r = driver.Get_Image_Queued(h, 60000, 0, 0, 0, 0, image.data(),
                                                      static_cast<std::uint32_t>(image.size()));
      if (r != 0 && r != kNoDriver && r != kCancelled) findings.unexpected("Get_Image_Queued", r);
      ++calls[3];
    }
  });
  workers.emplace_back("the query worker to stop", [&] {
    std::uint8_t record[48];
    std::uint32_t value = 0, timeouts[2] = {1000, 60000};
    while (!stop) {
      HANDLE h = current.load();
      if (!h) {
        std::this_thread::yield();
        continue;
      }
      const std::uint32_t results[] = {driver.Get_Generation_Count(h, &value), driver.Get_Pending_Buffer(h, &value),
                                       driver.Get_Image_Transfer_Mode(h, record, sizeof record),
                                       driver.Set_Timeouts(h, timeouts, sizeof timeouts),
                                       driver.Check_Device_Availability(0)};
      for (std::uint32_t r : results)
        if (r != 0 && r != kNoDriver) findings.unexpected("query", r);
      ++calls[4];
    }
  });

  // Whether worker w has made `least` calls since `from`, within the deadline; says which
  // worker fell behind when not.
  auto called = [&](int w, int from, int least, int cycle, const char* when) {
    const auto made = wek::testsupport::eventually(
        [&] { return calls[w].load() - from >= least; },
        "worker " + std::to_string(w) + " to make " + std::to_string(least) + " calls " + when + " in cycle " +
            std::to_string(cycle),
        [&] { return std::to_string(calls[w].load() - from) + " calls"; });
    EXPECT_TRUE(made);
    return static_cast<bool>(made);
  };

  std::uint8_t openStruct[64] = {};
  const char* producer = "wek_simproducer.cti";
  std::memcpy(openStruct + 8, &producer, sizeof producer);
  auto arm = telegram(0x0A14);
  std::uint8_t response[64];
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    HANDLE h = nullptr;
    if (const std::uint32_t r = driver.Open_Cam_Ext(0, &h, openStruct); r != 0) {
      ADD_FAILURE() << "open " << cycle << ": " << r;
      break;
    }
    std::uint8_t size[16] = {};
    std::memcpy(size, &kWidth, 4);
    std::memcpy(size + 4, &kHeight, 4);
    EXPECT_EQ(driver.Set_Image_Parameters(h, size, sizeof size), 0u);
    EXPECT_EQ(driver.Control_Command(h, arm.data(), static_cast<std::uint32_t>(arm.size()), response, sizeof response), 0u);
    int before[kWorkers];
    for (int w = 0; w < kWorkers; ++w) before[w] = calls[w].load();
    current = h;
    // Every worker has used this open a few times (the image worker at least once), and the
    // image worker is likely waiting again, when the close comes.
    bool going = true;
    for (int w = 0; w < kWorkers && going; ++w)
      going = called(w, before[w], w == 3 ? 1 : kCallsPerCycle, cycle, "on the open camera");
    HANDLE closing = h;
    EXPECT_EQ(driver.Close_Cam(&closing), 0u) << cycle;
    EXPECT_EQ(closing, nullptr);
    // The workers go on with the closed handle for a moment before the next open.
    for (int w = 0; w < kWorkers; ++w) before[w] = calls[w].load();
    for (int w = 0; w < kWorkers && going; ++w) going = called(w, before[w], 1, cycle, "after the close");
    current = nullptr;
    if (!going) break;
  }
  stop = true;
  for (auto& t : workers) t.join();
  EXPECT_EQ(findings.list(), "");
  EXPECT_EQ(sim.GetCounter(kSerial, "opens"), sim.GetCounter(kSerial, "closes"));
}

// Image calls, buffers, cancels and closes in any order while the producer is slow to take
// each announced buffer: two threads wait for images, one queues buffers of its own, one
// cancels again and again, and the main thread opens and closes the camera. Every call ends
// with an image (the producer's pattern), cancelled, refused or its time-out, never failed;
// and once the cancels pause, the next Get_Image_Queued gets an image: no cancel or close
// left the camera unable to stream.
TEST_F(GcbridgeStress, ImageCallsBuffersCancelsAndClosesInAnyOrder) {
  constexpr int kRounds = 4;
  sim.SetFault(kSerial, "queue_delay_ms", 2);
  std::atomic<HANDLE> current{nullptr};
  std::atomic<bool> stop{false}, cancelling{false}, paused{false};
  std::atomic<int> cancels{0}, images{0};
  Findings findings;
  // Each worker counts the times it found no camera: once all have, none holds the closed
  // camera's driver any more.
  constexpr int kWorkers = 4;
  std::atomic<int> idleSeen[kWorkers] = {};
  const auto idle = [&](HANDLE h, int w) {
    if (h) return false;
    ++idleSeen[w];
    std::this_thread::yield();
    return true;
  };
  std::vector<wek::testsupport::BoundedThread> workers;
  for (int w = 0; w < 2; ++w)
    workers.emplace_back("image worker " + std::to_string(w) + " to stop", [&, w] {
      std::vector<std::uint8_t> image(kWidth * kHeight * 2);
      while (!stop) {
        HANDLE h = current.load();
        if (idle(h, w)) continue;
        const std::uint32_t r = driver.Get_Image_Queued(h, 2000, 0, 0, 0, 0, image.data(),
                                                        static_cast<std::uint32_t>(image.size()));
        if (r == 0 && !holdsOneImage(image)) findings.unexpected("Get_Image_Queued image", r);
        if (r == 0) ++images;
        else if (r != kCancelled && r != kNoDriver && r != kImageTimeout) findings.unexpected("Get_Image_Queued", r);
      }
    });
  workers.emplace_back("the buffer worker to stop", [&] {
    std::vector<std::uint8_t> image(kWidth * kHeight * 2);
    HANDLE event = wek::platform::create_event(true, false);
    std::uint32_t status = 0;
    while (!stop) {
      HANDLE h = current.load();
      if (idle(h, 2)) continue;
      const std::uint32_t r = driver.Set_Image_Buffer(h, event, 0, 0, 0, 0, image.data(),
                                                      static_cast<std::uint32_t>(image.size()), &status);
      if (r == kNoDriver) continue;
      if (r != 0 && r != kCancelled) findings.unexpected("Set_Image_Buffer", r);
      // An image, a cancel or the close ends every buffer.
      if (wek::platform::wait_for(event, 20000) != wek::platform::WaitResult::signaled)
        wek::testsupport::abort_hung("a queued buffer to end");
      if (status == 0 && !holdsOneImage(image)) findings.unexpected("Set_Image_Buffer image", status);
      if (status != 0 && status != kCancelled) findings.unexpected("Set_Image_Buffer status", status);
    }
    wek::platform::close_event(event);
  });
  workers.emplace_back("the cancel worker to stop", [&] {
    while (!stop) {
      HANDLE h = current.load();
      if (!cancelling) paused = true;  // no cancel of this worker runs
      if (idle(h, 3) || !cancelling) continue;
      paused = false;
      const std::uint32_t r = driver.Cancel_Images(h);
      if (r != 0 && r != kNoDriver) findings.unexpected("Cancel_Images", r);
      ++cancels;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  std::uint8_t openStruct[64] = {};
  const char* producer = "wek_simproducer.cti";
  std::memcpy(openStruct + 8, &producer, sizeof producer);
  auto arm = telegram(0x0A14);
  std::uint8_t response[64];
  std::vector<std::uint8_t> image(kWidth * kHeight * 2);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    HANDLE h = nullptr;
    if (const std::uint32_t r = driver.Open_Cam_Ext(0, &h, openStruct); r != 0) {
      ADD_FAILURE() << "open: " << r;
      break;
    }
    std::uint8_t size[16] = {};
    std::memcpy(size, &kWidth, 4);
    std::memcpy(size + 4, &kHeight, 4);
    EXPECT_EQ(driver.Set_Image_Parameters(h, size, sizeof size), 0u);
    EXPECT_EQ(driver.Control_Command(h, arm.data(), static_cast<std::uint32_t>(arm.size()), response, sizeof response), 0u);
    current = h;
    const int cancelsBefore = cancels.load(), imagesBefore = images.load();
    cancelling = true;
    EXPECT_TRUE(wek::testsupport::eventually([&] { return cancels.load() - cancelsBefore >= 30; }, "30 cancels"));
    cancelling = false;
    EXPECT_TRUE(wek::testsupport::eventually([&] { return paused.load(); }, "the last cancel to return"));
    EXPECT_EQ(driver.Get_Image_Queued(h, 10000, 0, 0, 0, 0, image.data(), static_cast<std::uint32_t>(image.size())), 0u)
        << "the camera streams after the cancels";
    EXPECT_TRUE(holdsOneImage(image));
    EXPECT_TRUE(wek::testsupport::eventually([&] { return images.load() > imagesBefore; }, "the image workers' images"));
    // Half of the closes come while the cancels go on.
    if (round % 2) cancelling = true;
    HANDLE closing = h;
    EXPECT_EQ(driver.Close_Cam(&closing), 0u);
    current = nullptr;
    cancelling = false;
    int seen[kWorkers];
    for (int w = 0; w < kWorkers; ++w) seen[w] = idleSeen[w].load();
    EXPECT_TRUE(wek::testsupport::eventually(
        [&] {
          for (int w = 0; w < kWorkers; ++w)
            if (idleSeen[w].load() == seen[w]) return false;
          return true;
        },
        "every worker to be done with the closed camera"));
  }
  stop = true;
  for (auto& t : workers) t.join();
  EXPECT_EQ(findings.list(), "");
  EXPECT_EQ(sim.GetCounter(kSerial, "opens"), sim.GetCounter(kSerial, "closes"));
}

}  // namespace
