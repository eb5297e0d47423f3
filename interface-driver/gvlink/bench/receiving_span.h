// The CPU a receiver process spends while images arrive, measured the same way for any
// receiver: its process CPU time (user and system, all threads) and the adapter's receive
// counters are sampled side by side, and the receiving span runs from the last sample before
// the stream's packets began to the first sample after they ended. Stream packets are told
// from the control traffic of the set-up (register and memory reads, whose answers are small)
// by their size: an interval counts as streaming when its frames average more than 1000 bytes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wek::gvlink::bench {

struct Sample {
  double seconds = 0;  // since the sampling began
  double cpuSeconds = 0;
  std::uint64_t rxBytes = 0;
  std::uint64_t rxPackets = 0;
};

struct Span {
  bool found = false;
  double seconds = 0;
  double cpuSeconds = 0;
};

// User plus system time of a process and all its threads, or a negative value when it is
// gone.
double processCpuSeconds(pid_t pid);

class SpanSampler {
 public:
  explicit SpanSampler(std::string adapter) : adapter_(std::move(adapter)) {}
  // Takes one sample of the process and the adapter.
  void sample(pid_t pid);
  // The receiving span of the samples taken so far.
  Span span() const;
  // Seconds since the last streaming interval ended (since the first sample when none did).
  double quietSeconds() const;
  bool streamed() const { return firstStreaming_ >= 0; }

 private:
  std::uint64_t counter(const char* name) const;
  bool streaming(std::size_t i) const;

  std::string adapter_;
  std::vector<Sample> samples_;
  long firstStreaming_ = -1;  // index of the first sample that ends a streaming interval
  long lastStreaming_ = -1;
  double start_ = -1;
};

}  // namespace wek::gvlink::bench
