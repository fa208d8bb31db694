#include "platform/ui/components.h"

namespace rd {

bool Button::Click() {
  if (!interactable || !enabled || !gameObject()->activeInHierarchy()) return false;
  GameObject* t = target.get();
  return t && !handler.empty() && ComponentRegistry::Invoke(*t, handler);
}

bool Button::Refuse() {
  if ((interactable && enabled) || refusedHandler.empty() || !gameObject()->activeInHierarchy()) return false;
  return ComponentRegistry::Invoke(*gameObject(), refusedHandler);
}

REGISTER_COMPONENT(Canvas) {
  FIELD(referenceWidth);
  FIELD(referenceHeight);
}

REGISTER_COMPONENT(RectTransform) {
  FIELD(width);
  FIELD(height);
  FIELD(anchor);
  FIELD(fill);
}

REGISTER_COMPONENT(Text) {
  FIELD(text);
  FIELD(color);
  FIELD(fontSize);
  FIELD(alignment);
  FIELD(bold);
  FIELD(shadow);
  FIELD(outline);
  FIELD(outlineColor);
  FIELD(fit);
}

REGISTER_COMPONENT(Image) {
  FIELD(color);
  FIELD(sprite);
  FIELD(fillAmount);
  FIELD(filled);
  FIELD(raycastTarget);
}

REGISTER_COMPONENT(RawImage) {
  FIELD(color);
  FIELD(texture);
}

REGISTER_COMPONENT(Button) {
  FIELD(interactable);
  FIELD(target);
  FIELD(handler);
  FIELD(primary);
  FIELD(refusedHandler);
}

REGISTER_COMPONENT(BoxCollider2D) { FIELD(size); }

REGISTER_COMPONENT(Animator) { FIELD(defaultClip); }

}  // namespace rd
