#pragma once
// Timed routines: C++20 coroutines owned by a component. They wait in game
// time, are resumed between frames, and stop with their owner.
#include "platform/core/coroutine.h"
#include <exception>

namespace rd {

/// Waits this many seconds of game time (scaled by the time scale).
struct WaitForSeconds {
  float seconds;
};
/// Waits for the next frame.
struct NextFrame {};

/// A running timed routine. Its body runs at once up to its first wait.
class Routine {
 public:
  struct promise_type {
    double wakeAt = 0;          // game time at which a seconds-wait ends
    long long wakeFrame = -1;   // frame after which a next-frame wait ends
    Routine get_return_object() { return Routine(co::coroutine_handle<promise_type>::from_promise(*this)); }
    co::suspend_never initial_suspend() noexcept { return {}; }
    co::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
    co::suspend_always await_transform(WaitForSeconds w);
    co::suspend_always await_transform(NextFrame);
  };
  using Handle = co::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = o.h_;
      o.h_ = {};
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  ~Routine() { Reset(); }

  /// True when the body has run to its end.
  bool Done() const { return !h_ || h_.done(); }
  /// Gives up ownership of the coroutine frame.
  Handle Release() {
    Handle h = h_;
    h_ = {};
    return h;
  }

 private:
  void Reset() {
    if (h_) h_.destroy();
    h_ = {};
  }
  Handle h_;
};

}  // namespace rd
