#pragma once
// One game played with no window and no sound, on a device whose every answer is set: the
// board's replays and the bot's recorded runs both start from here.
#include <cstdint>
#include <string>

#include "platform/backend/headless/headless_device.h"
#include "platform/scene/engine.h"

namespace runs {

/// What the device of a headless game answers from the start.
struct HeadlessStart {
  /// Where the game reads and writes its save.
  std::string dataDir;
  std::string language = "English";
  bool reachable = true;
  /// The device clock, which stands still until SetClock moves it.
  std::int64_t clockTicks = rd::kFixedClockTicks;
};

/// A headless device and an engine on it with the engine's systems in place. The caller seeds
/// the generator first and loads the scene once its own systems are in.
class HeadlessGame {
 public:
  explicit HeadlessGame(const HeadlessStart& start);
  HeadlessGame(const HeadlessGame&) = delete;
  HeadlessGame& operator=(const HeadlessGame&) = delete;

  /// The engine, its systems in, no scene loaded yet.
  rd::Engine& engine() { return engine_; }
  /// Sets the device clock to `ticks` (a replay moves it by each recorded frame).
  void SetClock(std::int64_t ticks) { device_.ticks = ticks; }

 private:
  rd::HeadlessDevice device_;  // before the engine, which holds it
  rd::Engine engine_;
};

}  // namespace runs
