// Producer calls a test holds at a gate, so that it can order a consumer's threads around a
// slow producer step by step. A call that finds its gate closed waits with the producer's
// lock let go (the consumer's other threads go on meanwhile) until the test lets it pass.
// Every member is called with the producer's lock held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace wek::simproducer {

class HeldCalls {
 public:
  // A closed gate holds the calls that arrive; opening it lets every held call go.
  void set(const std::string& gate, bool closed) {
    Gate& g = gates_[gate];
    g.closed = closed;
    if (!closed) release(g);
  }
  // The calls held now go on; the gate stays closed for the next ones. False when the gate
  // is not closed.
  bool pass(const std::string& gate) {
    auto it = gates_.find(gate);
    if (it == gates_.end() || !it->second.closed) return false;
    release(it->second);
    return true;
  }
  void openAll() {
    for (auto& [name, g] : gates_) {
      g.closed = false;
      release(g);
    }
  }
  // Waits while the gate holds this call; `lk` holds the producer's lock and holds it again
  // on return. `held` counts the call as it stops, so a test can wait for it to be there.
  // True when the call was held.
  bool wait(std::unique_lock<std::mutex>& lk, const std::string& gate, std::int64_t& held) {
    auto it = gates_.find(gate);
    if (it == gates_.end() || !it->second.closed) return false;
    ++held;
    Gate& g = it->second;  // map nodes stay where they are
    const std::uint64_t generation = g.generation;
    changed_.wait(lk, [&] { return !g.closed || g.generation != generation; });
    return true;
  }

 private:
  struct Gate {
    bool closed = false;
    std::uint64_t generation = 0;  // counts the releases
  };
  void release(Gate& g) {
    ++g.generation;
    changed_.notify_all();
  }

  std::map<std::string, Gate> gates_;
  std::condition_variable changed_;
};

}  // namespace wek::simproducer
