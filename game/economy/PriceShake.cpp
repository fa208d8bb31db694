/*
 * Shakes the slot for a limited time and then restores it. Refuse remembers the resting position
 * and price colour and fills left_; Update runs left_ down and places the slot relative to that
 * rest, until Stop puts both back.
 */
#include "game/economy/PriceShake.h"

#include <cmath>

#include "platform/scene/engine.h"

void PriceShake::Refuse() {
  // A tap during a shake only restarts the time. Position and colour are displaced then, and
  // saving them would make the displacement permanent.
  if (!shaking()) {
    rest_ = transform()->localPosition();
    if (priceText) priceColor_ = priceText->color;
  }
  left_ = duration;
}

void PriceShake::Stop() {
  left_ = 0.0f;
  transform()->SetLocalPosition(rest_);
  if (priceText) priceText->color = priceColor_;
}

void PriceShake::Update() {
  if (!shaking()) return;
  left_ -= engine().time.realDeltaTime;
  if (left_ <= 0.0f) {
    Stop();
    return;
  }
  // Four side-to-side swings that die away; the price is red on every other swing.
  const float t = 1.0f - left_ / duration;
  const float swing = std::sin(t * 8.0f * 3.14159265f);
  // The swing shrinks in a straight line: 16 units at the start, 8 at half time, 0 at the end, so
  // Stop causes no visible jump.
  const float amplitude = 16.0f * (1.0f - t);
  transform()->SetLocalPosition({rest_.x + amplitude * swing, rest_.y, rest_.z});
  if (priceText) priceText->color = static_cast<int>(t * 6.0f) % 2 == 0 ? flashColor : priceColor_;
}

REFLECT_COMPONENT(PriceShake) {
  FIELD(priceText);
  FIELD(flashColor);
  FIELD(duration);
  METHOD(Refuse);
}
