#pragma once
// Counts the three daily skins (store slots 1 to 3) down and unlocks them.
#include <cstdint>
#include <string>

#include "platform/scene/registry.h"

class TimerDay : public rd::Component {
  RD_COMPONENT(TimerDay)
 public:
  /// Every frame: countdown texts first, then the unlocks.
  void Update() override;

  /// The countdown text for `ticksLeft` (at least one second): "HH:MM:SS", hours not wrapped.
  static std::string FormatLeft(std::int64_t ticksLeft);

 private:
  // The countdown of each slot as last formatted, by whole seconds left: the text changes
  // once a second, the frame comes sixty times.
  std::int64_t shownSeconds_[3] = {-1, -1, -1};
  std::string shown_[3];
};
