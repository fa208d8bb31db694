#pragma once
// Plays a recorded run again with the game's own headless simulation and says whether
// it reaches the score it claims.
#include <cstdint>
#include <string>
#include <vector>

namespace runs {

/// What a replay may cost and what start states it takes.
struct ReplayLimits {
  /// Processor time for one run, in seconds; a replay that needs more is refused.
  double cpuSeconds = 2.0;
  /// Highest level a run may start from.
  int maxLevel = 1000;
  /// Most generator draws a run may claim were taken before it began (skipping them costs time).
  std::uint64_t maxRandomDraws = 20'000'000;
};

/// The verdict on a run.
struct ReplayResult {
  /// The replay completed the level on the run's last frame with the score the run claims.
  bool ok = false;
  /// The replay's score at completion (0 when it did not complete).
  std::int64_t score = 0;
  /// The score the run claims (0 when it did not decode).
  std::int64_t claimed = 0;
  /// Why not, in one line (empty when ok).
  std::string reason;
  /// The level the run played (-1 when unknown).
  int level = -1;
  /// Frames played.
  long long frames = 0;
  /// Processor time the replay took.
  double cpuSeconds = 0.0;
};

/// Replays a run file. Runs one engine on the calling thread; the engine's process-wide
/// state (generator, pointer, log sink) is put back afterwards, so replays go one at a
/// time per process.
ReplayResult Replay(const std::vector<std::uint8_t>& bytes, const ReplayLimits& limits = {});

}  // namespace runs
