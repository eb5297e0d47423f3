// A fresh common application-data folder per test, a fixed clock, and the module closed and
// reset at the end (its state is process-wide).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "modlog_detail.h"
#include "wek/legacylog/modlog.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::legacylog::testing {

// 25 December 2026, 09:30:15.123.
inline wek::platform::LocalTime fixed_time() { return {2026, 12, 25, 9, 30, 15, 123, 5}; }

// The version this test program reports through the module's version hook.
inline constexpr const char* kTestVersion = "2, 5, 7, 9";

inline const std::string kTildes = std::string(96, '~') + "\r\n";

class ModlogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::reset_module_for_testing();
    detail::set_clock_for_testing(&fixed_time);
    std::filesystem::create_directories(folder());
  }
  void TearDown() override {
    modlog_close(0);
    detail::reset_module_for_testing();
    detail::set_clock_for_testing(nullptr);
  }

  std::filesystem::path folder() const { return env_.wek_folder(); }
  std::filesystem::path file(const std::string& name) const { return folder() / name; }
  void put(const std::string& name, const std::string& content) const {
    std::ofstream(file(name), std::ios::binary) << content;
  }
  std::string text(const std::string& name) const {
    return wek::testsupport::read_text(file(name));
  }
  bool has(const std::string& name) const { return std::filesystem::exists(file(name)); }

  wek::testsupport::IsolatedEnvironment env_;
};

}  // namespace wek::legacylog::testing
