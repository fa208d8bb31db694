#include "game/ui/InfoBonusText.h"

#include "platform/core/scene.h"

void InfoBonusText::OnCreate() { StartRoutine(ChangeAlpha()); }

rd::Routine InfoBonusText::ChangeAlpha() {
  // Single precision on purpose: 25 subtractions of 0.04 leave i a hair below zero,
  // which is what makes the 25th step the last one.
  float i = 1.0f;
  while (true) {
    transform()->SetLocalScale({i, i, i});
    i -= 0.04f;
    rd::Vector3 p = transform()->localPosition();
    transform()->SetLocalPosition({p.x, p.y + 3.0f, 0.0f});
    if (i <= 0.0f) scene().Destroy(gameObject());
    co_await rd::WaitForSeconds{0.01f};
    if (i < 0.0f) co_return;
  }
}

REGISTER_COMPONENT(InfoBonusText) { ROUTINE(ChangeAlpha); }
