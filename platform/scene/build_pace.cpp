#include "platform/scene/build_pace.h"

#include <thread>

namespace rd {

void BuildPace::Begin(const std::atomic<bool>& hurry) {
  hurry_ = &hurry;
  since_ = std::chrono::steady_clock::now();
}

void BuildPace::End() { hurry_ = nullptr; }

void BuildPace::Step() {
  if (!hurry_ || hurry_->load(std::memory_order_relaxed)) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - since_ < kWork) return;
  // The rest in short naps, so that a load that starts waiting is kept at most one of them.
  ++rests_count_;
  constexpr auto kNap = std::chrono::microseconds(500);
  for (auto rested = std::chrono::microseconds(0); rested < kRest; rested += kNap) {
    if (hurry_->load(std::memory_order_relaxed)) break;
    std::this_thread::sleep_for(kNap);
  }
  since_ = std::chrono::steady_clock::now();
}

}  // namespace rd
