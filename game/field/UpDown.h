#pragma once
// Moves its object back and forth along local z between two limits at a constant speed.
#include "platform/scene/registry.h"

class UpDown final : public rd::Component {
  RD_COMPONENT(UpDown)
 public:
  /// Units per second of game time.
  float Speed = 0.0f;
  /// One limit of the local z.
  float Up = 0.0f;
  /// The other limit.
  float Down = 0.0f;
  /// Moving towards Down.
  bool UpB = false;
  /// Moving towards Up.
  bool DownB = false;

  void OnCreate() override;
  void Update() override;
};
