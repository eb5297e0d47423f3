// What the largest descriptions the runtime accepts cost to load, and what the costliest
// calls on them cost: the time of each, and for loads the memory above the description
// text itself ("load_peak_MB", measured in a child process so that each load starts from a
// fresh heap).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "wek/genicam/genapi.h"

using namespace GenApi;

namespace {

class ZeroPort : public IPort {
 public:
  EAccessMode GetAccessMode() const override { return RW; }
  void Read(void* buffer, int64_t, int64_t length) override { std::memset(buffer, 0, static_cast<size_t>(length)); }
  void Write(const void*, int64_t, int64_t) override {}
};

std::string description(const std::string& body) {
  return "<RegisterDescription>" + body + "<Port Name=\"Device\"/></RegisterDescription>";
}

// Nodes up to the limit, each an Integer holding its value.
std::string manyNodes() {
  std::string body;
  for (size_t i = 0; i + 1 < kMaxDescriptionNodes; ++i)
    body += "<Integer Name=\"N" + std::to_string(i) + "\"><Value>1</Value></Integer>";
  return description(body);
}

// Text up to the size limit, nearly all of it one tooltip.
std::string longToolTip() {
  return description("<Integer Name=\"A\"><ToolTip>" + std::string(kMaxDescriptionBytes - 200, 'x') +
                     "</ToolTip><Value>1</Value></Integer>");
}

// Markup up to the limit: empty elements that are no nodes.
std::string muchMarkup() {
  std::string body;
  for (size_t i = 0; i + 16 < kMaxDescriptionMarkup; ++i) body += "<a/>";
  return description(body);
}

// A chain of Integers, each passing its value to the next, as long as a chain may be.
std::string longestChain() {
  std::string body =
      "<IntReg Name=\"N0\"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort></IntReg>";
  for (int i = 1; i < kMaxReferenceDepth; ++i)
    body += "<Integer Name=\"N" + std::to_string(i) + "\"><pValue>N" + std::to_string(i - 1) + "</pValue></Integer>";
  return description(body);
}

// Knives that each read the one before four times: reading the last one is refused once
// it has followed as many references as one call may.
std::string fanOut() {
  std::string body = "<Integer Name=\"K0\"><Value>1</Value></Integer>";
  for (int i = 1; i <= 40; ++i)
    body += "<IntSwissKnife Name=\"K" + std::to_string(i) + "\"><pVariable Name=\"A\">K" + std::to_string(i - 1) +
            "</pVariable><Formula>A + A + A + A</Formula></IntSwissKnife>";
  return description(body);
}

// Peak memory (MB) of a child process that builds the text and, when asked, loads it. The
// child starts from this process's pages: free ones are handed back first, so that the
// child cannot load into memory an earlier benchmark left resident.
long childPeakMB(const std::function<std::string()>& make, bool load) {
  malloc_trim(0);
  pid_t pid = fork();
  if (pid == 0) {
    std::string xml = make();
    if (load) {
      CNodeMapRef map;
      map._LoadXMLFromString(xml);
    }
    _exit(0);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss / 1024;
}

void loadBenchmark(benchmark::State& state, std::string (*make)()) {
  long peak = childPeakMB(make, true) - childPeakMB(make, false);
  std::string xml = make();
  for (auto _ : state) {
    CNodeMapRef map;
    map._LoadXMLFromString(xml);
    benchmark::DoNotOptimize(map._Ptr());
  }
  state.counters["load_peak_MB"] = static_cast<double>(peak);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

void BM_LoadManyNodes(benchmark::State& state) { loadBenchmark(state, manyNodes); }
void BM_LoadLongToolTip(benchmark::State& state) { loadBenchmark(state, longToolTip); }
void BM_LoadMuchMarkup(benchmark::State& state) { loadBenchmark(state, muchMarkup); }
void BM_LoadLongestChain(benchmark::State& state) { loadBenchmark(state, longestChain); }

void BM_WriteHeadOfLongestChain(benchmark::State& state) {
  CNodeMapRef map;
  map._LoadXMLFromString(longestChain());
  ZeroPort port;
  map._Connect(&port);
  std::string name = "N";
  name += std::to_string(kMaxReferenceDepth - 1);
  auto* head = dynamic_cast<IInteger*>(map._GetNode(name));
  for (auto _ : state) head->SetValue(1);
}

void BM_RefuseFanOut(benchmark::State& state) {
  CNodeMapRef map;
  map._LoadXMLFromString(fanOut());
  auto* last = dynamic_cast<IInteger*>(map._GetNode("K40"));
  for (auto _ : state) {
    try {
      last->GetValue();
      state.SkipWithError("the read was not refused");
    } catch (const LogicalErrorException&) {
    }
  }
}

BENCHMARK(BM_LoadManyNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLongToolTip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadMuchMarkup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLongestChain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteHeadOfLongestChain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseFanOut)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
