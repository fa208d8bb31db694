#pragma once
// A scene built ahead on a thread of its own, paced: between the objects it makes it rests
// now and then, so the frames being drawn keep the cores (a phone has two, and the software
// rasteriser's threads want both). Asked to hurry (a load waits for it), it rests no more.
#include <atomic>
#include <chrono>

namespace rd {

class BuildPace {
 public:
  /// Paces this thread's builds until End; `hurry` outlives them.
  static void Begin(const std::atomic<bool>& hurry);
  static void End();
  /// Between two objects of a build: rests if this thread is paced, has worked its share
  /// since the last rest and is not asked to hurry. Elsewhere it returns at once.
  static void Step();
  /// Rests this thread has taken (tests read it).
  static long long rests_() { return rests_count_; }

  /// Work between rests, and each rest: a twentieth of a core, so a level's scene of a
  /// few milliseconds' work is ready in about a tenth of a second of play.
  static constexpr std::chrono::microseconds kWork{200};
  static constexpr std::chrono::microseconds kRest{4000};

 private:
  static inline thread_local const std::atomic<bool>* hurry_ = nullptr;
  static inline thread_local std::chrono::steady_clock::time_point since_{};
  static inline thread_local long long rests_count_ = 0;
};

}  // namespace rd
