#include "game/ui/BoxForButtons.h"

#include <sstream>

#include "platform/core/log.h"
#include "platform/ui/components.h"

void BoxForButtons::OnCreate() {
  auto* rect = gameObject()->GetComponent<rd::RectTransform>();
  auto* box = gameObject()->GetComponent<rd::BoxCollider2D>();
  // The scene puts both on the element; without them there is nothing to size.
  if (!rect || !box) return;
  box->size = {rect->width, rect->height};
  std::ostringstream line;
  line << rect->width;
  rd::Log::Line(line.str());
}

REFLECT_COMPONENT(BoxForButtons) {}
