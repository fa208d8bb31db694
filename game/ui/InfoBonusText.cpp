#include "game/ui/InfoBonusText.h"

#include <cmath>

#include "platform/scene/scene.h"
#include "platform/ui/components.h"

void InfoBonusText::OnCreate() {
  // Copies made in one moment start at the same height, 100 units apart at most: their words
  // would overlap into a jumble. A later one stands on top of the earlier ones that it would
  // cover; each still rises and shrinks as every copy does.
  if (rd::GameObject* parent = gameObject()->parent()) {
    auto* rect = gameObject()->GetComponent<rd::RectTransform>();
    auto* text = gameObject()->GetComponent<rd::Text>();
    const float width = rect ? rect->width : 0.0f;
    const float lift = text ? 0.8f * static_cast<float>(text->fontSize) : 120.0f;
    rd::Vector3 me = transform()->localPosition();
    for (auto& sibling : parent->children()) {
      if (sibling.get() == gameObject()) break;  // only the ones created before this one
      auto* other = sibling->GetComponent<InfoBonusText>();
      if (!other || other->steps_ > 1) continue;
      rd::Vector3 p = sibling->transform()->localPosition();
      if (std::fabs(p.x - me.x) < width && std::fabs(p.y - me.y) < lift) me.y = p.y + lift;
    }
    transform()->SetLocalPosition(me);
  }
  StartRoutine(ChangeAlpha());
}

rd::Routine InfoBonusText::ChangeAlpha() {
  // Single precision on purpose: 25 subtractions of 0.04 leave i a hair below zero,
  // which is what makes the 25th step the last one.
  float i = 1.0f;
  while (true) {
    transform()->SetLocalScale({i, i, i});
    ++steps_;
    i -= 0.04f;
    rd::Vector3 p = transform()->localPosition();
    transform()->SetLocalPosition({p.x, p.y + 3.0f, 0.0f});
    if (i <= 0.0f) scene().Destroy(gameObject());
    co_await rd::WaitForSeconds{0.01f};
    if (i < 0.0f) co_return;
  }
}

REFLECT_COMPONENT(InfoBonusText) { ROUTINE(ChangeAlpha); }
