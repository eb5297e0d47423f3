// The emulator library under concurrent use: while one thread serves, others hammer the
// camera with control, memory and telegram traffic and a further thread ends it; repeated
// open, serve and close must stay clean under AddressSanitizer and ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gvcp_client.h"
#include "wek/gige_camera/bootstrap_registers.h"
#include "wek/gige_camera/camera_emulator.h"
#include "wek/gige_camera/telegram.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/netns_harness.h"

namespace wek::gige {
namespace {

TEST(EmulatorStress, ServeAndCloseWhileClientsSendRequests) {
  if (auto why = testsupport::netnsUnavailableReason()) GTEST_SKIP() << *why;
  testsupport::NetnsHarness harness;
  int adapter = harness.addAdapter({"192.0.2.1", 24, 1500});
  const std::string itf = harness.adapterName(adapter);
  for (int round = 0; round < 20; ++round) {
    CameraConfig config;
    config.interfaceName = itf;
    config.width = 64;
    config.height = 16;
    auto camera = std::make_unique<CameraEmulator>(config);
    camera->open();
    std::atomic<bool> stop{false};
    testsupport::BoundedThread server("the emulator's run() to end after stop", [&] { camera->run(stop); });
    std::atomic<bool> clientsStop{false};
    std::vector<testsupport::BoundedThread> clients;
    for (int c = 0; c < 3; ++c) {
      clients.emplace_back("a client sending requests", [&, c] {
        test::UdpPeer peer(itf);
        uint16_t id = 1;
        while (!clientsStop.load()) {
          switch (c) {
            case 0:
              peer.sendTo("192.0.2.1", kGvcpPort, buildGvcpCommand({gvcp_flag::kAckRequired, gvcp_cmd::kReadReg, 0, id++}, test::be32({reg::kVersion, reg::kControlChannelPrivilege})));
              break;
            case 1:
              peer.sendTo("192.0.2.1", kGvcpPort, buildGvcpCommand({gvcp_flag::kAckRequired, gvcp_cmd::kReadMem, 0, id++}, test::be32({reg::kDescriptionBase, 512})));
              break;
            default:
              peer.sendTo("192.0.2.1", kTelegramPort, buildTelegram(telegram_code::kGetTransferMode, {}));
              break;
          }
          peer.receive(1, 50);
        }
      });
    }
    // Some traffic is served, then the camera is ended while requests still arrive.
    test::UdpPeer probe(itf);
    EXPECT_FALSE(test::transact(probe, "192.0.2.1", gvcp_cmd::kReadReg, test::be32({reg::kVersion}), 7).empty());
    stop.store(true);
    server.join();
    camera.reset();
    clientsStop.store(true);
    for (auto& t : clients) t.join();
  }
}

}  // namespace
}  // namespace wek::gige
