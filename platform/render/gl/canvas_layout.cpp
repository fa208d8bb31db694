/*
 * Works out centre-based rects from the canvas root down: RootRect starts the chain and ChildRect
 * needs its parent's finished rect. FitCanvas separately maps reference units to the drawable.
 */
#include "platform/render/gl/canvas_layout.h"

#include <algorithm>

#include "platform/ui/components.h"

namespace rd::gl {

CanvasFit FitCanvas(float referenceWidth, float referenceHeight, float pixelWidth, float pixelHeight) {
  CanvasFit f;
  if (referenceWidth <= 0 || referenceHeight <= 0) return f;
  // The smaller ratio fits both axes: 1080 x 1920 in 1080 x 2400 gives scale 1, offsetY 240.
  f.scale = std::min(pixelWidth / referenceWidth, pixelHeight / referenceHeight);
  f.offsetX = (pixelWidth - referenceWidth * f.scale) * 0.5f;
  f.offsetY = (pixelHeight - referenceHeight * f.scale) * 0.5f;
  return f;
}

CanvasRect RootRect(const GameObject& canvas) {
  CanvasRect r;
  float w = 1080, h = 1920;
  if (auto* c = canvas.GetComponent<Canvas>()) {
    w = c->referenceWidth;
    h = c->referenceHeight;
  }
  r.x = w * 0.5f;
  r.y = h * 0.5f;
  r.width = w;
  r.height = h;
  return r;
}

CanvasRect ChildRect(const CanvasRect& parent, const GameObject& child) {
  const Transform* t = child.transform();
  Vector3 p = t->localPosition();
  Vector3 s = t->localScale();
  CanvasRect r;
  r.scaleX = parent.scaleX * s.x;
  r.scaleY = parent.scaleY * s.y;
  if (auto* rt = child.GetComponent<RectTransform>()) {
    // Offsets live in the parent's unscaled frame and are scaled with it.
    float ax = (rt->anchor.x - 0.5f) * parent.width + p.x;
    // Anchor 0.5 is the parent's centre. With anchor.y 1, height 200 and p.y -30, ay is 70; a
    // parent scaleY of 2 moves the centre by 140.
    float ay = (rt->anchor.y - 0.5f) * parent.height + p.y;
    r.x = parent.x + ax * parent.scaleX;
    r.y = parent.y + ay * parent.scaleY;
    // Size stays unscaled; scaleX and scaleY carry the scale.
    r.width = rt->width;
    r.height = rt->height;
  } else {
    r.x = parent.x + p.x * parent.scaleX;
    r.y = parent.y + p.y * parent.scaleY;
    r.width = parent.width;
    r.height = parent.height;
  }
  return r;
}

}  // namespace rd::gl
