/*
 * Samples a process's CPU time and an adapter's receive counters side by side and finds the
 * receiving span among those samples. Each sample call adds one sample and checks the interval
 * ending at it: an interval counts as streaming with at least two packets averaging over 1000
 * bytes. The first and last streaming intervals are remembered, and span and quietSeconds are
 * worked out from them.
 */
#include "receiving_span.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace wek::gvlink::bench {
namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Returns -1 when the stat file can't be read, for example once the process is gone; sample then
// takes no sample.
double processCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return -1;
  // The command name is in parentheses and may hold blanks: the fields start after the last.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // close + 2 skips the parenthesis and the blank after it, so the first field read is field 3.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  // Fields 3 to 13 come first; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 13 && fields >> field; ++i) {
  }
  if (!(fields >> utime >> stime)) return -1;
  // utime and stime are counted in clock ticks; dividing by the ticks per second gives seconds.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::uint64_t SpanSampler::counter(const char* name) const {
  // A counter file that can't be read leaves v at 0.
  std::ifstream in("/sys/class/net/" + adapter_ + "/statistics/" + name);
  std::uint64_t v = 0;
  in >> v;
  return v;
}

void SpanSampler::sample(pid_t pid) {
  const double cpu = processCpuSeconds(pid);
  if (cpu < 0) return;
  // The clock starts at the first sample that succeeds, so that sample's seconds is about 0.
  if (start_ < 0) start_ = now();
  samples_.push_back({now() - start_, cpu, counter("rx_bytes"), counter("rx_packets")});
  const std::size_t i = samples_.size() - 1;
  // Sample i closes the interval from sample i-1; sample 0 closes none.
  if (i > 0 && streaming(i)) {
    if (firstStreaming_ < 0) firstStreaming_ = static_cast<long>(i);
    lastStreaming_ = static_cast<long>(i);
  }
}

bool SpanSampler::streaming(std::size_t i) const {
  const std::uint64_t packets = samples_[i].rxPackets - samples_[i - 1].rxPackets;
  const std::uint64_t bytes = samples_[i].rxBytes - samples_[i - 1].rxBytes;
  // Example: 10 packets and 12000 bytes average 1200 bytes and count as streaming; 10 packets and
  // 900 bytes don't.
  return packets >= 2 && bytes > 1000 * packets;
}

Span SpanSampler::span() const {
  if (firstStreaming_ < 0) return {};
  // firstStreaming_ is at least 1, so the sample before it exists; it is the last sample taken
  // before the stream began.
  const Sample& from = samples_[static_cast<std::size_t>(firstStreaming_) - 1];
  const Sample& to = samples_[static_cast<std::size_t>(lastStreaming_)];
  return {true, to.seconds - from.seconds, to.cpuSeconds - from.cpuSeconds};
}

double SpanSampler::quietSeconds() const {
  if (samples_.empty()) return 0;
  const double since = lastStreaming_ < 0 ? 0 : samples_[static_cast<std::size_t>(lastStreaming_)].seconds;
  return samples_.back().seconds - since;
}

}  // namespace wek::gvlink::bench
