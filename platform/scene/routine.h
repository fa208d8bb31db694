#pragma once
// Timed routines: C++20 coroutines owned by a component. They wait in game
// time, are resumed between frames, and stop with their owner.
#include <exception>
#include "platform/core/coroutine.h"

namespace rd {

/// Waits this many seconds of game time (scaled by the time scale).
struct WaitForSeconds {
  /// Seconds of game time to wait.
  float seconds;
};
/// Waits for the next frame.
struct NextFrame {};

/// A running timed routine. Its body runs at once up to its first wait.
class Routine {
 public:
  /// The coroutine protocol: the body starts at once, and its frame stays at the end for the scene to free.
  struct promise_type {
    double wakeAt = 0;         // game time at which a seconds-wait ends
    long long wakeFrame = -1;  // frame after which a next-frame wait ends
    Routine get_return_object() { return Routine(co::coroutine_handle<promise_type>::from_promise(*this)); }
    co::suspend_never initial_suspend() noexcept { return {}; }
    co::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
    /// `co_await WaitForSeconds{s}`: sleeps until `s` more seconds of game time have passed.
    co::suspend_always await_transform(WaitForSeconds w);
    /// `co_await NextFrame{}`: sleeps until the next frame's routine phase.
    co::suspend_always await_transform(NextFrame);
  };
  /// The coroutine frame the scene keeps and resumes.
  using Handle = co::coroutine_handle<promise_type>;

  /// No routine.
  Routine() = default;
  /// Owns `h`.
  explicit Routine(Handle h) : h_(h) {}
  /// Takes over `o`'s coroutine; `o` is left empty.
  Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
  /// Frees this routine's coroutine, then takes over `o`'s.
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = o.h_;
      o.h_ = {};
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  /// Frees the coroutine frame unless Release gave it away.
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
