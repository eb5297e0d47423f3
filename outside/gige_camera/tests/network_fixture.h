// The fixture of the emulator's network tests: a driver adapter on 192.0.2.1/24 in the
// test's namespace and cameras started in namespaces of their own on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gvcp_client.h"
#include "wek/testsupport/netns_harness.h"

namespace wek::gige {

using testsupport::NetnsHarness;
using test::Received;
using test::UdpPeer;

inline const std::string kEmulator = std::string(WEK_BIN_DIR) + "/wek_gige_camera";

class CameraNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = testsupport::netnsUnavailableReason()) GTEST_SKIP() << *why;
    harness_ = std::make_unique<NetnsHarness>();
    adapter_ = harness_->addAdapter({"192.0.2.1", 24, 1500});
  }

  int addCamera(const std::string& ip, std::vector<std::string> args = {}) {
    NetnsHarness::Camera c;
    c.program = kEmulator;
    c.addresses = {ip};
    c.arguments = std::move(args);
    return harness_->addCamera(c);
  }

  std::vector<Received> discover(UdpPeer& peer, size_t want, uint8_t flags = gvcp_flag::kAckRequired) {
    auto cmd = buildGvcpCommand({flags, gvcp_cmd::kDiscovery, 0, 1}, {});
    peer.sendTo("255.255.255.255", kGvcpPort, cmd);
    return peer.receive(want);
  }

  std::unique_ptr<NetnsHarness> harness_;
  int adapter_ = 0;
};

}  // namespace wek::gige
