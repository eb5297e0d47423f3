// main() of test programs that use the network-namespace harness: the tests run inside a
// driver namespace of their own (see netns_harness.h).
#include <gtest/gtest.h>

#include "wek/testsupport/netns_harness.h"

int main(int argc, char** argv) {
  if (auto code = wek::testsupport::enterDriverNamespace(argc, argv)) return *code;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
