#pragma once
// A store slot's answer to a tap while it cannot be taken (too few crystals, a daily skin still
// counting down, a social skin offline): the slot shakes and its price flashes.
#include "platform/scene/registry.h"
#include "platform/ui/components.h"

class PriceShake : public rd::Component {
  RD_COMPONENT(PriceShake)
 public:
  /// The price text that flashes.
  rd::Ref<rd::Text> priceText;
  /// Colour of the flash.
  rd::Color flashColor{1.0f, 0.36f, 0.36f, 1.0f};
  /// Seconds the shake lasts (clock time: it answers at once, paused game or not).
  float duration = 0.4f;
  /// Bound to the slot button's refused handler: starts (or starts again) the shake.
  void Refuse();
  void Update() override;
  /// Whether a shake is running.
  bool shaking() const { return left_ > 0.0f; }

 private:
  void Stop();
  float left_ = 0.0f;
  rd::Vector3 rest_{};
  rd::Color priceColor_{1, 1, 1, 1};
};
