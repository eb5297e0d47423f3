/*
 * Counts the calls inside one gate. enter adds one to the count, but only while the gate is open;
 * a pass's leave takes one off and wakes waitUntilEmpty when the count reaches zero. The closing
 * event starts set, and open resets it under the same lock that shut uses to set it.
 */
#include "call_gate.h"

#include "wek/platform/event.h"

namespace gcbridge {

// The pass this one held is left before it takes the other's gate, so moving into a live pass
// still gives back its count. Moving a pass into itself changes nothing.
CallGate::Pass& CallGate::Pass::operator=(Pass&& other) noexcept {
  if (this != &other) {
    leave();
    gate_ = other.gate_;
    other.gate_ = nullptr;
  }
  return *this;
}

void CallGate::Pass::leave() {
  if (gate_) gate_->left();
  gate_ = nullptr;
}

CallGate::CallGate() : closing_(wek::platform::create_event(/*manual_reset=*/true, /*initially_set=*/true)) {}

CallGate::~CallGate() { wek::platform::close_event(closing_); }

CallGate::Pass CallGate::enter() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!open_) return Pass();
  ++inside_;
  return Pass(this);
}

void CallGate::open() {
  std::lock_guard<std::mutex> guard(lock_);
  wek::platform::reset_event(closing_);
  open_ = true;
}

void CallGate::shut() {
  std::lock_guard<std::mutex> guard(lock_);
  open_ = false;
  wek::platform::set_event(closing_);
}

void CallGate::waitUntilEmpty() {
  std::unique_lock<std::mutex> guard(lock_);
  allLeft_.wait(guard, [this] { return inside_ == 0; });
}

void CallGate::left() {
  std::lock_guard<std::mutex> guard(lock_);
  if (--inside_ == 0) allLeft_.notify_all();
}

}  // namespace gcbridge
