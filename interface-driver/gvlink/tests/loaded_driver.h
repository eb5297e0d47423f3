// Tests of the built driver against emulated cameras: the driver is loaded once per test
// program, as an application loads it, with a settings folder of its own; every test gets
// fresh network namespaces (and skips where they cannot be made).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "wek/ifdrv/driver_harness.h"
#include "wek/testsupport/netns_harness.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::gvlink::test {

class LoadedDriverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new testsupport::IsolatedEnvironment;
    driver_ = new ifdrv::testing::DriverHarness;
    ASSERT_TRUE(driver_->load(testsupport::bin_dir() / "tq5_gvlink.so")) << driver_->error();
  }
  static void TearDownTestSuite() {
    driver_->unload();
    delete driver_;
    delete env_;
  }

  // A fixture that adds its adapters here returns first when the test was skipped.
  void SetUp() override {
    if (auto why = testsupport::netnsUnavailableReason()) GTEST_SKIP() << *why;
    harness_ = std::make_unique<testsupport::NetnsHarness>();
  }

  static inline testsupport::IsolatedEnvironment* env_ = nullptr;
  static inline ifdrv::testing::DriverHarness* driver_ = nullptr;
  std::unique_ptr<testsupport::NetnsHarness> harness_;
};

}  // namespace wek::gvlink::test
