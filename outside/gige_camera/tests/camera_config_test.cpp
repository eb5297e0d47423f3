// The emulator's command line: values are read as given and every bad one is refused with
// the option's name.
#include <gtest/gtest.h>

#include <stdexcept>

#include "wek/gige_camera/camera_config.h"

namespace wek::gige {
namespace {

TEST(CameraArguments, ReadsIdentityFaultsAndAddresses) {
  CameraConfig c = parseCameraArguments({"--mac", "00:1b:21:0a:0b:0c", "--serial", "0x1F", "--version", "GigE Gen2 / USB 2.0",
                                         "--drop", "3,5", "--ip", "192.0.2.7", "--telegram-silent-codes", "0x091F,0x0615"});
  EXPECT_EQ(c.mac, (std::array<uint8_t, 6>{0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C}));
  EXPECT_EQ(c.serial, 31u);
  EXPECT_TRUE(c.olderGeneration());
  EXPECT_EQ(c.streamFaults.dropPacketIds, (std::set<uint32_t>{3, 5}));
  EXPECT_EQ(c.ip, 0xC0000207u);
  EXPECT_EQ(c.telegramFaults.silentCodes, (std::set<uint16_t>{0x091F, 0x0615}));
  EXPECT_FALSE(c.interfaceNamed);
  EXPECT_TRUE(parseCameraArguments({"--interface", "eth0"}).interfaceNamed);
}

TEST(CameraArguments, RefusesBadValues) {
  const std::vector<std::vector<std::string>> bad = {
      {"--serial"},                                  // value missing
      {"--serial", "12x"},                           // not a number
      {"--serial", "99999999999"},                   // beyond 32 bits
      {"--mac", "00:11:22:33:44"},                   // five bytes
      {"--mac", "00:11:22:33:44:1ff"},               // byte beyond 255
      {"--ip", "192.0.2"},                           // not an address
      {"--gev-major", "3"},                          // only 1 or 2
      {"--ack-size", "4"},                           // shorter than a header
      {"--loss-percent", "101"},                     // a share
      {"--packet-size-min", "9000", "--packet-size-max", "576"},
      {"--packet-size-inc", "0"},
      {"--width", "4096"},                           // beyond the sensor
      {"--history-blocks", "0"},
      {"--telegram-silent-codes", "0x10000"},
      {"--no-such-option", "1"},
      {"serial", "1"},
  };
  for (const auto& args : bad) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_THROW(parseCameraArguments(args), std::invalid_argument) << line;
  }
}

}  // namespace
}  // namespace wek::gige
