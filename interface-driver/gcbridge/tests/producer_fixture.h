// The driver in this process over the simulated GenTL producer: the fixture that opens,
// sizes and records, and the helpers that hold and read back images.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "attach.h"
#include "codes.h"
#include "device.h"
#include "driver.h"
#include "entry_points.h"
#include "settings.h"
#include "sim_producer.h"
#include "wek/ifdrv/interface_driver.h"
#include "wek/platform/event.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

namespace gcbridge::testing {

using namespace gcbridge;
namespace ev = wek::platform;
using wek::testsupport::BoundedThread;

constexpr std::uint32_t kSerial = 1001;
constexpr std::uint64_t kWidthReg = 0x0100, kHeightReg = 0x0104;
constexpr std::uint32_t kWidth = 320, kHeight = 96;

struct Event {
  Event() : handle(ev::create_event(true, false)) {}
  ~Event() { ev::close_event(handle); }
  bool wait(std::uint32_t ms = wek::testsupport::kWaitLimit.count()) const { return ev::wait_for(handle, ms) == ev::WaitResult::signaled; }
  HANDLE handle;
};

class GcbridgeProducer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(sim.lib, nullptr);
    sim.Reset();
    setCamera(kSerial);
    setIni(kSectionConfig, kKeyProducerName, "wek_simproducer.cti");
  }
  void TearDown() override { Driver::shutdown(); }

  void setCamera(std::uint32_t serial, std::uint32_t width = kWidth, std::uint32_t height = kHeight) {
    sim.SetManualMode(serial, 1);
    sim.WriteRegister(serial, kWidthReg, &width, 4);
    sim.WriteRegister(serial, kHeightReg, &height, 4);
  }
  void setIni(const char* section, const char* key, const std::string& value) {
    SettingsFile(settingsFilePath()).update([&](SettingsDocument& d) { d.set(section, key, value); });
  }
  std::string getIni(const char* section, const char* key) {
    std::string v;
    SettingsFile(settingsFilePath()).update([&](SettingsDocument& d) { v = d.get(section, key, ""); });
    return v;
  }
  HANDLE open(std::uint32_t number = 0) {
    HANDLE h = nullptr;
    EXPECT_EQ(entry::openCam(number, &h), kOk);
    return h;
  }
  std::shared_ptr<Device> device(HANDLE h) { return Driver::instance()->getDevice(h); }
  // Sizes, arms and records, as the camera SDK does before it queues buffers.
  std::shared_ptr<DataStream> startRecording(HANDLE h, std::uint32_t w = kWidth, std::uint32_t hgt = kHeight) {
    wek::driver::IMAGE_SIZE_PARAM p{};
    std::memcpy(reinterpret_cast<std::uint8_t*>(&p), &w, 4);
    std::memcpy(reinterpret_cast<std::uint8_t*>(&p) + 4, &hgt, 4);
    EXPECT_EQ(entry::setImageParameters(h, &p, sizeof p), kOk);
    auto stream = device(h)->activeStream();
    stream->armCamera();
    stream->setRecordingState(1);
    return stream;
  }
  std::uint64_t counter(const char* name, std::uint32_t serial = kSerial) { return sim.GetCounter(serial, name); }

  wek::testsupport::IsolatedEnvironment env;
  wek::testsupport::ScopedEnv gentlPath{"GENICAM_GENTL64_PATH", wek::testsupport::bin_dir().string()};
  SimProducer& sim = SimProducer::instance();
};

inline std::uint16_t pixel16(const std::vector<std::uint8_t>& b, std::size_t i) {
  std::uint16_t v;
  std::memcpy(&v, b.data() + 2 * i, 2);
  return v;
}

// The producer's pattern in a whole image: each pixel x + y above the first one.
inline bool holdsProducerPattern(const std::vector<std::uint8_t>& image) {
  const unsigned first = pixel16(image, 0);
  for (std::uint32_t y = 0; y < kHeight; y += 7)
    for (std::uint32_t x = 0; x < kWidth; x += 13)
      if (pixel16(image, y * kWidth + x) != ((first + x + y) & 0xFFF)) return false;
  return true;
}

// One status word on a page of its own that the test seals (read only) once the call that
// ended with it has returned: a driver thread that writes it later faults at once.
class SealedStatusWord {
 public:
  SealedStatusWord() {
    page_ = ::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page_ == MAP_FAILED) throw std::runtime_error("mmap");
  }
  ~SealedStatusWord() { ::munmap(page_, kPage); }
  std::uint32_t& word() { return *static_cast<std::uint32_t*>(page_); }
  void seal() { ::mprotect(page_, kPage, PROT_READ); }

 private:
  static constexpr std::size_t kPage = 4096;
  void* page_;
};

// Gets one image through Get_Image_Queued on another thread while the test steps the
// producer: the answer and the first pixel (the producer's frame number lies in it).
struct ImageCall {
  ImageCall(HANDLE h, std::uint32_t timeoutMs)
      : image(kWidth * kHeight * 2, 0xEE),
        thread("Get_Image_Queued to return", [this, h, timeoutMs] {
          tid = gettid();
          result = entry::getImageQueued(h, timeoutMs, 0, 0, 0, 0, image.data(), static_cast<std::uint32_t>(image.size()));
          done = true;
        }) {}
  bool holdsOneImage() const { return holdsProducerPattern(image); }
  std::vector<std::uint8_t> image;
  std::atomic<std::uint32_t> result{0xFFFFFFFF};
  std::atomic<bool> done{false};
  std::atomic<pid_t> tid{0};  // the calling thread, once it runs
  BoundedThread thread;
};

// One Get_Image_Queued on camera `h` while the producer sends one image: the call gets it
// (the producer's pattern). `sim` steps the producer once the call's buffer is queued.
inline void expectNextImage(SimProducer& sim, HANDLE h, std::uint32_t timeoutMs) {
  ImageCall next(h, timeoutMs);
  std::uint32_t pending = 0;
  ASSERT_TRUE(wek::testsupport::eventually(
      [&] { return next.done || (entry::getPendingBuffer(h, &pending) == kOk && pending == 1); },
      "the next Get_Image_Queued to queue its buffer"));
  EXPECT_EQ(sim.Step(kSerial, 1), 1) << "a buffer queued with the producer";
  next.thread.join();
  EXPECT_EQ(next.result, kOk) << "0x" << std::hex << next.result;
  EXPECT_TRUE(next.holdsOneImage());
}

}  // namespace gcbridge::testing
