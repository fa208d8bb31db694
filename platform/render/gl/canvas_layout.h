#pragma once
// Where canvas elements sit: reference units (1080 x 1920, y up, origin bottom left)
// fitted into the window and letterboxed.
#include "platform/core/object.h"

namespace rd::gl {

/// An element's rectangle on the canvas: centre, size and the scale it inherits.
struct CanvasRect {
  float x = 0, y = 0;
  float width = 0, height = 0;
  /// Product of the local scales from the canvas down (x and y).
  float scaleX = 1, scaleY = 1;
};

/// How the reference canvas maps to a drawable: pixel = offset + reference × scale.
struct CanvasFit {
  float scale = 1;
  float offsetX = 0, offsetY = 0;
};

/// Fits a reference canvas into a drawable of the given size, centred, keeping its aspect.
CanvasFit FitCanvas(float referenceWidth, float referenceHeight, float pixelWidth, float pixelHeight);

/// The rect of the canvas root itself.
CanvasRect RootRect(const GameObject& canvas);

/// The rect of `child` inside its parent's rect: the child's local position offsets its
/// centre from its anchor point; objects without a rect fill their parent's.
CanvasRect ChildRect(const CanvasRect& parent, const GameObject& child);

}  // namespace rd::gl
