// Shared set-up of the recorder tests: a fresh simulation with only the cameras a test adds,
// isolated settings folders, and cameras opened through the camera SDK.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "wek/capture/wek_capture.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_sim.h"

namespace capture_test {

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WEK_Sim_Reset();
    WEK_Sim_SetManualClock(1, 0);
    WEK_Sim_ClearCameras();
  }
  void TearDown() override {
    for (HANDLE h : opened_) WEK_CloseCamera(h);
    WEK_Sim_Reset();
  }

  static WEK_SimCamera describe(const char* profile) {
    WEK_SimCamera c{};
    c.size = sizeof c;
    EXPECT_EQ(WEK_Sim_DescribeProfile(profile, &c), 0u);
    return c;
  }

  // Adds a described camera, opens it and sets a small image of w x h.
  HANDLE add(const WEK_SimCamera& c, std::uint16_t w = 64, std::uint16_t h = 16) {
    std::uint16_t iface = 0, number = 0;
    EXPECT_EQ(WEK_Sim_AddDescribedCamera(&c, &iface, &number), 0u);
    WEK_OpenStruct os{};
    os.size = sizeof os;
    os.interfaceType = iface;
    os.cameraNumber = number;
    HANDLE cam = nullptr;
    EXPECT_EQ(WEK_OpenCameraByStruct(&cam, &os), 0u);
    if (cam == nullptr) return nullptr;
    opened_.push_back(cam);
    EXPECT_EQ(WEK_SetROI(cam, 1, 1, w, h), 0u);
    return cam;
  }
  HANDLE add(const char* profile, std::uint16_t w = 64, std::uint16_t h = 16) {
    return add(describe(profile), w, h);
  }

  std::vector<std::uint32_t> max_counts;
  wek::testsupport::IsolatedEnvironment env_;
  std::vector<HANDLE> opened_;
};

// Tests through the exports: every recorder a test leaves is reset before its cameras close.
class ExportTest : public CaptureTest {
 protected:
  void TearDown() override {
    WEK_CaptureResetLib(true);
    CaptureTest::TearDown();
  }

  // A memory-mode recorder over the cameras; null when the create failed.
  void* create(std::vector<HANDLE> cameras, std::uint16_t mode = WEK_CAPTURE_MODE_MEMORY,
               std::uint32_t* weights = nullptr, const char* drive = nullptr,
               std::uint32_t* result = nullptr) {
    void* recorder = nullptr;
    std::vector<std::uint32_t> max(cameras.size());
    const std::uint32_t r =
        WEK_CaptureCreate(&recorder, cameras.data(), weights,
                          static_cast<std::uint16_t>(cameras.size()), mode, drive, max.data());
    if (result) *result = r;
    max_counts = max;
    return recorder;
  }
};

}  // namespace capture_test
