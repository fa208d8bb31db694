/*
 * Runs a button's named handlers through the component registry and lists the fields each canvas
 * component exposes to it. Runtime state such as a button's pressed look or an animator's clip
 * time is not listed.
 */
#include "platform/ui/components.h"

namespace rd {

bool Button::Click() {
  if (!interactable || !enabled || !gameObject()->activeInHierarchy()) return false;
  GameObject* t = target.get();
  // A missing target or an empty handler makes the click return false without calling anything.
  return t && !handler.empty() && ComponentRegistry::Invoke(*t, handler);
}

bool Button::Refuse() {
  if ((interactable && enabled) || refusedHandler.empty() || !gameObject()->activeInHierarchy()) return false;
  // Called on the button's own object, so a locked button can answer even without a target.
  return ComponentRegistry::Invoke(*gameObject(), refusedHandler);
}

REFLECT_COMPONENT(Canvas) {
  FIELD(referenceWidth);
  FIELD(referenceHeight);
}

REFLECT_COMPONENT(RectTransform) {
  FIELD(width);
  FIELD(height);
  FIELD(anchor);
  FIELD(fill);
}

REFLECT_COMPONENT(Text) {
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

REFLECT_COMPONENT(Image) {
  FIELD(color);
  FIELD(sprite);
  FIELD(fillAmount);
  FIELD(filled);
  FIELD(raycastTarget);
}

REFLECT_COMPONENT(RawImage) {
  FIELD(color);
  FIELD(texture);
}

REFLECT_COMPONENT(Button) {
  FIELD(interactable);
  FIELD(target);
  FIELD(handler);
  FIELD(primary);
  FIELD(refusedHandler);
}

REFLECT_COMPONENT(BoxCollider2D) { FIELD(size); }

REFLECT_COMPONENT(Animator) { FIELD(defaultClip); }

}  // namespace rd
