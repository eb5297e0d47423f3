// What an adapter's result widget shows for a streaming test result: throughput, lost images,
// verdict and its colours, and the note when not every discovered camera took part.
#pragma once

#include <cstdint>
#include <string>

#include "model/streaming_test.h"

namespace wek::ipsetup {

struct ResultView {
  std::string throughput;  // "%1 MBytes/s", or "-" when nothing was measured
  std::string lostImages;
  std::string toolTip;
  std::string frameStyle;
  std::string verdict;
  std::string verdictStyle;
  bool showNote = false;
  std::string note;
  std::string noteStyle;
};

// tested: cameras of the adapter in the test; discovered: cameras found on it.
ResultView describeResult(std::uint64_t tested, std::uint64_t discovered, const TestResult& result);

}  // namespace wek::ipsetup
