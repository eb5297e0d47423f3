// The calls inside one open device. Every entry point that works on a device holds a pass
// while it does; the last close shuts the gate, which refuses every new call, signals the
// closing event (a call waiting for an image waits on it too) and waits until every call
// inside has left. Only then does the close take the device's node map and streams away.
#pragma once

#include <condition_variable>
#include <mutex>

#include "wek/platform/types.h"

namespace gcbridge {

class CallGate {
 public:
  class Pass {
   public:
    Pass() = default;
    Pass(Pass&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    Pass& operator=(Pass&& other) noexcept;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass() { leave(); }
    explicit operator bool() const { return gate_ != nullptr; }
    // Leaves the device before the pass ends.
    void leave();

   private:
    friend class CallGate;
    explicit Pass(CallGate* gate) : gate_(gate) {}
    CallGate* gate_ = nullptr;
  };

  // Created shut: calls are let in once the device has been opened.
  CallGate();
  ~CallGate();
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;

  // A pass, or an empty one while the gate is shut.
  Pass enter();
  // Lets calls in (the end of a successful open).
  void open();
  // Refuses new calls and signals the closing event.
  void shut();
  // Waits until no call is inside. Never called while holding a pass of this gate.
  void waitUntilEmpty();
  // Set from the start of a close until the next open.
  HANDLE closingEvent() const { return closing_; }

 private:
  void left();

  std::mutex lock_;
  std::condition_variable allLeft_;
  int inside_ = 0;
  bool open_ = false;
  HANDLE closing_;
};

}  // namespace gcbridge
