/*
 * Rebuilds the lists of meshes and texts that a frame would show, which Drew then searches by
 * object name. Both lists are cleared on each recorded frame, so they never mix two frames; while
 * recording is off, Draw leaves the last recorded ones in place.
 */
#include "platform/backend/headless/draw_recorder.h"

#include <algorithm>

#include "platform/render/components.h"
#include "platform/ui/components.h"

namespace rd {

bool DrawRecorder::Drew(const std::string& name) const {
  return std::any_of(meshes_.begin(), meshes_.end(), [&](const DrawnMesh& m) { return m.object == name; }) ||
         std::any_of(texts_.begin(), texts_.end(), [&](const DrawnText& t) { return t.object == name; });
}

void DrawRecorder::Draw(Engine& engine) {
  if (!recording) return;
  meshes_.clear();
  texts_.clear();
  Scene* scene = engine.scene();
  // Without a scene the lists stay empty instead of repeating the previous frame.
  if (!scene) return;
  // Objects removed at the end of this frame are gone before anything is drawn.
  auto shown = [](const Component& c) { return c.enabled && c.gameObject()->activeInHierarchy(); };
  scene->FrameComponentsOf_(renderers_);
  for (MeshRenderer* r : renderers_) {
    const auto* filter = r->gameObject()->GetComponent<MeshFilter>();
    if (!shown(*r) || !filter) continue;
    const Material* m = r->DrawnMaterial();
    meshes_.push_back({r->gameObject()->name, m ? m->name : std::string(), filter->shape});
  }
  scene->FrameComponentsOf_(textComponents_);
  for (Text* t : textComponents_)
    if (shown(*t) && !t->text.empty()) texts_.push_back({t->gameObject()->name, t->text});
}

}  // namespace rd
