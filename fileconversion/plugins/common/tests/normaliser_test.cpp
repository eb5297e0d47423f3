/*
 * Checks that NormaliseHeader returns an unrecognised version it is given, while resetting the
 * record to version 405 with zeroed width, height and reserved bytes.
 */
#include "wek/plugin/normaliser.h"

#include <gtest/gtest.h>

namespace {

TEST(PluginNormaliser, HeaderOfUnknownVersionComesBackAsCurrent) {
  wek::imgio::Bild record{};
  record.version = 999;
  record.width = 640;
  record.height = 480;
  record.reserved512[10] = 0x55;
  EXPECT_EQ(wek::plugin::NormaliseHeader(&record), 999);
  EXPECT_EQ(record.version, 405);
  EXPECT_EQ(record.width, 0);
  EXPECT_EQ(record.height, 0);
  EXPECT_EQ(record.reserved512[10], 0);
}

}  // namespace
